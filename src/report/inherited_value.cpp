/*
 * Copies a variable out of the process environment, telling an empty value from an unset one.
 */
#include "report/inherited_value.h"

#include <cstdlib>

namespace report {

std::optional<std::string> inherited_value(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

}  // namespace report
