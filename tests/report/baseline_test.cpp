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
using schema::max_export_token_bytes;
using schema::max_export_values;

// The runs, given `times` times over.
std::vector<std::pair<int, int>> repeated(const std::vector<std::pair<int, int>>& runs, int times) {
  std::vector<std::pair<int, int>> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), runs.begin(), runs.end());
  return all;
}

// Twice over, the runs of the fixtures below are enough for an interval.
constexpr int compared = 2;
static_assert(4 * compared >= static_cast<int>(stats::min_interval_runs));

// Three configurations: the default back end, two variables, and egl; four
// runs each, given `times` times over.
report_data earlier(int times = 1) {
  report_data data;
  data.opts.runs = 4 * times;
  data.machine.started = "2026-12-20T09:00:00Z";
  data.configurations.push_back(
      config_of(repeated({{26, 10}, {26, 10}, {27, 10}, {26, 11}}, times)));
  data.configurations.push_back(config_of(repeated({{60, 20}, {61, 20}, {60, 20}, {60, 21}}, times),
                                          {{"A", "1"}, {"B", "two words"}}));
  // Named: GCC 16 warns falsely (-Wfree-nonheap-object) on the destruction
  // of a one-setting braced temporary here.
  const std::vector<report::env_setting> one = {{"A", "1"}};
  configuration egl = config_of(repeated({{30, 12}, {30, 12}, {31, 12}, {30, 12}}, times), one);
  egl.settings.backend = "egl";
  egl.backend = "egl";
  data.configurations.push_back(egl);
  const char* hashes[] = {"00000000000000aa", "00000000000000bb", "00000000000000cc"};
  for (std::size_t k = 0; k < data.configurations.size(); ++k)
    data.configurations[k].image_hash = hashes[k];
  analyse(data);
  return data;
}

std::string export_of(const report_data& data) { return json_exporter()->text(data); }

TEST(report_baseline, an_export_reads_back_as_it_was) {
  const loaded_baseline b = parse_baseline(export_of(earlier()));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.data.machine.started, "2026-12-20T09:00:00Z");
  ASSERT_EQ(b.data.configurations.size(), 3u);
  const baseline_configuration& first = b.data.configurations[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.label, "unchanged environment");
  EXPECT_EQ(first.backend, render::default_backend());  // recorded, not implied
  EXPECT_TRUE(first.environment.empty());
  ASSERT_EQ(first.runs.size(), 4u);
  EXPECT_EQ(first.runs[2].single_centis, 27);
  EXPECT_EQ(first.runs[3].threaded_centis, 11);
  EXPECT_EQ(first.image_hash, "00000000000000aa");
  const baseline_configuration& second = b.data.configurations[1];
  ASSERT_EQ(second.environment.size(), 2u);
  EXPECT_EQ(second.environment[1].name, "B");
  EXPECT_EQ(second.environment[1].value, "two words");
  EXPECT_EQ(b.data.configurations[2].backend, "egl");
}

struct refusal_case {
  const char* what;
  std::string content;
  std::string error;
};

// Each case's content is refused, with its error among the words.
template <std::size_t n>
void expect_refused(const refusal_case (&cases)[n]) {
  for (const refusal_case& c : cases) {
    const loaded_baseline b = parse_baseline(c.content);
    EXPECT_FALSE(b.ok) << c.what;
    EXPECT_TRUE(has(b.error, c.error)) << c.what << ": " << b.error;
  }
}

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
      {"another program's", edited([](ordered_json& d) { d["program"] = "hyperfine"; }),
       "not an export of offscreen-bench-report"},
      {"version 1", edited([](ordered_json& d) { d["format_version"] = 1; }),
       "it has format version 1, which records neither the back end"},
      {"a newer version", edited([](ordered_json& d) { d["format_version"] = 4; }),
       "it has format version 4, newer than this report reads (3)"},
      {"a version that is text", edited([](ordered_json& d) { d["format_version"] = "2"; }),
       "its \"format_version\" is not a number but \"2\""},
      {"no configurations",
       edited([](ordered_json& d) { d["configurations"] = ordered_json::array(); }),
       "\"configurations\" is not a list"},
      {"no back end",
       edited([](ordered_json& d) { d["configurations"][1].erase("effective_backend"); }),
       "configuration 2 has no \"effective_backend\""},
      {"no runs",
       edited([](ordered_json& d) { d["configurations"][0]["runs"] = ordered_json::array(); }),
       "configuration 1's \"runs\" is not a list of runs"},
      {"a negative time",
       edited([](ordered_json& d) { d["configurations"][2]["runs"][1]["single_seconds"] = -0.5; }),
       "configuration 3's run 2's \"single_seconds\" is not a number of seconds"},
      {"a time that is text", edited([](ordered_json& d) {
         d["configurations"][0]["runs"][0]["multithreaded_seconds"] = "fast";
       }),
       "\"multithreaded_seconds\" is not a number of seconds"},
      {"a bad variable name",
       edited([](ordered_json& d) { d["configurations"][1]["environment"]["1X"] = "a"; }),
       "has an entry that is not NAME"},
      {"the same settings twice",
       edited([](ordered_json& d) { d["configurations"].push_back(d["configurations"][1]); }),
       "configurations 2 and 4 have the same settings"},
  };
  expect_refused(cases);
}

