/*
 * Builds a configuration's display name and looks up variables in this process's own environment.
 */
#include "report/configuration.h"

#include <cstdlib>

namespace report {

std::string configuration_spec::label() const {
  if (unchanged()) return "unchanged environment";
  std::string text = backend ? "backend=" + *backend : std::string();
  for (const env_setting& s : settings) text += (text.empty() ? "" : " ") + s.text();
  return text;
}

// A variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> inherited_value(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

}  // namespace report
