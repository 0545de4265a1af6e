// --compare on fixed figures: saved exports of either command read back,
// their configurations or points matched across files, the ratios to the
// first file the same as --baseline gives, the refusal of anything else,
// and the exports of a comparison.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixed_runs.h"
#include "html_structure.h"
#include "report/compare/comparison.h"
#include "report/compare/exporters.h"
#include "report/compare/wording.h"
#include "report/export/exporters.h"
#include "strict_json.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using namespace report;
using compare::compare_exports;
using compare::comparison_data;
using compare::export_kind;
using compare::figure;
using compare::loaded_export;
using compare::parse_saved_export;
using compare::row_name;
using compare::saved_export;
using nlohmann::json;
using nlohmann::ordered_json;

// A report's export of these configurations, each with runs enough for an
// interval, on the given host.
std::string report_export(const std::vector<configuration>& configurations,
                          const std::string& host = "runner-1") {
  report_data data;
  data.opts.runs = static_cast<int>(configurations[0].runs.size());
  data.machine.started = "2026-12-21T10:29:00Z";
  data.machine.host_name = host;
  data.machine.cpu_count = 15;
  data.configurations = configurations;
  for (configuration& c : data.configurations) {
    c.mesa.ok = true;
    c.mesa.gl.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    c.mesa.gl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  }
  analyse(data);
  return report::json_exporter()->text(data);
}

// Reads an export back as --compare would. The check is an EXPECT because googletest's ASSERT
// macros return without a value and so cannot be used in a function that returns one; after a
// failed parse the test goes on with whatever data came back.
saved_export saved(const std::string& text, const std::string& path) {
  loaded_export loaded = parse_saved_export(text);
  EXPECT_TRUE(loaded.ok) << loaded.error;
  // The parser is given the text alone, so the path that names the file in every export of the
  // comparison is set here.
  loaded.data.path = path;
  return loaded.data;
}

const std::vector<std::pair<int, int>> before_runs = {{26, 10}, {26, 10}, {27, 10},
                                                      {26, 11}, {25, 10}, {26, 10}};
// Sorted, the single-thread times are 29 29 29 30 30 31: with six runs the median is the mean of
// the middle two, 0.295 s, a value that no run has.
const std::vector<std::pair<int, int>> after_runs = {{29, 11}, {30, 11}, {29, 12},
                                                     {31, 11}, {29, 11}, {30, 12}};

// The figures of --compare A B are those of --baseline A in a report that
// measured B's runs: one comparison, not two that could drift apart.
TEST(report_compare, ratios_agree_with_the_baseline_on_a_pair) {
  const std::string a = report_export({config_of(before_runs)});
  const std::string b = report_export({config_of(after_runs)});
  // Order matters: the first file is the reference that the others are divided by, so b.json is
  // files[1] and carries the ratios.
  const comparison_data compared = compare_exports({saved(a, "a.json"), saved(b, "b.json")});
  ASSERT_EQ(compared.rows.size(), 1u);

  // The second route to the same figures: B's runs are measured data here, and A's export is read
  // as a baseline rather than as a compared file.
  report_data now;
  now.opts.runs = static_cast<int>(after_runs.size());
  now.configurations = {config_of(after_runs)};
  const loaded_baseline base = parse_baseline(a);
  ASSERT_TRUE(base.ok) << base.error;
  // The baseline has to be in place before analyse, which fills each configuration's vs_baseline
  // from it.
  now.base = base.data;
  analyse(now);
  const baseline_match& m = *now.configurations[0].vs_baseline;

  // These must stay in the order of compared.measures (single thread, multithreaded, speed-up),
  // because the loop pairs the two lists by index alone.
  const measure_comparison* expected[] = {&m.single, &m.threaded, &m.speedup};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(compared.measures[i].name);
    const measure_comparison& got = compared.rows[0].files[1].figures[i].vs_first;
    EXPECT_EQ(got.withheld, no_interval::none);
    // EXPECT_DOUBLE_EQ allows a difference of four units in the last place only. The interval's
    // bounds therefore agree only if both routes compute them in the same way from the same runs,
    // not merely to a few decimals.
    EXPECT_DOUBLE_EQ(got.ratio.ratio, expected[i]->ratio.ratio);
    EXPECT_DOUBLE_EQ(got.ratio.low, expected[i]->ratio.low);
    EXPECT_DOUBLE_EQ(got.ratio.high, expected[i]->ratio.high);
    EXPECT_EQ(got.verdict, expected[i]->verdict);
  }
  // 0.29 s against 0.26 s, wholly slower.
  EXPECT_NEAR(compared.rows[0].files[1].figures[0].value, 0.295, 1e-9);
  // The slowest run before took 0.27 s and the fastest after 0.29 s, so no choice of runs brings
  // the ratio of the medians down to 1, and the verdict is certain.
  EXPECT_EQ(compared.rows[0].files[1].figures[0].vs_first.verdict, stats::change::higher);
}