// Each case names what stands in the file, however odd.
TEST(report_baseline, what_is_wrong_is_said_as_it_stands_in_the_file) {
  const std::string whole = export_of(earlier());
  const refusal_case cases[] = {
      // nlohmann's parser takes a NUL for the end of its input.
      {"a NUL byte after the export", whole + std::string("\0 not JSON", 10),
       "not a report export: it is not JSON (byte " + std::to_string(whole.size() + 1) +
           " is a NUL byte)"},
      {"a NUL byte in a string",
       [&] {
         std::string doc = whole;
         doc[doc.find("unchanged environment") + 9] = '\0';
         return doc;
       }(),
       "is a NUL byte"},
      {"a version above the largest signed number",
       edited([](ordered_json& d) { d["format_version"] = 18446744073709551615ULL; }),
       "it has format version 18446744073709551615, newer than this report reads (3)"},
      {"a negative version", edited([](ordered_json& d) { d["format_version"] = -1; }),
       "it has format version -1, which no report writes"},
      {"version 0", edited([](ordered_json& d) { d["format_version"] = 0; }),
       "it has format version 0, which no report writes"},
      {"a version with a fraction", edited([](ordered_json& d) { d["format_version"] = 2.0; }),
       "its \"format_version\" is not a whole number but 2.0"},
      {"a version that is a long list",
       edited([](ordered_json& d) { d["format_version"] = std::vector<int>(100, 2); }),
       "its \"format_version\" is not a number but a list"},
      {"a version that is a long text",
       edited([](ordered_json& d) { d["format_version"] = std::string(100, 'x'); }),
       "its \"format_version\" is not a number but \"" + std::string(39, 'x') + "…"},
  };
  expect_refused(cases);
}

// A JSON list of `count` times `item`.
std::string list_of(std::size_t count, const std::string& item) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + item;
  return list + "]";
}

// The export with text put in place of the first "null" after `key`, where
// the export holds nothing that a baseline needs.
std::string with_text_at(const std::string& key, const std::string& text) {
  std::string doc = edited([&](ordered_json& d) { d["configurations"][0][key] = nullptr; });
  const std::size_t at = doc.find("\"" + key + "\":null");
  doc.replace(at + key.size() + 3, 4, text);
  return doc;
}

// What a comparison does not need is read past without being built, and
// what it keeps is bounded, whatever the file holds.
TEST(report_baseline, only_what_a_comparison_needs_is_kept_and_that_within_bounds) {
  const std::size_t many = max_export_values + 1;
  // Where padding is read past: a member that the baseline does not read,
  // a summary, the warm-up run.
  for (const std::string& key :
       {std::string("padding"), std::string("single"), std::string("warmup")}) {
    const loaded_baseline padded = parse_baseline(with_text_at(key, list_of(many, "[0]")));
    ASSERT_TRUE(padded.ok) << key << ": " << padded.error;
    EXPECT_EQ(padded.data.configurations[0].runs.size(), 4u) << key;
  }
  const loaded_baseline nested =
      parse_baseline(with_text_at("padding", std::string(200, '[') + std::string(200, ']')));
  EXPECT_FALSE(nested.ok);
  EXPECT_EQ(nested.error,
            "not a report export: it nests deeper than 32 levels, where a report export nests 7");

  const refusal_case cases[] = {
      {"padding where the runs are", with_text_at("runs", list_of(many, "0")),
       "not a report export: its configurations hold more than 1048576 values, more than any "
       "report writes"},
      {"padding as a variable's value", edited([&](ordered_json& d) {
         d["configurations"][0]["environment"]["A"] = ordered_json::parse(list_of(10, "{}"));
       }),
       "has an entry that is not NAME: \"VALUE\""},
      // nlohmann's lexer holds all it reads from the start of a string or
      // number to the next.
      {"a megabyte of padding without a string or number",
       with_text_at("padding", list_of(max_export_token_bytes / 3, "{}")),
       "not a report export: from byte "},
      {"a megabyte of white space", export_of(earlier()) + std::string(max_export_token_bytes, ' '),
       "more than 1 MiB pass without a new string or number, which no report writes"},
      {"a string of a megabyte", edited([](ordered_json& d) {
         d["configurations"][0]["label"] = std::string(max_export_token_bytes, 'x');
       }),
       "more than 1 MiB pass without a new string or number"},
      {"more runs than a report makes", edited([](ordered_json& d) {
         ordered_json& runs = d["configurations"][1]["runs"];
         while (runs.size() <= 10000) runs.push_back(runs[0]);
       }),
       "configuration 2 has 10001 runs, more than a report makes (10000)"},
  };
  expect_refused(cases);
}

