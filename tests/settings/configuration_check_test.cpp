// The one check of a command's configurations: the first conflict, of the
// kind and on the back end that the command then words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/configuration_check.h"

namespace {

using settings::configuration_conflict;
using settings::configuration_settings;

// Runs first_conflict over a table of cases and compares the kind, the positions, the back end
// and, for a device, the wording it returns. The texts of a case are parsed by read, collected in
// order and handed over with the unchanged configuration and the callback from on, which tells on
// which measured back ends a configuration runs. A text that does not parse fails the test here,
// but its value is still returned and the case goes on.
configuration_settings read(const std::string& text) {
  const settings::parsed_settings p = settings::parse_settings(text, {"osmesa", "egl"});
  EXPECT_TRUE(p.ok) << text << ": " << p.error;
  return p.value;
}

// As the scaling command measures: one naming no back end on each of
// measured, one naming one on that alone if it is measured.
settings::backends_of_configuration on(const std::vector<std::string>& measured) {
  // The list is captured by value, so the callback stays usable after the vector passed to on is
  // gone.
  return [measured](const configuration_settings& c) {
    if (!c.backend) return measured;
    // An empty list means the configuration runs nowhere: with only osmesa measured, 'backend=egl
    // A=1' gives none, and the table expects kind::no_backend for it.
    return std::find(measured.begin(), measured.end(), *c.backend) == measured.end()
               ? std::vector<std::string>{}
               : std::vector<std::string>{*c.backend};
  };
}

TEST(configuration_check, finds_the_first_conflict_in_order) {
  using kind = configuration_conflict::kind_type;
  // index is the position of the configuration in conflict, earlier that of the one it repeats: 2
  // and 0 for /a, /b, /a. Kinds without an earlier one expect 0.
  const struct {
    const char* what;
    configuration_settings unchanged;
    std::vector<std::string> configurations;
    std::vector<std::string> measured;
    kind found;
    std::size_t index, earlier;
    const char* backend;
  } cases[] = {
      {"distinct", {}, {"A=1", "A=2", "backend=egl A=3"}, {"osmesa", "egl"}, kind::none, 0, 0, ""},
      {"one back end each",
       {},
       {"backend=osmesa A=1", "backend=egl A=1"},
       {"osmesa", "egl"},
       kind::none,
       0,
       0,
       ""},
      {"the same variables in another order",
       {},
       {"A=1 B=2", "B=2 A=1"},
       {"osmesa"},
       kind::repeat,
       1,
       0,
       "osmesa"},
      {"the same on the one back end they share",
       {},
       {"A=1", "backend=egl A=1"},
       {"osmesa", "egl"},
       kind::repeat,
       1,
       0,
       "egl"},
      {"the unchanged environment",
       {},
       {"A=1", "backend=egl"},
       {"osmesa", "egl"},
       kind::unchanged,
       1,
       0,
       "egl"},
      {"the unchanged environment's device",
       read("device=0"),
       {"A=1"},
       {"osmesa"},
       kind::unchanged_device,
       0,
       0,
       "osmesa"},
      {"a device on the first back end without devices",
       {},
       {"A=1", "device=0"},
       {"egl", "osmesa"},
       kind::device,
       1,
       0,
       "osmesa"},
      {"a back end not measured, before its repeat",
       {},
       {"A=1", "backend=egl A=1"},
       {"osmesa"},
       kind::no_backend,
       1,
       0,
       ""},
      {"another program is another configuration",
       {},
       {"bench=/a", "bench=/b", "bench=/a"},
       {"osmesa"},
       kind::repeat,
       2,
       0,
       "osmesa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<configuration_settings> all;
    for (const std::string& text : c.configurations) all.push_back(read(text));
    const configuration_conflict found = settings::first_conflict(c.unchanged, all, on(c.measured));
    EXPECT_EQ(found.kind, c.found);
    // Without a conflict only the kind counts; the zeros and the empty back end of those rows are
    // not compared.
    if (found.kind == kind::none) continue;
    EXPECT_EQ(found.index, c.index);
    EXPECT_EQ(found.earlier, c.earlier);
    EXPECT_EQ(found.backend, c.backend);
    // The wording is fixed to 'device=0', so a device row with another device needs its own text
    // here.
    if (c.found == kind::device || c.found == kind::unchanged_device) {
      EXPECT_EQ(found.why, "'device=0' is for the egl back end, not " + std::string(c.backend));
    }
  }
}

}  // namespace