// Configurations are matched by their settings, whatever their order in the
// file or of their variables, and a configuration that names its back end
// matches one that ran on it by default; what a file lacks is listed.
TEST(report_compare, configurations_match_by_their_settings) {
  configuration ab = config_of(before_runs, {{"A", "1"}, {"B", "2"}});
  configuration ba = config_of(after_runs, {{"B", "2"}, {"A", "1"}});
  configuration named = config_of(after_runs);
  named.settings.backend = named.backend;
  configuration only_first = config_of(before_runs, {{"ONLY", "first"}});
  configuration only_second = config_of(after_runs, {{"ONLY", "second"}});
  const comparison_data data = compare_exports(
      {saved(report_export({config_of(before_runs), ab, only_first}, "a"), "a.json"),
       saved(report_export({ba, only_second, named}, "b"), "b.json")});

  ASSERT_EQ(data.rows.size(), 4u);
  const std::string backend = named.backend;
  EXPECT_EQ(row_name(data.rows[0]), "unchanged environment, " + backend);
  EXPECT_EQ(row_name(data.rows[1]), "A=1 B=2, " + backend);
  EXPECT_TRUE(data.rows[0].files[1].present);
  EXPECT_TRUE(data.rows[1].files[1].present);
  EXPECT_NEAR(data.rows[1].files[1].figures[0].vs_first.ratio.ratio, 0.295 / 0.26, 1e-9);
  EXPECT_EQ(data.missing_from(0), std::vector<std::string>{"ONLY=second, " + backend});
  EXPECT_EQ(data.missing_from(1), std::vector<std::string>{"ONLY=first, " + backend});

  const std::string text = compare::text_exporter()->text(data);
  EXPECT_TRUE(has(text, "\nONLY=second, " + backend +
                            "\n  single thread      1  not in this file\n"
                            "                     2  0.295 s   n/a        not in file 1\n"))
      << text;
  EXPECT_TRUE(has(text, "\nMissing:\n  file 1 lacks 1 of 4: ONLY=second, " + backend +
                            "\n  file 2 lacks 1 of 4: ONLY=first, " + backend + "\n"))
      << text;
  EXPECT_TRUE(has(text,
                  "\nFile 2: b.json\n  Started:     2026-12-21T10:29:00Z\n  Host:        b\n"
                  "  CPUs:        15\n  Mesa:        4.5 (Compatibility Profile) Mesa 22.3.6\n"))
      << text;
}