// The first pair in the file is named, as a reader looking down it would
// find it, however many configurations it holds.
TEST(report_baseline, the_first_two_configurations_with_the_same_settings_are_named) {
  const struct {
    std::vector<std::size_t> order;  // of earlier()'s configurations, from 0
    const char* error;
  } cases[] = {
      {{0, 1, 2, 0, 1}, "configurations 1 and 4 have the same settings"},
      {{0, 1, 2, 1, 0}, "configurations 2 and 4 have the same settings"},
      {{1, 0, 1, 1, 2}, "configurations 1 and 3 have the same settings"},
      {{2, 0, 1, 0, 0, 2}, "configurations 2 and 4 have the same settings"},
  };
  for (const auto& c : cases) {
    const std::string content = edited([&](ordered_json& d) {
      const ordered_json configurations = d["configurations"];
      d["configurations"] = ordered_json::array();
      for (std::size_t k : c.order) d["configurations"].push_back(configurations[k]);
    });
    const loaded_baseline b = parse_baseline(content);
    EXPECT_FALSE(b.ok) << c.error;
    EXPECT_TRUE(has(b.error, c.error)) << b.error;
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

// A file is read, and parsed, in chunks: what it holds past the first is
// read all the same, to its end.
TEST(report_baseline, a_file_is_read_to_its_end) {
  temp_dir dir;
  const std::string whole = export_of(earlier());
  const std::string spaced = whole + std::string(70000 - whole.size(), ' ');
  write_file(dir / "base.json", spaced);
  const loaded_baseline read = read_baseline(dir / "base.json");
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.data.path, dir / "base.json");
  EXPECT_EQ(read.data.configurations.size(), 3u);

  write_file(dir / "nul.json", spaced + std::string("\0 not JSON", 10));
  const loaded_baseline nul = read_baseline(dir / "nul.json");
  EXPECT_FALSE(nul.ok);
  EXPECT_EQ(nul.error, "not a report export: it is not JSON (byte 70001 is a NUL byte)");

  write_file(dir / "cut.json", spaced + "{");
  EXPECT_TRUE(has(read_baseline(dir / "cut.json").error,
                  "syntax error while parsing value - unexpected '{'; expected end of input"))
      << read_baseline(dir / "cut.json").error;
}

// Now: the unchanged environment, A=1 B=2 given the other way round, and a
// configuration the baseline never ran; the baseline's egl one has no match.
// Four runs each, given `times` times over.
report_data later(const loaded_baseline& base, int times = compared) {
  report_data data;
  data.opts.runs = 4 * times;
  data.configurations.push_back(
      config_of(repeated({{26, 10}, {27, 10}, {26, 10}, {26, 10}}, times)));
  data.configurations.push_back(config_of(repeated({{66, 20}, {67, 20}, {66, 20}, {66, 21}}, times),
                                          {{"B", "two words"}, {"A", "1"}}));
  data.configurations.push_back(
      config_of(repeated({{30, 12}, {30, 12}, {30, 12}, {30, 12}}, times), {{"C", "3"}}));
  // Naming the default back end is the same as naming none.
  data.configurations[1].settings.backend = render::default_backend();
  data.configurations[0].image_hash = "00000000000000aa";
  data.configurations[1].image_hash = "0000000000000099";
  data.base = base.data;
  return data;
}

TEST(report_baseline, configurations_are_matched_by_their_settings_and_missing_ones_listed) {
  const loaded_baseline base = parse_baseline(export_of(earlier(compared)));
  ASSERT_TRUE(base.ok) << base.error;
  report_data data = later(base);
  analyse(data);

  ASSERT_TRUE(data.configurations[0].vs_baseline);
  const baseline_match& same = *data.configurations[0].vs_baseline;
  EXPECT_EQ(same.number, 1);
  EXPECT_DOUBLE_EQ(same.single.ratio.ratio, 1);
  EXPECT_EQ(same.single.verdict, stats::change::unclear);
  EXPECT_DOUBLE_EQ(same.single.baseline_median, 0.26);
  EXPECT_EQ(same.single.baseline_runs, 8u);
  EXPECT_FALSE(same.image_changed);

  ASSERT_TRUE(data.configurations[1].vs_baseline);
  const baseline_match& slower = *data.configurations[1].vs_baseline;
  EXPECT_EQ(slower.number, 2);
  EXPECT_EQ(slower.label, "A=1 B=two\\ words");
  EXPECT_NEAR(slower.single.ratio.ratio, 0.66 / 0.60, 1e-9);
  EXPECT_EQ(slower.single.verdict, stats::change::higher);
  EXPECT_EQ(slower.threaded.verdict, stats::change::unclear);
  EXPECT_EQ(slower.speedup.verdict, stats::change::higher);
  EXPECT_TRUE(slower.image_known && slower.image_changed);
  ASSERT_FALSE(data.configurations[1].findings.empty());
  // The image's note, and last the drift's, which every comparison with a
  // baseline carries.
  const std::vector<finding>& found = data.configurations[1].findings;
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found.back().kind, finding_kind::baseline_drift_not_in_interval);
  const finding& note = found[found.size() - 2];
  EXPECT_EQ(note.kind, finding_kind::image_differs_from_baseline);
  EXPECT_EQ(finding_text(note),
            "its image differs from that of configuration 2 of the baseline; another Mesa "
            "version may round differently, which is not a failure");

  EXPECT_FALSE(data.configurations[2].vs_baseline);  // listed, not guessed
  EXPECT_EQ(data.baseline_only, std::vector<int>{3});

  const std::string text = text_exporter()->text(data);
  // The configuration column is as wide as the longest label and a space,
  // here configuration 2's ("backend=osmesa B=two\ words A=1" where OSMesa is
  // the default back end), or at least 28 columns.
  const std::string longest = data.configurations[1].label();
  const std::size_t width = std::max<std::size_t>(28, longest.size()) + 1;
  EXPECT_TRUE(has(text, "  3   C=3" + std::string(width - 3, ' ') + "not in the baseline\n"))
      << text;
  EXPECT_TRUE(has(text, "  2   " + longest + std::string(width - longest.size(), ' ') +
                            "single thread  1.10   "))
      << text;
  EXPECT_TRUE(has(text, "  only in the baseline: its configuration 3, backend=egl A=1\n")) << text;
  EXPECT_TRUE(has(text, "single thread  1.10   ")) << text;
}

