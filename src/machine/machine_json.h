// The facts of the machine in a JSON export.
#pragma once

#include <nlohmann/json.hpp>

namespace machine {

// The three load averages as a JSON array, null when they are not known.
nlohmann::ordered_json load_json(bool known, const double (&load)[3]);

}  // namespace machine
