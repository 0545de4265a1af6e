// The baseline: an export read back, the refusal of anything else, the
// matching of configurations by their settings, and the gate on the
// comparison, all on fixed figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixed_runs.h"
#include "process.h"
#include "render/loader.h"
#include "report/baseline.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"
#include "text.h"

namespace {

using namespace report;
using nlohmann::ordered_json;

// Three configurations: the default back end, two variables, and egl.
report_data earlier() {
  report_data data;
  data.runs = 4;
  data.started_utc = "2026-12-20T09:00:00Z";
  data.configs.push_back(config_of({{26, 10}, {26, 10}, {27, 10}, {26, 11}}));
  data.configs.push_back(config_of({{60, 20}, {61, 20}, {60, 20}, {60, 21}},
                                   {{"A", "1"}, {"B", "two words"}}));
  configuration egl = config_of({{30, 12}, {30, 12}, {31, 12}, {30, 12}}, {{"A", "1"}});
  egl.given.backend = "egl";
  egl.backend = "egl";
  data.configs.push_back(egl);
  const char* hashes[] = {"00000000000000aa", "00000000000000bb", "00000000000000cc"};
  for (std::size_t k = 0; k < data.configs.size(); ++k) data.configs[k].image_hash = hashes[k];
  analyse(data);
  return data;
}

std::string export_of(const report_data& data) { return json_exporter()->render(data); }

TEST(report_baseline, an_export_reads_back_as_it_was) {
  const loaded_baseline b = parse_baseline(export_of(earlier()));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.data.started, "2026-12-20T09:00:00Z");
  ASSERT_EQ(b.data.configs.size(), 3u);
  const baseline_configuration& first = b.data.configs[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.label, "unchanged environment");
  EXPECT_EQ(first.backend, render::default_backend());  // recorded, not implied
  EXPECT_TRUE(first.settings.empty());
  ASSERT_EQ(first.runs.size(), 4u);
  EXPECT_EQ(first.runs[2].single_centis, 27);
  EXPECT_EQ(first.runs[3].threaded_centis, 11);
  EXPECT_EQ(first.image_hash, "00000000000000aa");
  const baseline_configuration& second = b.data.configs[1];
  ASSERT_EQ(second.settings.size(), 2u);
  EXPECT_EQ(second.settings[1].name, "B");
  EXPECT_EQ(second.settings[1].value, "two words");
  EXPECT_EQ(b.data.configs[2].backend, "egl");
}

struct refusal_case {
  const char* what;
  std::string content;
  const char* error;
};

// The export with one change made to its JSON.
std::string edited(const std::function<void(ordered_json&)>& change) {
  ordered_json doc = ordered_json::parse(export_of(earlier()));
  change(doc);
  return doc.dump();
}

TEST(report_baseline, anything_but_an_export_of_this_version_is_refused) {
  const refusal_case cases[] = {
      {"empty", "", "not a report export: it is not JSON"},
      {"text", "Single thread runtime:   0.45 seconds\n", "it is not JSON"},
      {"cut short", export_of(earlier()).substr(0, 200), "it is not JSON"},
      {"a list", "[1, 2]", "it is not an export of offscreen-bench-report"},
      {"another program's",
       edited([](ordered_json& d) { d["program"] = "hyperfine"; }),
       "not an export of offscreen-bench-report"},
      {"version 1", edited([](ordered_json& d) { d["format_version"] = 1; }),
       "it has format version 1, which records neither the back end"},
      {"a newer version", edited([](ordered_json& d) { d["format_version"] = 3; }),
       "it has format version 3, newer than this report reads (2)"},
      {"a version that is text", edited([](ordered_json& d) { d["format_version"] = "2"; }),
       "\"format_version\" is not a number"},
      {"no configurations", edited([](ordered_json& d) { d["configurations"] = ordered_json::array(); }),
       "\"configurations\" is not a list"},
      {"no back end", edited([](ordered_json& d) { d["configurations"][1].erase("effective_backend"); }),
       "configuration 2 has no \"effective_backend\""},
      {"no runs", edited([](ordered_json& d) { d["configurations"][0]["runs"] = ordered_json::array(); }),
       "configuration 1's \"runs\" is not a list of runs"},
      {"a negative time",
       edited([](ordered_json& d) { d["configurations"][2]["runs"][1]["single_seconds"] = -0.5; }),
       "configuration 3's run 2's \"single_seconds\" is not a number of seconds"},
      {"a time that is text",
       edited([](ordered_json& d) { d["configurations"][0]["runs"][0]["multithreaded_seconds"] = "fast"; }),
       "\"multithreaded_seconds\" is not a number of seconds"},
      {"a bad variable name",
       edited([](ordered_json& d) { d["configurations"][1]["environment"]["1X"] = "a"; }),
       "has an entry that is not NAME"},
      {"the same settings twice",
       edited([](ordered_json& d) { d["configurations"].push_back(d["configurations"][1]); }),
       "configurations 2 and 4 have the same settings"},
  };
  for (const refusal_case& c : cases) {
    const loaded_baseline b = parse_baseline(c.content);
    EXPECT_FALSE(b.ok) << c.what;
    EXPECT_TRUE(has(b.error, c.error)) << c.what << ": " << b.error;
  }
}

TEST(report_baseline, files_that_cannot_be_read) {
  temp_dir dir;
  const loaded_baseline missing = read_baseline(dir / "none.json");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "No such file or directory");
  const loaded_baseline directory = read_baseline(dir.path());
  EXPECT_FALSE(directory.ok);
  EXPECT_EQ(directory.error, "Is a directory");
}