// egl and A=1 on the back end's own platform, on device 0 and on the
// software device: three configurations, each matched by its device alone.
report_data on_devices(const std::vector<std::optional<std::string>>& devices) {
  report_data data;
  data.opts.runs = 4;
  const std::vector<report::env_setting> one = {{"A", "1"}};
  for (const std::optional<std::string>& device : devices) {
    const configuration_settings settings{std::string("egl"), device, one, std::nullopt};
    configuration c = make_configuration(settings);
    for (int r = 1; r <= 4; ++r) {
      report::run_record run;
      run.number = r;
      run.times = {30 + static_cast<int>(data.configurations.size()), 12};
      c.runs.push_back(run);
    }
    data.configurations.push_back(c);
  }
  return data;
}

TEST(report_baseline, configurations_are_matched_by_their_device_too) {
  report_data before = on_devices({std::nullopt, std::string("0"), std::string("software")});
  analyse(before);
  const loaded_baseline base = parse_baseline(export_of(before));
  ASSERT_TRUE(base.ok) << base.error;
  EXPECT_EQ(base.data.configurations[0].device, std::nullopt);
  EXPECT_EQ(base.data.configurations[1].device, std::string("0"));

  report_data now = on_devices({std::string("software"), std::nullopt, std::string("1")});
  now.base = base.data;
  analyse(now);
  ASSERT_TRUE(now.configurations[0].vs_baseline);
  EXPECT_EQ(now.configurations[0].vs_baseline->number, 3);
  ASSERT_TRUE(now.configurations[1].vs_baseline);
  EXPECT_EQ(now.configurations[1].vs_baseline->number, 1);
  EXPECT_FALSE(now.configurations[2].vs_baseline);
  EXPECT_EQ(now.baseline_only, std::vector<int>{2});

  // A baseline of version 2 knows no devices: its configurations ran on
  // none, and only those without a device match them.
  ordered_json old = ordered_json::parse(export_of(on_devices({std::nullopt})));
  old["format_version"] = 2;
  for (ordered_json& c : old["configurations"]) c.erase("device");
  const loaded_baseline v2 = parse_baseline(old.dump());
  ASSERT_TRUE(v2.ok) << v2.error;
  now.base = v2.data;
  analyse(now);
  EXPECT_FALSE(now.configurations[0].vs_baseline);
  ASSERT_TRUE(now.configurations[1].vs_baseline);
  EXPECT_EQ(now.configurations[1].vs_baseline->number, 1);
  EXPECT_FALSE(now.configurations[2].vs_baseline);

  const refusal_case refused[] = {
      {"a device that is text",
       edited([](ordered_json& d) { d["configurations"][1]["device"] = "0"; }),
       "configuration 2's \"device\" is neither an object nor null"},
      {"a device without its DEVICE",
       edited([](ordered_json& d) { d["configurations"][1]["device"] = ordered_json::object(); }),
       "configuration 2's \"device\" has no \"given\""},
      // The exports of the release before named the DEVICE "spec".
      {"two configurations on one device, named as now and as before", edited([](ordered_json& d) {
         for (ordered_json& c : d["configurations"]) {
           c["effective_backend"] = "egl";
           c["environment"] = ordered_json::object();
           c["device"] = {{c == d["configurations"][0] ? "given" : "spec", "0"}};
         }
       }),
       "configurations 1 and 2 have the same settings"},
  };
  expect_refused(refused);
}

