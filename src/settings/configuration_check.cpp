#include "settings/configuration_check.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace settings {

namespace {

// Whether a and b are the same settings but for their back ends: their
// keys compared member by member after the back end, with no copy of the
// settings (a copy with its back end reset made GCC 14 see an
// uninitialised string).
bool same_but_backend(const configuration_settings& a, const configuration_settings& b) {
  const configuration_settings::key_type x = a.key(), y = b.key();
  return std::get<1>(x) == std::get<1>(y) && std::get<2>(x) == std::get<2>(y) &&
         std::get<3>(x) == std::get<3>(y) && std::get<4>(x) == std::get<4>(y) &&
         std::get<5>(x) == std::get<5>(y);
}

// The first back end of a that b has too; "" for none.
std::string shared_backend(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& name : a)
    if (std::find(b.begin(), b.end(), name) != b.end()) return name;
  return "";
}

}  // namespace

configuration_conflict first_conflict(const configuration_settings& unchanged,
                                      const std::vector<configuration_settings>& configurations,
                                      const backends_of_configuration& backends_of) {
  using conflict = configuration_conflict;
  const std::vector<std::string> everywhere = backends_of(unchanged);
  for (const std::string& b : everywhere)
    if (std::string why = device_refusal(unchanged, b); !why.empty())
      return {conflict::unchanged_device, 0, 0, b, why};
  std::vector<std::vector<std::string>> backends;
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    const configuration_settings& c = configurations[i];
    backends.push_back(backends_of(c));
    if (backends[i].empty()) return {conflict::no_backend, i, 0, "", ""};
    for (const std::string& b : backends[i])
      if (std::string why = device_refusal(c, b); !why.empty())
        return {conflict::device, i, 0, b, why};
    if (same_but_backend(c, unchanged))
      if (std::string b = shared_backend(backends[i], everywhere); !b.empty())
        return {conflict::unchanged, i, 0, b, ""};
    for (std::size_t j = 0; j < i; ++j)
      if (same_but_backend(c, configurations[j]))
        if (std::string b = shared_backend(backends[i], backends[j]); !b.empty())
          return {conflict::repeat, i, j, b, ""};
  }
  return {};
}

}  // namespace settings