// The inherited variables that change what Mesa does: where the files
// differ in them, a line each, the files that do not record them (an
// export of an earlier version) named, nothing where all agree.
TEST(report_compare, differences_in_the_inherited_environment_are_named) {
  auto with_environment = [](const std::vector<machine::variable>& environment) {
    ordered_json doc = ordered_json::parse(report_export({config_of(before_runs)}));
    doc["mesa_environment"] = ordered_json::object();
    for (const machine::variable& v : environment) doc["mesa_environment"][v.name] = v.value;
    return doc;
  };
  ordered_json earlier = with_environment({});
  earlier.erase("mesa_environment");
  const comparison_data data = compare_exports(
      {saved(with_environment({{"LP_NUM_THREADS", "1"}, {"MESA_DEBUG", "silent"}}).dump(), "a"),
       saved(with_environment({{"MESA_DEBUG", "silent"}}).dump(), "b"),
       saved(earlier.dump(), "c")});
  EXPECT_EQ(compare::environment_differences(data),
            (std::vector<std::string>{"LP_NUM_THREADS: file 1 1, file 2 unset",
                                      "not recorded in file 3 (an export of an earlier version)"}));
  const std::string text = compare::text_exporter()->text(data);
  EXPECT_TRUE(has(text, "\nThe environment differs:\n  LP_NUM_THREADS: file 1 1, file 2 unset\n"))
      << text;
  EXPECT_TRUE(has(text, "  Environment: not recorded\n")) << text;
  EXPECT_TRUE(has(compare::markdown_exporter("")->text(data),
                  "\n## The environment differs\n\n- LP_NUM_THREADS: file 1 1, file 2 unset\n"));

  const comparison_data same =
      compare_exports({saved(with_environment({{"LP_NUM_THREADS", "1"}}).dump(), "a"),
                       saved(with_environment({{"LP_NUM_THREADS", "1"}}).dump(), "b")});
  EXPECT_TRUE(compare::environment_differences(same).empty());
  EXPECT_FALSE(has(compare::text_exporter()->text(same), "differs")) << "all agree";
}

// A scaling export as the command writes it, cut to what a comparison
// reads, with the given images per second in the runs of its K = 2 point.
std::string scaling_export(const std::vector<double>& rates, int version = 3) {
  // Made an array outright: a default ordered_json is null, and would still be null after the loop
  // if no rates were given.
  ordered_json runs = ordered_json::array();
  for (std::size_t r = 0; r < rates.size(); ++r)
    runs.push_back(
        {{"run", r + 1}, {"images_per_second", rates[r]}, {"workers", ordered_json::array()}});
  ordered_json one = ordered_json::array();
  for (std::size_t r = 0; r < rates.size(); ++r)
    one.push_back({{"run", r + 1}, {"images_per_second", 50.0}});
  // nlohmann::json reads a braced list of string-and-value pairs as an object and any other list
  // as an array. Hence the extra braces around each configuration and point, and the explicit
  // object() for an empty environment. The speed-ups are constants and do not follow from the
  // rates passed in.
  const ordered_json doc = {{"program", "offscreen-bench-scaling"},
                            {"format_version", version},
                            {"started", "2026-12-21T11:00:00Z"},
                            {"host_name", nullptr},
                            {"cpu_count", 4},
                            {"configurations",
                             {{{"number", 1},
                               {"label", "osmesa, unchanged environment"},
                               {"backend", "osmesa"},
                               {"effective_backend", "osmesa"},
                               {"environment_label", "unchanged environment"},
                               {"environment", ordered_json::object()},
                               {"gl_renderer", "llvmpipe"},
                               {"gl_version", "4.5 Mesa 22.3.6"}}}},
                            {"points",
                             {{{"configuration", 1},
                               {"mode", "threads"},
                               {"workers", 1},
                               {"speedup", 1.0},
                               {"runs", one}},
                              {{"configuration", 1},
                               {"mode", "threads"},
                               {"workers", 2},
                               {"speedup", 1.8},
                               {"runs", runs}}}}};
  return doc.dump();
}

