/*
 * Checks names against fixed ASCII ranges, so the locale plays no part: "_A1" passes, "1A" and ""
 * fail.
 */
#include "process/env_setting.h"

namespace process {

bool valid_env_name(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace process
