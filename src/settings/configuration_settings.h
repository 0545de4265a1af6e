// What one configuration of a measurement changes for the benchmark: the
// back end, and environment variables (Mesa's settings) set on top of the
// program's own environment. Written on a command line as one argument such as
//   "backend=egl LP_NUM_THREADS=1 GALLIUM_DRIVER=softpipe"
// and shown under the same text, so that what a report prints can be given
// back to it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/env_setting.h"

namespace settings {

using process::env_setting;

struct configuration_settings {
  std::optional<std::string> backend;  // passed as --backend=NAME
  std::vector<env_setting> settings;   // in the order given

  bool unchanged() const { return !backend && settings.empty(); }
  // The configuration's one name, the same in every output:
  // "unchanged environment", or its text, such as
  // "LP_NUM_THREADS=1" or "backend=egl A=1 B=2".
  std::string label() const;
  // The settings as parse_settings() reads them back; "" when unchanged.
  std::string text() const;
  // The same changes, whatever their order.
  bool same_as(const configuration_settings& other) const;
  // The settings as one value that compares equal exactly when same_as()
  // holds (the variables in order of name), and sorts: many
  // configurations are matched by sorting or looking up their keys, not by
  // comparing each with every other.
  using key_type = std::pair<std::optional<std::string>,
                             std::vector<std::pair<std::string, std::string>>>;
  key_type key() const;
};

struct parsed_settings {
  bool ok = false;
  configuration_settings value;
  std::string error;  // what was wrong, when !ok
};

// Reads settings: items separated by spaces, tabs or line breaks, each "backend=NAME" (NAME
// one of backends) or "NAME=VALUE" with a variable name of letters, digits and
// '_'. A backslash takes the next character as it is, so a value may hold a
// space ("A=two\ words"), a line break or a backslash ("\\"). At least one item; neither the
// back end nor a variable may be given twice.
parsed_settings parse_settings(const std::string& text, const std::vector<std::string>& backends);

// One variable as --env NAME=VALUE gives it: the value taken as it is.
parsed_settings parse_env_option(const std::string& text);

}  // namespace settings
