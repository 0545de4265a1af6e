/*
 * Picks the variables that bear on Mesa out of the process environment and words them for display.
 * mesa_environment() passes each name in environ through changes_mesa(), then sorts what is left
 * and drops repeats, so the list is in name order with each name once.
 */
#include "machine/environment.h"

#include <algorithm>
#include <cstring>

extern char** environ;

namespace machine {

bool changes_mesa(const std::string& name) {
  static const char* const prefixes[] = {"MESA_", "LIBGL_", "EGL_",  "GALLIUM_", "GALLIVM_",
                                         "LP_",   "VK_",    "ZINK_", "NIR_"};
  static const char* const names[] = {"__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS",
                                      "__GLX_VENDOR_LIBRARY_NAME", "LD_LIBRARY_PATH", "LD_PRELOAD"};
  // A prefix alone does not count: "LP_" is refused, "LP_X" is taken.
  for (const char* prefix : prefixes)
    if (name.size() > std::strlen(prefix) && name.compare(0, std::strlen(prefix), prefix) == 0)
      return true;
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::vector<variable> mesa_environment() {
  std::vector<variable> found;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // The first '=' ends the name, so "LP_X=a=b" has the value "a=b"; an entry without one is
    // skipped.
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    std::string name(*entry, static_cast<std::size_t>(equals - *entry));
    if (changes_mesa(name)) found.push_back({std::move(name), equals + 1});
  }
  // Stable: of a name given twice, the first stays first, and is kept.
  std::stable_sort(found.begin(), found.end(),
                   [](const variable& a, const variable& b) { return a.name < b.name; });
  // unique() compares neighbours only, so it depends on the sort before it.
  found.erase(std::unique(found.begin(), found.end(),
                          [](const variable& a, const variable& b) { return a.name == b.name; }),
              found.end());
  return found;
}

std::string environment_text(const std::vector<variable>& environment) {
  if (environment.empty()) return "none of Mesa's variables";
  std::string text;
  for (const variable& v : environment) text += (text.empty() ? "" : " ") + v.name + "=" + v.value;
  return text;
}

}  // namespace machine