TEST(report_baseline, the_gate_fails_only_beyond_its_limit_with_the_whole_interval) {
  const loaded_baseline base = parse_baseline(export_of(earlier(compared)));
  ASSERT_TRUE(base.ok) << base.error;
  report_data data = later(base);
  analyse(data);
  // Configuration 2's single-thread phase: 10% slower, every resample at
  // least 0.66 / 0.61 (8.2%) and at most 0.67 / 0.60 (11.7%); rounding
  // alone allows 0.655 / 0.605 (8.3%) to 0.665 / 0.595 (11.8%).
  const struct {
    double percent;
    std::size_t breaches;
  } cases[] = {{std::nan(""), 0}, {0, 1}, {5, 1}, {8, 1}, {9, 0}, {10, 0}, {50, 0}};
  for (const auto& c : cases) {
    data.opts.fail_if_slower_percent = c.percent;
    const std::vector<gate_breach> breaches = gate_breaches(data);
    ASSERT_EQ(breaches.size(), c.breaches) << c.percent;
    if (c.breaches == 0) continue;
    EXPECT_EQ(breaches[0].config, 1u);
    EXPECT_EQ(breaches[0].phase, phase_id::single);
  }
  data.opts.fail_if_slower_percent = 5;
  const std::string why = breach_text(data, gate_breaches(data)[0]);
  EXPECT_TRUE(has(why, "configuration 2 (backend=" + render::default_backend() +
                           " B=two\\ words A=1): the single-thread phase is 10.0% slower than "
                           "in the baseline (95% interval 8."))
      << why;
  EXPECT_TRUE(has(why, "), more than the 5% that --fail-if-slower allows")) << why;
}

}  // namespace