// Now: the unchanged environment, A=1 B=2 given the other way round, and a
// configuration the baseline never ran; the baseline's egl one has no match.
report_data later(const loaded_baseline& base) {
  report_data data;
  data.runs = 4;
  data.configs.push_back(config_of({{26, 10}, {27, 10}, {26, 10}, {26, 10}}));
  data.configs.push_back(config_of({{66, 20}, {67, 20}, {66, 20}, {66, 21}},
                                   {{"B", "two words"}, {"A", "1"}}));
  data.configs.push_back(config_of({{30, 12}, {30, 12}, {30, 12}, {30, 12}}, {{"C", "3"}}));
  // Naming the default back end is the same as naming none.
  data.configs[1].given.backend = render::default_backend();
  data.configs[0].image_hash = "00000000000000aa";
  data.configs[1].image_hash = "0000000000000099";
  data.base = base.data;
  return data;
}

TEST(report_baseline, configurations_are_matched_by_their_settings_and_missing_ones_listed) {
  const loaded_baseline base = parse_baseline(export_of(earlier()));
  ASSERT_TRUE(base.ok) << base.error;
  report_data data = later(base);
  analyse(data);

  ASSERT_TRUE(data.configs[0].vs_baseline);
  const baseline_match& same = *data.configs[0].vs_baseline;
  EXPECT_EQ(same.number, 1);
  EXPECT_DOUBLE_EQ(same.single.ratio.ratio, 1);
  EXPECT_EQ(same.single.verdict, change::unclear);
  EXPECT_DOUBLE_EQ(same.single.baseline_median, 0.26);
  EXPECT_EQ(same.single.baseline_runs, 4u);
  EXPECT_FALSE(same.image_changed);

  ASSERT_TRUE(data.configs[1].vs_baseline);
  const baseline_match& slower = *data.configs[1].vs_baseline;
  EXPECT_EQ(slower.number, 2);
  EXPECT_EQ(slower.label, "A=1 B=two\\ words");
  EXPECT_NEAR(slower.single.ratio.ratio, 0.66 / 0.60, 1e-9);
  EXPECT_EQ(slower.single.verdict, change::higher);
  EXPECT_EQ(slower.threaded.verdict, change::unclear);
  EXPECT_EQ(slower.speedup.verdict, change::higher);
  EXPECT_TRUE(slower.image_known && slower.image_changed);
  ASSERT_FALSE(data.configs[1].findings.empty());
  const finding& note = data.configs[1].findings.back();
  EXPECT_EQ(note.kind, finding_kind::image_differs_from_baseline);
  EXPECT_EQ(finding_text(note),
            "its image differs from that of configuration 2 of the baseline; another Mesa "
            "version may round differently, which is not a failure");

  EXPECT_FALSE(data.configs[2].vs_baseline);  // listed, not guessed
  EXPECT_EQ(data.baseline_only, std::vector<int>{3});

  const std::string text = text_exporter()->render(data);
  // The configuration column is as wide as the longest label and a space,
  // here configuration 2's ("backend=osmesa B=two\ words A=1" where OSMesa is
  // the default back end), or at least 28 columns.
  const std::string longest = data.configs[1].label();
  const std::size_t width = std::max<std::size_t>(28, longest.size()) + 1;
  EXPECT_TRUE(has(text, "  3   C=3" + std::string(width - 3, ' ') + "not in the baseline\n"))
      << text;
  EXPECT_TRUE(has(text, "  2   " + longest + std::string(width - longest.size(), ' ') +
                            "single thread  1.10   "))
      << text;
  EXPECT_TRUE(has(text, "  only in the baseline: its configuration 3, backend=egl A=1\n"))
      << text;
  EXPECT_TRUE(has(text, "single thread  1.10   ")) << text;
}

TEST(report_baseline, the_gate_fails_only_beyond_its_limit_with_the_whole_interval) {
  const loaded_baseline base = parse_baseline(export_of(earlier()));
  ASSERT_TRUE(base.ok) << base.error;
  report_data data = later(base);
  analyse(data);
  // Configuration 2's single-thread phase: 10% slower, every resample at
  // least 0.66 / 0.61 (8.2%) and at most 0.67 / 0.60 (11.7%).
  const struct {
    double percent;
    std::size_t breaches;
  } cases[] = {{std::nan(""), 0}, {0, 1}, {5, 1}, {8, 1}, {9, 0}, {10, 0}, {50, 0}};
  for (const auto& c : cases) {
    data.fail_if_slower_percent = c.percent;
    const std::vector<gate_breach> breaches = slower_than_allowed(data);
    ASSERT_EQ(breaches.size(), c.breaches) << c.percent;
    if (c.breaches == 0) continue;
    EXPECT_EQ(breaches[0].config, 1u);
    EXPECT_EQ(breaches[0].phase, phase_id::single);
  }
  data.fail_if_slower_percent = 5;
  const std::string why = breach_text(data, slower_than_allowed(data)[0]);
  EXPECT_TRUE(has(why,
                  "configuration 2 (backend=" + render::default_backend() +
                      " B=two\\ words A=1): the single-thread phase is 10.0% slower than "
                      "in the baseline (95% interval 8."))
      << why;
  EXPECT_TRUE(has(why, "), more than the 5% that --fail-if-slower allows")) << why;
}

}  // namespace