// Two configurations of one scaling export that differ by their device
// alone are two rows, each matched with the same device in the other file.
TEST(report_compare, scaling_points_of_two_devices_are_two_rows) {
  ordered_json doc = ordered_json::parse(scaling_export({90, 92, 91, 89, 90}));
  ordered_json second = doc["configurations"][0];
  for (ordered_json* c : {&doc["configurations"][0], &second}) {
    (*c)["backend"] = "egl";
    (*c)["effective_backend"] = "egl";
  }
  doc["configurations"][0]["device"] = {{"given", "0"}, {"index", 0}};
  second["number"] = 2;
  // As the release before named the DEVICE.
  second["device"] = {{"spec", "1"}, {"index", 1}};
  doc["configurations"].push_back(second);
  ordered_json point = doc["points"][1];
  point["configuration"] = 2;
  doc["points"].push_back(point);
  const loaded_export loaded = parse_saved_export(doc.dump());
  ASSERT_TRUE(loaded.ok) << loaded.error;
  ASSERT_EQ(loaded.data.points.size(), 3u);
  EXPECT_EQ(loaded.data.points[1].settings.device, std::optional<std::string>("0"));
  EXPECT_EQ(loaded.data.points[2].settings.device, std::optional<std::string>("1"));
  const comparison_data data =
      compare_exports({saved(doc.dump(), "a.json"), saved(doc.dump(), "b.json")});
  EXPECT_EQ(data.rows.size(), 3u);
}

TEST(report_compare, scaling_points_compare_by_images_per_second) {
  const comparison_data data =
      compare_exports({saved(scaling_export({90, 92, 91, 89, 90}), "s1.json"),
                       saved(scaling_export({100, 101, 99, 100, 102}), "s2.json"),
                       saved(scaling_export({100, 101, 99}), "s3.json")});
  ASSERT_EQ(data.kind, export_kind::scaling);
  ASSERT_EQ(data.rows.size(), 2u);
  EXPECT_EQ(row_name(data.rows[1]), "osmesa, unchanged environment, threads, K=2");
  const figure& rate = data.rows[1].files[1].figures[0];
  EXPECT_DOUBLE_EQ(rate.value, 100);
  EXPECT_EQ(rate.vs_first.withheld, no_interval::none);
  EXPECT_DOUBLE_EQ(rate.vs_first.ratio.ratio, 100.0 / 90);
  EXPECT_EQ(rate.vs_first.verdict, stats::change::higher);
  // With three runs no interval, but the ratio.
  EXPECT_EQ(data.rows[1].files[2].figures[0].vs_first.withheld, no_interval::too_few_runs);
  EXPECT_DOUBLE_EQ(data.rows[1].files[2].figures[0].vs_first.ratio.ratio, 100.0 / 90);
  EXPECT_EQ(data.files[0].machine.host_name, "");
  EXPECT_EQ(data.files[0].machine.cpu_count, 4);

  const std::string text = compare::text_exporter()->text(data);
  EXPECT_TRUE(has(text, "\nosmesa, unchanged environment, threads, K=2\n"
                        "  images per second  1  90.0      reference\n"
                        "                     2  100.0     1.11       "))
      << text;
  EXPECT_TRUE(has(text, "higher\n                     3  100.0     1.11       too few runs\n"))
      << text;
  EXPECT_TRUE(has(text, "  speed-up           1  1.80      reference\n"
                        "                     2  1.80      1.00\n"))
      << text;
  EXPECT_TRUE(has(text, "  Host:        unknown\n  CPUs:        4\n  Mesa:        4.5 Mesa 22.3.6\n"
                        "  Renderer:    llvmpipe\n"))
      << text;

  // An export of version 2, before the hybrid mode, matches one of version
  // 3 point by point; a hybrid point is named by its processes and threads.
  ordered_json hybrid = ordered_json::parse(scaling_export({100, 100, 100, 100, 100}));
  ordered_json point = hybrid["points"][1];
  point["mode"] = "hybrid";
  point["workers"] = 4;
  point["processes"] = 2;
  hybrid["points"].push_back(point);
  const comparison_data mixed = compare_exports(
      {saved(scaling_export({90, 92, 91, 89, 90}, 2), "v2.json"), saved(hybrid.dump(), "v3.json")});
  ASSERT_EQ(mixed.rows.size(), 3u);
  EXPECT_TRUE(mixed.rows[1].files[1].present);
  EXPECT_EQ(row_name(mixed.rows[2]), "osmesa, unchanged environment, hybrid 2x2, K=4");
  EXPECT_EQ(mixed.missing_from(0),
            std::vector<std::string>{"osmesa, unchanged environment, hybrid 2x2, K=4"});
}