namespace {

// A report of one configuration, the unchanged environment, compared with a
// baseline of it, both with the given runs, gated at `percent`.
report_data gated(const std::vector<std::pair<int, int>>& now,
                  const std::vector<std::pair<int, int>>& before, double percent) {
  report_data data;
  data.opts.runs = static_cast<int>(now.size());
  data.configurations.push_back(config_of(now));
  baseline base;
  base.path = "base.json";
  std::vector<runtimes> runs;
  for (const auto& [single, threaded] : before) runs.push_back({single, threaded});
  base.configurations.push_back({1,
                                 "unchanged environment",
                                 data.configurations[0].backend,
                                 std::nullopt,
                                 {},
                                 runs,
                                 "",
                                 {},
                                 std::nullopt});
  data.base = base;
  data.opts.fail_if_slower_percent = percent;
  analyse(data);
  return data;
}

// A phase whose baseline median is 0.00 s has no ratio: the gate fails it
// and says why, rather than passing a slow-down it cannot measure.
TEST(report_baseline_gate, a_phase_it_cannot_compare_fails_it) {
  const report_data data = gated(std::vector<std::pair<int, int>>(8, {50, 30}),
                                 std::vector<std::pair<int, int>>(8, {50, 0}), 5);
  const baseline_match& m = *data.configurations[0].vs_baseline;
  EXPECT_EQ(m.threaded.withheld, no_interval::zero_baseline_median);
  EXPECT_EQ(m.threaded.verdict, stats::change::unknown);
  EXPECT_EQ(m.single.withheld, no_interval::none);
  const std::vector<gate_breach> breaches = gate_breaches(data);
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0].phase, phase_id::threaded);
  EXPECT_EQ(breaches[0].why, no_interval::zero_baseline_median);
  EXPECT_EQ(breach_text(data, breaches[0]),
            "configuration 1 (unchanged environment): the multithreaded phase cannot be "
            "compared with the baseline: its median there is 0.00 s, below the 10 ms "
            "resolution, so --fail-if-slower cannot pass it");
  const std::string text = text_exporter()->text(data);
  EXPECT_TRUE(has(text, "multithreaded  n/a    n/a             none: 0.00 s in the baseline\n"))
      << text;
  EXPECT_TRUE(has(text, "  --fail-if-slower 5%: FAILED: the multithreaded phase of "
                        "configuration 1, which cannot be compared\n"))
      << text;
  EXPECT_TRUE(has(text, "  Note: the multithreaded phase cannot be compared with "
                        "configuration 1 of the baseline: its median there is 0.00 s"))
      << text;
  ordered_json doc = ordered_json::parse(json_exporter()->text(data));
  EXPECT_EQ(doc["baseline"]["not_comparable"][0]["reason"], "zero_baseline_median");
  EXPECT_EQ(doc["baseline"]["not_comparable"][0]["phase"], "multithreaded");
  EXPECT_TRUE(doc["baseline"]["slower_than_allowed"].empty());
  EXPECT_EQ(doc["baseline"]["gate_passed"], false);
  EXPECT_EQ(doc["configurations"][0]["baseline"]["multithreaded"]["no_interval"],
            "zero_baseline_median");
}

