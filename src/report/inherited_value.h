// The values that the report's own environment gives the variables a
// configuration sets, and the names of the settings in the report's namespace.
#pragma once

#include <optional>
#include <string>

#include "settings/configuration_settings.h"

namespace report {

using process::env_setting;
using settings::configuration_settings;

// A variable's value in the report's own environment, if it had one.
std::optional<std::string> inherited_value(const std::string& name);

}  // namespace report