// Each file that cannot be compared is refused with what is wrong, as the
// baseline is; a version this program does not read is named.
TEST(report_compare, what_is_no_export_of_this_version_is_refused) {
  const std::string good = report_export({config_of(before_runs)});
  std::string nul = good;
  nul[10] = '\0';
  ordered_json bad_point = ordered_json::parse(scaling_export({90}));
  bad_point["points"][0]["configuration"] = 7;
  ordered_json twice = ordered_json::parse(scaling_export({90}));
  twice["points"][1]["workers"] = 1;
  const struct {
    const char* what;
    std::string content, error;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2),
       "not an export of offscreen-bench-report or offscreen-bench-scaling: it is not JSON"},
      {"a NUL byte", nul,
       "not an export of offscreen-bench-report or offscreen-bench-scaling: it is not JSON "
       "(byte 11 is a NUL byte)"},
      {"nested deep", std::string(100, '[') + std::string(100, ']'),
       "not an export of offscreen-bench-report or offscreen-bench-scaling: it nests deeper"},
      {"another program", R"({"program": "other"})",
       "not an export of offscreen-bench-report or offscreen-bench-scaling (its \"program\" is "
       "neither)"},
      {"a comparison", R"({"program": "offscreen-bench-report --compare", "format_version": 1})",
       "not an export of offscreen-bench-report or offscreen-bench-scaling"},
      {"a report of version 1", R"({"program": "offscreen-bench-report", "format_version": 1})",
       "not a report export of this version: it has format version 1"},
      {"a report of version 4", R"({"program": "offscreen-bench-report", "format_version": 4})",
       "not a report export of this version: it has format version 4, newer than this report "
       "reads (3)"},
      {"a scaling export of version 1", scaling_export({90}, 1),
       "not a scaling export of this version: it has format version 1, and this program reads "
       "versions 2 to 3 of the scaling command's exports"},
      {"a point of no configuration", bad_point.dump(),
       "not a scaling export of this version: point 1's \"configuration\" is not the number of "
       "one"},
      {"a report's environment as a list",
       [] {
         ordered_json doc = ordered_json::parse(report_export({config_of(before_runs)}));
         doc["mesa_environment"] = ordered_json::array({"LP_NUM_THREADS=1"});
         return doc.dump();
       }(),
       "not a report export of this version: its \"mesa_environment\" is not an object"},
      {"a scaling export's environment of a number",
       [] {
         ordered_json doc = ordered_json::parse(scaling_export({90}));
         doc["mesa_environment"] = {{"LP_NUM_THREADS", 1}};
         return doc.dump();
       }(),
       "not a scaling export of this version: its \"mesa_environment\" has an entry that is not "
       "NAME: \"VALUE\""},
      {"two points alike", twice.dump(),
       "not a scaling export of this version: points 1 and 2 have the same configuration, mode "
       "and workers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const loaded_export loaded = parse_saved_export(c.content);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error.rfind(c.error, 0), 0u) << loaded.error;
  }
}

