/*
 * Splits the build's comma-separated names once, on first use, and answers every query from that
 * list.
 */
#include "render/backend_list.h"

#include <algorithm>
#include <cstddef>

namespace render {

const std::vector<std::string>& built_backends() {
  // OFFSCREEN_BACKENDS: the names, separated by commas, from the build.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    std::string all = OFFSCREEN_BACKENDS;
    // Empty names are dropped: "a,,b" gives a and b. Without a further comma, the end of the text
    // closes the last name.
    for (std::size_t at = 0; at <= all.size();) {
      const std::size_t comma = std::min(all.find(',', at), all.size());
      if (comma > at) list.push_back(all.substr(at, comma - at));
      at = comma + 1;
    }
    return list;
  }();
  return names;
}

// Needs at least one name in the list, as front() of an empty vector is undefined.
const std::string& default_backend() { return built_backends().front(); }

bool backend_built(const std::string& name) {
  const auto& names = built_backends();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace render