// Too few runs give a ratio but no interval, a warning, and, where a gate
// was set all the same, a failure.
TEST(report_baseline_gate, too_few_runs_give_no_interval_and_a_warning) {
  const std::size_t few = stats::min_interval_runs - 1;
  const struct { std::size_t now, before; } cases[] = {{1, 1}, {few, few}, {few, 10}, {10, few}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " against " + std::to_string(c.before));
    const report_data data = gated(std::vector<std::pair<int, int>>(c.now, {51, 20}),
                                   std::vector<std::pair<int, int>>(c.before, {50, 20}), 1);
    const baseline_match& m = *data.configurations[0].vs_baseline;
    for (const measure_comparison* figure : {&m.single, &m.threaded, &m.speedup}) {
      EXPECT_EQ(figure->withheld, no_interval::too_few_runs);
      EXPECT_TRUE(std::isnan(figure->ratio.low) && std::isnan(figure->ratio.high));
      EXPECT_EQ(figure->verdict, stats::change::unknown);
    }
    EXPECT_NEAR(m.single.ratio.ratio, 0.51 / 0.50, 1e-9);
    ASSERT_FALSE(data.configurations[0].findings.empty());
    const finding& w = data.configurations[0].findings[0];
    EXPECT_EQ(w.kind, finding_kind::too_few_runs_to_compare);
    EXPECT_TRUE(w.is_warning());
    EXPECT_EQ(w.count, c.now);
    EXPECT_EQ(w.total, c.before);
    EXPECT_EQ(gate_breaches(data).size(), 2u);
    const std::string text = text_exporter()->text(data);
    EXPECT_TRUE(has(text, "single thread  1.02   n/a             too few runs\n")) << text;
    EXPECT_TRUE(has(text, "  Warning: the comparison with the baseline has no interval: ")) << text;
    ordered_json doc = ordered_json::parse(json_exporter()->text(data));
    ordered_json& single = doc["configurations"][0]["baseline"]["single"];
    EXPECT_TRUE(single["interval"].is_null());
    EXPECT_EQ(single["no_interval"], "too_few_runs");
    EXPECT_EQ(single["ratio"], 1.02);
    ordered_json& warning = doc["configurations"][0]["warnings"][0];
    EXPECT_EQ(warning["kind"], "too_few_runs_to_compare");
    EXPECT_EQ(warning["runs"], c.now);
    EXPECT_EQ(warning["baseline_runs"], c.before);
    EXPECT_EQ(warning["min_runs"], stats::min_interval_runs);
  }
  const report_data enough =
      gated(std::vector<std::pair<int, int>>(stats::min_interval_runs, {60, 20}),
            std::vector<std::pair<int, int>>(stats::min_interval_runs, {50, 20}), 1);
  EXPECT_EQ(enough.configurations[0].vs_baseline->single.withheld, no_interval::none);
  EXPECT_EQ(enough.configurations[0].vs_baseline->single.verdict, stats::change::higher);
  // Runs without figures in ns are compared on the phases, which is a note,
  // beside the drift's that every comparison with a baseline carries.
  ASSERT_EQ(enough.configurations[0].findings.size(), 2u);
  EXPECT_EQ(enough.configurations[0].findings[0].kind,
            finding_kind::baseline_without_image_figures);
  EXPECT_EQ(enough.configurations[0].findings[1].kind,
            finding_kind::baseline_drift_not_in_interval);
}

// Runs that all print the same time say the medians are within half a tick
// of it, no closer: 0.51 s against 0.50 s may be no change at all.
TEST(report_baseline_gate, the_interval_is_never_narrower_than_the_rounding_allows) {
  const report_data data = gated(std::vector<std::pair<int, int>>(10, {51, 20}),
                                 std::vector<std::pair<int, int>>(10, {50, 20}), 1);
  const measure_comparison& single = data.configurations[0].vs_baseline->single;
  EXPECT_NEAR(single.ratio.ratio, 1.02, 1e-9);
  EXPECT_NEAR(single.ratio.low, 0.505 / 0.505, 1e-9);
  EXPECT_NEAR(single.ratio.high, 0.515 / 0.495, 1e-9);
  EXPECT_EQ(single.verdict, stats::change::unclear);
  EXPECT_TRUE(gate_breaches(data).empty());
  // The speed-up's runs are rounded twice: 0.51 / 0.20 may be 0.505 / 0.205.
  const measure_comparison& speedup = data.configurations[0].vs_baseline->speedup;
  EXPECT_NEAR(speedup.ratio.low, (0.505 / 0.205) / (0.505 / 0.195), 1e-9);
  EXPECT_EQ(speedup.verdict, stats::change::unclear);
  // Ten ticks apart, the rounding leaves no doubt.
  const report_data slower = gated(std::vector<std::pair<int, int>>(10, {60, 20}),
                                   std::vector<std::pair<int, int>>(10, {50, 20}), 5);
  ASSERT_EQ(gate_breaches(slower).size(), 1u);
  EXPECT_NEAR(gate_breaches(slower)[0].ratio.low, 0.595 / 0.505, 1e-9);
}

// Only the baseline's configurations that this report compares with need
// the runs for a gate.
TEST(report_baseline_gate, a_gate_needs_runs_in_the_configurations_it_compares) {
  const loaded_baseline base = parse_baseline(export_of(earlier()));  // 4 runs each
  ASSERT_TRUE(base.ok) << base.error;
  std::vector<configuration> configurations = {config_of({}, {{"C", "3"}})};
  EXPECT_EQ(short_of_runs(base.data, configurations), nullptr);
  configurations.push_back(config_of({}, {{"B", "two words"}, {"A", "1"}}));
  configurations.push_back(config_of({}));
  const baseline_configuration* few = short_of_runs(base.data, configurations);
  ASSERT_NE(few, nullptr);
  EXPECT_EQ(few->number, 1);  // the first in the baseline
  EXPECT_EQ(gate_short_of_runs_text("base.json", *few),
            "--fail-if-slower needs at least " + std::to_string(stats::min_interval_runs) +
                " runs on each side, and configuration 1 (unchanged environment) of the "
                "baseline base.json has 4: make the baseline with -n " +
                std::to_string(stats::min_interval_runs) + " or more");
  EXPECT_EQ(short_of_runs(parse_baseline(export_of(earlier(compared))).data, configurations),
            nullptr);
}

}  // namespace