// Paths and labels come from other machines: in the CSV none of them may
// start a cell that a spreadsheet runs, while the figures stay numbers.
TEST(report_compare, csv_cells_from_other_files_cannot_run_as_formulas) {
  const comparison_data data =
      compare_exports({saved(report_export({config_of(before_runs)}), "@SUM(A1).json"),
                       saved(report_export({config_of(after_runs)}), "=2+5")});
  const std::string csv = compare::csv_exporter()->text(data);
  EXPECT_TRUE(has(csv, ",1,'@SUM(A1).json,yes,single thread,0.260000,6,,")) << csv;
  EXPECT_TRUE(has(csv, ",2,'=2+5,yes,single thread,0.295000,6,1.134615,")) << csv;
  for (const char* start : {"\n=", "\n+", "\n-", "\n@", ",=", ",+", ",@"})
    EXPECT_FALSE(has(csv, start)) << start << "\n" << csv;
}

// Every export of a comparison, on files whose labels and paths an attacker
// wrote: JSON stays JSON, CSV keeps the bytes, Markdown and HTML show text,
// the chart parses and names what it shows.
TEST(report_compare, every_export_of_a_comparison) {
  configuration hostile = config_of(before_runs, {{"B", "<script>&|*"}});
  configuration hostile_after = config_of(after_runs, {{"B", "<script>&|*"}});
  comparison_data data = compare_exports(
      {saved(report_export({config_of(before_runs), hostile}, "<h>"), "old<dir>/a.json"),
       saved(report_export({config_of(after_runs), hostile_after}), "b \xff.json")});
  data.opts.command_line = {"offscreen-bench-report", "--compare", "old<dir>/a.json",
                            "b \xff.json"};

  const json doc = parsed_json(compare::json_exporter()->text(data));
  EXPECT_EQ(doc["program"], "offscreen-bench-report --compare");
  EXPECT_EQ(doc["compared"], "offscreen-bench-report");
  EXPECT_EQ(doc["files"][0]["host_name"], "<h>");
  EXPECT_EQ(doc["files"][1]["path"], "b \xef\xbf\xbd.json");
  EXPECT_EQ(doc["rows"][1]["keys"]["configuration"], "B=<script>&|*");
  EXPECT_EQ(doc["rows"][0]["files"][1]["single thread"]["verdict"], "higher");
  EXPECT_EQ(doc["rows"][0]["files"][1]["single thread"]["interval"].size(), 2u);
  EXPECT_FALSE(doc["rows"][0]["files"][0]["single thread"].contains("ratio_to_first"));

  const std::string csv = compare::csv_exporter()->text(data);
  EXPECT_TRUE(has(csv, "configuration,back end,file,path,present,measure,median,runs,"
                       "ratio_to_first,low,high,verdict\r\n"))
      << csv;
  EXPECT_TRUE(has(csv, "\r\nB=<script>&|*,")) << csv;
  EXPECT_TRUE(has(csv, ",2,b \xff.json,yes,single thread,0.295000,6,1.134615,")) << csv;

  const std::string md = compare::markdown_exporter("")->text(data);
  EXPECT_FALSE(has(md, "<")) << md;
  EXPECT_TRUE(has(md, "\n## B=&lt;script&gt;&amp;\\|\\*, ")) << md;
  EXPECT_TRUE(has(md, "| 1 | old&lt;dir&gt;/a.json | ")) << md;

  const svg_reading svg = read_svg(compare::svg_exporter()->text(data));
  ASSERT_TRUE(svg.parsed) << svg.error;
  EXPECT_EQ(svg.count("circle.ratio") + svg.count("polygon.ratio") + svg.count("rect.ratio"), 6);

  const std::string page = compare::html_exporter()->text(data);
  EXPECT_EQ(html_nesting_fault(page), "");
  EXPECT_EQ(control_characters(page), "");
  for (const char* markup : {"<script", "<h>", "<dir>"}) EXPECT_FALSE(has(page, markup)) << markup;
  EXPECT_TRUE(has(page, "<h2>B=&lt;script&gt;&amp;|*, ")) << page;
  EXPECT_TRUE(has(page, "<th scope=\"row\">2</th><td>b \xef\xbf\xbd.json</td>")) << page;
  EXPECT_TRUE(has(page, "<code>offscreen-bench-report --compare &#39;old&lt;dir&gt;/a.json&#39; "
                        "&#39;b \xef\xbf\xbd.json&#39;</code>"))
      << page;
  EXPECT_TRUE(has(page, "role=\"img\" aria-labelledby=\"compare-title compare-desc\"")) << page;
  EXPECT_TRUE(has(page, "<th scope=\"colgroup\" colspan=\"3\">Single thread</th>")) << page;
}

}  // namespace

