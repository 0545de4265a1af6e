// The benchmark's declared options: every one reaches the option loop,
// --help and the usage line, and a second use of one that may be given
// once is refused, an empty value before that.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bench/options.h"
#include "declared_options_check.h"

namespace {

const std::vector<std::string> built = {"osmesa", "egl"};

std::string error_of(const std::vector<std::string>& args) {
  return bench::parse_bench_options(args, built, "osmesa").error;
}

TEST(bench_options, every_declared_option_is_read_shown_and_refused_twice) {
  const std::map<std::string, std::string> samples = {{"backend", "egl"}, {"device", "software"},
                                                      {"scene", "fill"},  {"size", "64x64"},
                                                      {"cycles", "2"},    {"json", "b.json"}};
  test_support::expect_declarations_hold(bench::declared_bench_options(built),
                                         bench::bench_help_text(built, "osmesa"),
                                         bench::bench_usage_line(), error_of, samples);
}

TEST(bench_options, an_empty_value_is_refused_before_a_second_use) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--json=a", "--json="}, "option '--json' needs a value (a file)"},
      {{"--scene=fill", "--scene="}, "option '--scene' needs a value (--list-scenes)"},
      {{"--size=64x64", "--size="}, "option '--size' needs a value (WxH)"},
      {{"--cycles=2", "--cycles="}, "option '--cycles' needs a value (1 to 4)"},
      {{"--device=0", "--device="},
       "option '--device' needs a value (an index, a DRM node or 'software')"},
      // The back end's name is checked as it is: "" is no back end built.
      {{"--backend=egl", "--backend="}, "option '--backend' given twice"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.args), c.error);
}

}  // namespace
