// The facts of the machine in a JSON export.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "machine/environment.h"

namespace machine {

// The three load averages as a JSON array, null when they are not known.
nlohmann::ordered_json load_json(bool known, const double (&load)[3]);

// The variables as an object of NAME: VALUE, in their order; {} without any.
nlohmann::ordered_json environment_json(const std::vector<variable>& environment);

}  // namespace machine
