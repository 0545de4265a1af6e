// Test support: the back ends that were built, as test parameters.
// OFFSCREEN_BACKENDS ("osmesa,egl") is defined by the test target.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> built_backends() {
  std::vector<std::string> names;
  const std::string all = OFFSCREEN_BACKENDS;
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    if (comma > at) names.push_back(all.substr(at, comma - at));
    at = comma + 1;
  }
  return names;
}

// A test-name suffix for a parameter that is a back end's name.
struct backend_name {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param;
  }
};
