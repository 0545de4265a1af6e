// The three export formats on fixed report data: the same names and
// findings in each, and JSON that a strict parser accepts whatever bytes
// the paths and settings hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "fixed_runs.h"
#include "render/loader.h"
#include "report/export/exporters.h"

namespace {

using namespace report;
using nlohmann::json;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Two configurations whose figures earn a warning and notes.
report_data sample() {
  report_data data;
  data.bench_path = "build/offscreen-bench";
  data.runs = 6;
  data.timeout_seconds = 300;
  data.cpu_count = 4;
  data.started_utc = "2026-12-21T10:29:00Z";
  data.configs.push_back(config_of({{26, 8}, {26, 8}, {27, 9}, {26, 8}, {40, 8}, {26, 10}}));
  data.configs.push_back(
      config_of({{60, 20}, {60, 20}, {61, 20}, {60, 21}, {60, 20}, {59, 20}},
                {{"GALLIUM_DRIVER", "softpipe"}}));
  data.configs[1].pixels_differing_from_first = 1;
  for (configuration& c : data.configs) {
    c.mesa.ok = true;
    c.mesa.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    c.mesa.renderer = c.spec.settings.empty() ? "llvmpipe" : "softpipe";
    c.warmup.times = {30, 12};
  }
  analyse(data);
  return data;
}

json parsed(const std::string& text) {
  try {
    return json::parse(text);  // strict: throws on invalid UTF-8 too
  } catch (const json::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << text;
    return json();
  }
}

TEST(report_exports, configuration_names_are_the_same_in_every_format) {
  const report_data data = sample();
  const std::string text = text_exporter()->render(data);
  const std::string md = markdown_exporter()->render(data);
  const json doc = parsed(json_exporter()->render(data));

  EXPECT_TRUE(has(text, "Configuration 1: unchanged environment\n")) << text;
  EXPECT_TRUE(has(text, "\n  1   unchanged environment ")) << text;
  EXPECT_TRUE(has(md, "## Configuration 1: unchanged environment\n")) << md;
  EXPECT_TRUE(has(md, "| 1 | unchanged environment | " + render::default_backend() +
                          " | llvmpipe |"))
      << md;
  EXPECT_EQ(doc["configurations"][0]["label"], "unchanged environment");

  EXPECT_TRUE(has(text, "Configuration 2: GALLIUM_DRIVER=softpipe (was ")) << text;
  EXPECT_TRUE(has(md, "## Configuration 2: GALLIUM_DRIVER=softpipe\n")) << md;
  EXPECT_EQ(doc["configurations"][1]["label"], "GALLIUM_DRIVER=softpipe");
  EXPECT_EQ(doc["configurations"][1]["environment"]["GALLIUM_DRIVER"], "softpipe");
  EXPECT_EQ(doc["configurations"][1]["backend"], nullptr);
}

TEST(report_exports, findings_become_sentences_and_typed_json) {
  const report_data data = sample();
  const std::string text = text_exporter()->render(data);
  const std::string md = markdown_exporter()->render(data);
  const json doc = parsed(json_exporter()->render(data));

  const std::string outlier =
      "Warning: run 5 is an outlier in the single-thread phase: 0.40 s against a "
      "median of 0.26 s\n";
  const std::string coarse =
      "Note: the multithreaded median of 0.08 s is within ten ticks of the "
      "benchmark's 10 ms resolution: small differences mean little\n";
  const std::string pixels =
      "Note: its images differ from configuration 1's in 1 pixel; a different "
      "rasteriser may round differently, which is not a failure\n";
  for (const std::string& line : {outlier, coarse, pixels}) {
    EXPECT_TRUE(has(text, "  " + line)) << line << text;
    EXPECT_TRUE(has(md, "- " + line)) << line << md;
  }
  EXPECT_TRUE(has(text, "  Warning: the single-thread times vary widely: standard "
                        "deviation 19.8% of the mean (limit 10.0%); the machine may "
                        "be busy, or more runs may help\n"))
      << text;

  const json& first = doc["configurations"][0];
  const json spread = first["warnings"][0];
  EXPECT_EQ(spread["kind"], "wide_spread");
  EXPECT_EQ(spread["phase"], "single");
  EXPECT_EQ(spread["limit"], 0.1);
  EXPECT_EQ(spread["relative_stddev"], 0.198176);  // six significant digits
  const json out = first["warnings"][1];
  EXPECT_EQ(out["kind"], "outlier");
  EXPECT_EQ(out["run"], 5);
  EXPECT_EQ(out["seconds"], 0.4);
  EXPECT_EQ(out["median"], 0.26);
  EXPECT_EQ(out["text"], outlier.substr(9, outlier.size() - 10));
  EXPECT_EQ(first["notes"][0]["kind"], "coarse_median");
  EXPECT_EQ(first["notes"][0]["phase"], "multithreaded");
  EXPECT_EQ(doc["configurations"][1]["notes"][0]["kind"], "images_differ_from_first");
  EXPECT_EQ(doc["configurations"][1]["notes"][0]["pixels"], 1);
}

TEST(report_exports, json_stays_valid_whatever_the_bytes) {
  report_data data = sample();
  data.bench_path = "bench\xff/x";  // not UTF-8
  data.configs[1] = config_of({{60, 20}}, {{"X", "a\xc3(\"\\\n"}, {"Y", "μ"}});
  data.configs[1].inherited = {std::string("\xfe"), std::nullopt};
  data.runs = 1;
  data.configs[0].runs.resize(1);
  analyse(data);
  const json doc = parsed(json_exporter()->render(data));
  const std::string replacement = "\xef\xbf\xbd";  // U+FFFD
  EXPECT_EQ(doc["benchmark"], "bench" + replacement + "/x");
  const json& c = doc["configurations"][1];
  EXPECT_EQ(c["environment"]["X"], "a" + replacement + "(\"\\\n");
  EXPECT_EQ(c["environment"]["Y"], "μ");  // valid UTF-8 stays as it is
  EXPECT_EQ(c["inherited_environment"]["X"], replacement);
  EXPECT_EQ(c["inherited_environment"]["Y"], nullptr);
  // The label is the spec that gives the configuration back: a backslash
  // and a line break in a value are escaped.
  EXPECT_EQ(c["label"], "X=a" + replacement + "(\"\\\\\\\n Y=μ");
  // One run: no standard deviation, which JSON has no number for.
  EXPECT_EQ(c["single"]["stddev"], nullptr);
  EXPECT_EQ(c["single"]["count"], 1);
}

TEST(report_exports, settings_and_what_they_replaced) {
  report_data data = sample();
  configuration two = config_of({{60, 20}}, {{"A", "1"}, {"B", "2"}});
  two.inherited = {std::nullopt, std::string("3")};
  configuration one = config_of({{60, 20}}, {{"LP_NUM_THREADS", "1"}});
  one.inherited = {std::string("8")};
  configuration_spec with_backend{std::string("egl"), {{"A", "1"}}};
  data.configs = {data.configs[0], two, one, make_configuration(with_backend)};
  const std::string text = text_exporter()->render(data);
  EXPECT_TRUE(has(text, "Configuration 2: A=1 B=2 (was: A unset, B=3)\n")) << text;
  EXPECT_TRUE(has(text, "Configuration 3: LP_NUM_THREADS=1 (was LP_NUM_THREADS=8)\n"))
      << text;
  EXPECT_TRUE(has(text, "Configuration 4: backend=egl A=1 (was")) << text;
  const json doc = parsed(json_exporter()->render(data));
  EXPECT_EQ(doc["configurations"][3]["backend"], "egl");
  EXPECT_EQ(doc["configurations"][1]["inherited_environment"],
            json::parse(R"({"A": null, "B": "3"})"));
}

}  // namespace