namespace {

// The node an export records reaches --compare through the reader, each
// export's its own; an export made before nodes were recorded has none.
TEST(report_compare, each_file_shows_its_node) {
  report_data data;
  data.opts.runs = static_cast<int>(before_runs.size());
  data.machine.started = "2027-01-04T10:00:00Z";
  data.configurations = {config_of(before_runs)};
  data.machine.node.scheduler_node = "n3";
  data.machine.node.job_id = "1042";
  data.machine.node.cpu_set = "2";
  analyse(data);
  const std::string with_node = report::json_exporter()->text(data);
  ordered_json old = ordered_json::parse(report_export({config_of(after_runs)}));
  old.erase("node");
  const comparison_data compared =
      compare_exports({saved(with_node, "new.json"), saved(old.dump(), "old.json")});
  EXPECT_EQ(compared.files[0].machine.node.scheduler_node, "n3");
  const std::string text = compare::text_exporter()->text(compared);
  EXPECT_TRUE(has(text, "  Node:        n3 (Slurm job 1042), CPU set 2\n")) << text;
  EXPECT_TRUE(has(text, "  Node:        unknown\n")) << text;
  EXPECT_TRUE(has(report::text_exporter()->text(data), "\nNode:        n3 (Slurm job 1042)"));
}

}  // namespace

namespace {

// The facts a report writes are those that --baseline and --compare read
// back from its export, through the reader that keeps only what they need.
TEST(report_compare, an_export_reads_back_with_the_facts_it_was_written_with) {
  report_data data;
  data.opts.runs = static_cast<int>(before_runs.size());
  data.configurations = {config_of(before_runs)};
  data.configurations[0].mesa.ok = true;
  data.configurations[0].mesa.gl.version = "4.5 Mesa 22.3.6";
  data.machine.started = "2027-01-04T10:00:00Z";
  data.machine.host_name = "vm";
  data.machine.cpu_count = 15;
  data.machine.load.known = true;
  data.machine.load.start[0] = 0.5;
  data.machine.load.end[2] = 1.25;
  data.machine.mesa_environment = std::vector<machine::variable>{{"LP_NUM_THREADS", "2"}};
  data.machine.node.job_id = "1042";
  analyse(data);
  const std::string text = report::json_exporter()->text(data);

  machine::facts written = data.machine;
  written.mesa_version = "4.5 Mesa 22.3.6";  // configuration 1's
  const report::loaded_baseline base = report::parse_baseline(text);
  ASSERT_TRUE(base.ok) << base.error;
  EXPECT_EQ(base.data.machine.started, written.started);
  EXPECT_EQ(base.data.machine.mesa_version, written.mesa_version);
  EXPECT_EQ(base.data.machine.node.job_id, "1042");
  const saved_export compared = saved(text, "a.json");
  EXPECT_EQ(compared.machine.started, written.started);
  EXPECT_EQ(compared.machine.host_name, written.host_name);
  EXPECT_EQ(compared.machine.cpu_count, written.cpu_count);
  EXPECT_EQ(compared.machine.mesa_version, written.mesa_version);
  EXPECT_EQ(compared.machine.mesa_environment, written.mesa_environment);
  EXPECT_TRUE(compared.machine.node == written.node);
}

}  // namespace