namespace {

// --metric cpu gates on the process's CPU times alone, against a baseline
// and run by run; wall on the figures as timed. Each fixture is 10 runs a
// side, 1% apart run to run.
TEST(report_metric_cpu, gates_on_the_cpu_times_alone) {
  const std::vector<double> jitter = {1.00, 1.01, 0.99, 1.005, 0.995};
  const run_ms same = {10, 100, 12, 300};
  const struct {
    const char* name;
    run_ms now;
    std::vector<gated_figure> cpu_fails, wall_fails;
  } cases[] = {
      {"unchanged", same, {}, {}},
      {"CPU time per image 10% more, timed the same",
       {10, 100, 13.2, 300},
       {gated_figure::cpu_image},
       {}},
      {"CPU time of the multithreaded phase 10% more",
       {10, 100, 12, 330},
       {gated_figure::cpu_multithreaded},
       {}},
      // Waiting: slower as timed, the same CPU time.
      {"timed 10% slower, the same CPU time",
       {11, 110, 12, 300},
       {},
       {gated_figure::steady_image, gated_figure::multithreaded}},
      {"CPU time 10% less", {10, 100, 10.8, 270}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool against_baseline : {true, false}) {
      SCOPED_TRACE(against_baseline ? "against a baseline" : "run by run");
      for (const metric_id metric : {metric_id::cpu, metric_id::wall}) {
        report_data data;
        data.opts.runs = 10;
        data.opts.metric = metric;
        data.opts.fail_if_slower_percent = 5;
        configuration before = timed_config_of(std::vector<run_ms>(10, same), {}, jitter);
        if (against_baseline) {
          data.configurations.push_back(
              timed_config_of(std::vector<run_ms>(10, c.now), {}, jitter));
          baseline base;
          base.path = "base.json";
          baseline_configuration b{
              1,           "unchanged environment", before.backend, std::nullopt, {}, {}, "", {},
              std::nullopt};
          for (const run_record& r : before.runs) {
            b.runs.push_back(r.times);
            b.figures.push_back(r.figures);
          }
          base.configurations.push_back(b);
          data.base = base;
        } else {
          data.configurations.push_back(before);
          data.configurations.push_back(
              timed_config_of(std::vector<run_ms>(10, c.now), {{"X", "1"}}, jitter));
        }
        analyse(data);
        std::vector<gated_figure> failed;
        for (const gate_breach& b : gate_breaches(data)) failed.push_back(b.figure);
        EXPECT_EQ(failed, metric == metric_id::cpu ? c.cpu_fails : c.wall_fails)
            << metric_name(metric);
        // The figures compared are the metric's, and each says what it
        // could see.
        for (const compared_figure& f : compared_figures(data)) {
          const bool on_cpu =
              f.figure == gated_figure::cpu_image || f.figure == gated_figure::cpu_multithreaded;
          EXPECT_EQ(on_cpu, metric == metric_id::cpu) << figure_word(f.figure);
          EXPECT_LT(smallest_visible_slowdown(f.ratio), 0.05) << figure_word(f.figure);
        }
        EXPECT_EQ(compared_figures(data).size(), 2u);
      }
    }
  }
}

// A side without CPU times (an earlier benchmark's runs) compares none:
// the report refuses such a baseline and such a benchmark before the gate
// could pass them.
TEST(report_metric_cpu, a_side_without_cpu_times_compares_none) {
  const run_ms unknown = {10, 100, std::nan(""), std::nan("")};
  report_data data;
  data.opts.runs = 10;
  data.opts.metric = metric_id::cpu;
  data.opts.fail_if_slower_percent = 5;
  data.configurations.push_back(timed_config_of(std::vector<run_ms>(10, unknown)));
  data.configurations.push_back(
      timed_config_of(std::vector<run_ms>(10, {10, 100, 20, 600}), {{"X", "1"}}));
  analyse(data);
  EXPECT_FALSE(data.configurations[1].cpu_image_vs_first);
  EXPECT_TRUE(compared_figures(data).empty());
}

}  // namespace
