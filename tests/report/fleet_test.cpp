// The fleet on fixed exports: the odd rule (figures beyond the tolerance,
// facts unlike the majority's, a configuration missing), a gathered
// directory of hostile entries refused by name, names that are data and
// never paths or shell words, Slurm's states read, and the exports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixed_runs.h"
#include "fleet_odd_simulation.h"
#include "html_structure.h"
#include "process.h"
#include "report/export/exporters.h"
#include "report/fleet/exporters.h"
#include "report/fleet/fleet.h"
#include "report/fleet/gather.h"
#include "report/fleet/slurm.h"
#include "strict_json.h"
#include "text.h"

namespace {

using namespace report;
using report::fleet::compare_fleet;
using report::fleet::fleet_data;
using report::fleet::fleet_options;
using report::fleet::fleet_row;
using report::fleet::gathered;
using report::fleet::node_outcome;
using report::fleet::node_result;

// A report export of one configuration whose runs' steady-state images take
// these milliseconds (the phases follow from them), rendered with renderer.
std::string node_export(const std::vector<double>& steady_ms,
                        const std::string& renderer = "llvmpipe (LLVM 15.0.6, 256 bits)",
                        std::vector<env_setting> settings = {}) {
  std::vector<std::pair<int, int>> centis;
  for (double ms : steady_ms)
    centis.push_back(
        {static_cast<int>(std::lround(ms * 16 / 10)), static_cast<int>(std::lround(ms * 6 / 10))});
  report_data data;
  data.opts.runs = static_cast<int>(steady_ms.size());
  data.machine.started = "2027-01-04T10:00:00Z";
  data.machine.host_name = "vm";
  data.machine.cpu_count = 1;
  data.configurations = {config_of(centis, settings)};
  for (configuration& c : data.configurations) {
    c.mesa.ok = true;
    c.mesa.gl.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    c.mesa.gl.renderer = renderer;
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
      image_figures& f = c.runs[r].figures;
      f.known = true;
      f.steady_ns = steady_ms[r] * 1e6;
      f.single_ns = steady_ms[r] * 16e6;
      f.threaded_ns = steady_ms[r] * 6e6;
      f.first_use_ns = steady_ms[r] * 3e6;
    }
  }
  analyse(data);
  return report::json_exporter()->text(data);
}

// Runs around `ms` with a spread of about 1%, the same pattern on every node.
std::vector<double> runs_around(double ms, std::size_t n = 8) {
  std::vector<double> runs;
  for (std::size_t i = 0; i < n; ++i)
    runs.push_back(ms * (1 + 0.01 * std::sin(static_cast<double>(i) * 1.7)));
  return runs;
}

node_result compared_node(const std::string& name, const std::string& text) {
  node_result n;
  n.name = name;
  n.file = name + ".json";
  compare::loaded_export loaded = compare::parse_saved_export(text);
  EXPECT_TRUE(loaded.ok) << loaded.error;
  n.data = loaded.data;
  return n;
}

fleet_options tolerance_of(double percent) {
  fleet_options o;
  o.tolerance_percent = percent;
  return o;
}

// The odd rule on figures: a node is odd only when its interval lies wholly
// beyond the tolerance, slower or faster; a node within it, or without
// runs enough for an interval, is not.
TEST(fleet, a_node_is_odd_only_beyond_the_tolerance) {
  struct row {
    const char* what;
    std::vector<double> medians;  // of n1, n2, n3
    std::size_t runs;
    double tolerance;
    std::vector<std::string> odd;
    const char* n3_says;
  } rows[] = {
      {"alike", {10, 10.1, 9.95}, 8, 10, {}, "within"},
      {"n3 30% slower", {10, 10.1, 13}, 8, 10, {"n3"}, "odd: slower"},
      {"n3 30% faster", {10, 10.1, 7}, 8, 10, {"n3"}, "odd: faster"},
      {"n3 5% slower, tolerance 10%", {10, 10.1, 10.5}, 8, 10, {}, "within"},
      {"n3 5% slower, tolerance 2%", {10, 10.1, 10.6}, 8, 2, {"n3"}, "odd: slower"},
      {"n3 30% slower on 4 runs", {10, 10.1, 13}, 4, 10, {}, "too few runs"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<node_result> nodes;
    for (std::size_t n = 0; n < 3; ++n)
      nodes.push_back(compared_node("n" + std::to_string(n + 1),
                                    node_export(runs_around(r.medians[n], r.runs))));
    const fleet_data data = compare_fleet(nodes, tolerance_of(r.tolerance));
    EXPECT_EQ(data.measure.name, "steady-state image");
    EXPECT_EQ(data.odd_nodes(), r.odd);
    EXPECT_TRUE(data.complete());
    ASSERT_EQ(data.rows.size(), 1u);
    const fleet_row& row = data.rows[0];
    std::vector<double> medians;
    for (double m : r.medians) medians.push_back(stats::median(runs_around(m, r.runs)));
    EXPECT_NEAR(row.fleet_median, stats::median(medians), 1e-6);
    const std::string text = fleet::text_exporter()->text(data);
    // The table is sorted by ratio, highest first.
    const std::vector<std::size_t> order = data.by_ratio(row);
    for (std::size_t i = 1; i < order.size(); ++i)
      EXPECT_GE(row.cells[order[i - 1]].vs_fleet.ratio, row.cells[order[i]].vs_fleet.ratio);
    EXPECT_TRUE(has(text, std::string(" ") + r.n3_says + "\n")) << text;
    EXPECT_TRUE(has(text, r.odd.empty() ? "\nNo odd node.\n" : "\nOdd: n3.\n")) << text;
  }
}

// A node that rendered with another renderer, or lacks a configuration that
// the others measured, is odd whatever its figures; where no value is held
// by most nodes, no node is odd for it.
TEST(fleet, a_node_unlike_the_majority_is_odd) {
  const std::vector<double> same = runs_around(10);
  {
    const fleet_data data =
        compare_fleet({compared_node("a", node_export(same)), compared_node("b", node_export(same)),
                       compared_node("c", node_export(same, "softpipe"))},
                      fleet_options());
    EXPECT_EQ(data.odd_nodes(), std::vector<std::string>{"c"});
    EXPECT_EQ(data.majority[0], "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_TRUE(has(fleet::text_exporter()->text(data),
                    "  c: renderer 'softpipe', where most have 'llvmpipe (LLVM 15.0.6, 256 "
                    "bits)'\n"));
  }
  {
    const fleet_data data = compare_fleet(
        {compared_node("a", node_export(same)), compared_node("b", node_export(same, "softpipe"))},
        fleet_options());
    EXPECT_EQ(data.odd_nodes(), std::vector<std::string>{});
    EXPECT_EQ(data.majority[0], "");
  }
  {
    const fleet_data data =
        compare_fleet({compared_node("a", node_export(same)), compared_node("b", node_export(same)),
                       compared_node("c", node_export(same, "llvmpipe (LLVM 15.0.6, 256 bits)",
                                                      {{"LP_NUM_THREADS", "1"}}))},
                      fleet_options());
    EXPECT_EQ(data.odd_nodes(), std::vector<std::string>{"c"});
    ASSERT_EQ(data.nodes[2].missing.size(), 1u);
    EXPECT_TRUE(has(data.nodes[2].missing[0], "unchanged environment")) << data.nodes[2].missing[0];
  }
}

// Exports of the scaling command among the report's are refused by the
// fleet, which compares one command's exports.
TEST(fleet, an_export_of_the_other_command_is_refused) {
  const nlohmann::ordered_json scaling = {{"program", "offscreen-bench-scaling"},
                                          {"format_version", 3},
                                          {"started", "x"},
                                          {"configurations",
                                           {{{"label", "osmesa, unchanged environment"},
                                             {"environment_label", "unchanged environment"},
                                             {"backend", "osmesa"},
                                             {"effective_backend", "osmesa"},
                                             {"environment", nlohmann::ordered_json::object()}}}},
                                          {"points",
                                           {{{"configuration", 1},
                                             {"mode", "threads"},
                                             {"workers", 1},
                                             {"speedup", 1},
                                             {"runs", {{{"images_per_second", 50}}}}}}}};
  const std::vector<double> same = runs_around(10);
  const fleet_data data =
      compare_fleet({compared_node("a", node_export(same)), compared_node("b", node_export(same)),
                     compared_node("s", scaling.dump())},
                    fleet_options());
  EXPECT_EQ(data.kind, compare::export_kind::report);
  EXPECT_EQ(data.nodes[2].outcome, node_outcome::refused);
  EXPECT_TRUE(has(data.nodes[2].reason, "an export of offscreen-bench-scaling"))
      << data.nodes[2].reason;
  EXPECT_FALSE(data.complete());
  EXPECT_EQ(data.incomplete_nodes(), std::vector<std::string>{"s"});
}

// A directory to gather that holds what no export should be: each entry
// refused by its file name, with the reader's reason, without following a
// link or waiting on a FIFO; the good exports compared all the same.
TEST(fleet, a_hostile_directory_is_refused_file_by_file) {
  temp_dir dir;
  const std::string good = node_export(runs_around(10));
  write_file(dir / "n1.json", good);
  write_file(dir / "n2.json", node_export(runs_around(10.2)));
  write_file(dir / "copy.json", good);
  ASSERT_EQ(link((dir / "n2.json").c_str(), (dir / "hard.json").c_str()), 0);
  ASSERT_EQ(symlink((dir / "n1.json").c_str(), (dir / "link.json").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "sub.json").c_str(), 0755), 0);
  write_file(dir / "cut.json", good.substr(0, good.size() / 2));
  write_file(dir / "nul.json", std::string("{\"program\"\0:1}", 14));
  write_file(dir / "other.json", R"({"program": "rm -rf /", "format_version": 3})");
  write_file(dir / "$(touch pwned) 'q'.json", node_export(runs_around(9.9)));
  write_file(dir / "notes.txt", "not an export");
  write_file(dir / ".hidden.json", "ignored");

  const gathered g = fleet::gather_directory(dir.path());
  ASSERT_TRUE(g.ok) << g.error;
  struct expected {
    const char* node;
    bool compared;
    std::string reason;
  } cases[] = {
      {"$(touch pwned) 'q'", true, ""},
      {"copy", false, "the same export as " + dir / "n1.json"},
      {"cut", false, "not JSON"},
      {"fifo", false, "not a regular file"},
      {"hard", false, "the same export as " + dir / "n2.json"},
      {"link", false, "a symbolic link"},
      {"n1", false, "the same export as " + dir / "copy.json"},
      {"n2", false, "the same export as " + dir / "hard.json"},
      {"nul", false, "not JSON"},
      {"other", false, "its \"program\" is neither"},
      {"sub", false, "not a regular file"},
  };
  ASSERT_EQ(g.nodes.size(), std::size(cases));
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].node);
    EXPECT_EQ(g.nodes[i].name, cases[i].node);
    EXPECT_EQ(g.nodes[i].file, dir / (std::string(cases[i].node) + ".json"));
    EXPECT_EQ(g.nodes[i].outcome == node_outcome::compared, cases[i].compared);
    EXPECT_TRUE(has(g.nodes[i].reason, cases[i].reason)) << g.nodes[i].reason;
  }
  const fleet_data data = compare_fleet(g.nodes, fleet_options());
  EXPECT_FALSE(data.complete());
  EXPECT_EQ(data.rows.at(0).cells.size(), g.nodes.size());
  EXPECT_EQ(mode_of(dir / "pwned"), 0u);
}

// A node's name becomes a file name in the output directory that never
// leaves it, hides, or means anything to a shell; two names never share a
// file.
TEST(fleet, a_node_name_is_a_plain_file_name) {
  const std::pair<const char*, const char*> cases[] = {
      {"n1", "n1.json"},
      {"gpu-7.rack_2", "gpu-7.rack_2.json"},
      {"..", "%2E..json"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd.json"},
      {"a/b", "a%2Fb.json"},
      {"a%2Fb", "a%252Fb.json"},
      {".hidden", "%2Ehidden.json"},
      {"", "%.json"},
      {"$(rm -rf ~) 'x'", "%24%28rm%20-rf%20%7E%29%20%27x%27.json"},
      {"new\nline", "new%0Aline.json"},
  };
  for (const auto& [node, file] : cases) {
    SCOPED_TRACE(node);
    const std::string name = fleet::export_file_name(node);
    EXPECT_EQ(name, file);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name[0], '.');
  }
}

// Every word of the command reaches the program as that word, whatever it
// holds, through the job script that the jobs run.
TEST(fleet, the_job_script_passes_every_word_as_it_is) {
  temp_dir dir;
  const std::vector<std::string> words = {
      "a b",         "'quoted'",   "$(touch " + dir / "pwned" + ")",
      "`id`",        "semi;colon", "new\nline",
      "back\\slash", "*",          "",
      "--",          "x'\"y"};
  std::vector<std::string> command = {
      "/bin/sh", "-c", "for w; do printf '%s\\0' \"$w\"; done > " + dir / "got", "sh"};
  command.insert(command.end(), words.begin(), words.end());
  write_file(dir / "job.sh", fleet::job_script(command), 0755);
  run_request request;
  request.program = dir / "job.sh";
  request.argv = {request.program, dir / "export path.json"};
  const run_result r = run_program(request);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  std::string expected;
  for (const std::string& w : words) expected += w + '\0';
  expected += std::string("--json") + '\0' + dir / "export path.json" + '\0';
  EXPECT_EQ(read_file(dir / "got"), expected);
  EXPECT_EQ(mode_of(dir / "pwned"), 0u);
}

// What Slurm says of its nodes and jobs: which nodes take a job, which jobs
// have ended.
TEST(fleet, slurm_states_are_read) {
  const std::pair<const char*, bool> nodes[] = {
      {"idle", true},  {"mix", true},    {"alloc", true},     {"idle~", true},   {"drain", false},
      {"drng", false}, {"down*", false}, {"idle*", false},    {"maint", false},  {"unk", false},
      {"", false},     {"fail", false},  {"allocated", true}, {"drained", false}};
  for (const auto& [state, can] : nodes) EXPECT_EQ(fleet::node_can_run(state), can) << state;
  const std::pair<const char*, bool> jobs[] = {
      {"PENDING", false},  {"RUNNING", false},     {"COMPLETING", false}, {"COMPLETED", true},
      {"FAILED", true},    {"TIMEOUT", true},      {"CANCELLED", true},   {"CANCELLED+", true},
      {"NODE_FAIL", true}, {"OUT_OF_MEMORY", true}};
  for (const auto& [state, ended] : jobs) EXPECT_EQ(fleet::job_ended(state), ended) << state;
}

// Every export of one fleet: the JSON valid and complete, the CSV a row per
// node, the page well formed with the chart, the odd node marked in each; a
// hostile node name shown as text everywhere.
TEST(fleet, every_export_says_the_same) {
  const std::string hostile = "<script>alert(1)</script>\x1b[31m";
  std::vector<node_result> nodes = {compared_node("n1", node_export(runs_around(10))),
                                    compared_node(hostile, node_export(runs_around(10.1))),
                                    compared_node("slow", node_export(runs_around(14)))};
  node_result failed;
  failed.name = "n4";
  failed.outcome = node_outcome::failed;
  failed.state = "TIMEOUT";
  failed.reason = "job 12, exit code 0:15";
  failed.output_tail = "slurmstepd: error: *** JOB 12 CANCELLED DUE TO TIME LIMIT ***";
  nodes.push_back(failed);
  fleet_options opts;
  opts.command_line = {"offscreen-bench-fleet", "--gather", "dir"};
  const fleet_data data = compare_fleet(nodes, opts);
  EXPECT_EQ(data.odd_nodes(), std::vector<std::string>{"slow"});

  const nlohmann::json doc = parsed_json(fleet::json_exporter()->text(data));
  EXPECT_EQ(doc["program"], "offscreen-bench-fleet");
  EXPECT_EQ(doc["odd"], nlohmann::json::array({"slow"}));
  EXPECT_EQ(doc["incomplete"], nlohmann::json::array({"n4"}));
  EXPECT_EQ(doc["complete"], false);
  EXPECT_EQ(doc["nodes"][3]["scheduler_state"], "TIMEOUT");
  EXPECT_EQ(doc["configurations"][0]["nodes"][0]["node"], "slow");
  EXPECT_EQ(doc["configurations"][0]["nodes"][0]["standing"], "above");

  const std::string csv = fleet::csv_exporter()->text(data);
  EXPECT_EQ(occurrences(csv, "\r\n"), 1u + 3u + 1u) << csv;
  EXPECT_TRUE(has(csv, "slow,compared,steady-state image,")) << csv;

  const std::string page = fleet::html_exporter()->text(data);
  EXPECT_EQ(html_nesting_fault(page), "");
  EXPECT_EQ(html_elements(page, "svg"), 1u);
  EXPECT_FALSE(has(page, "<script>"));
  EXPECT_TRUE(has(page, "slow (odd)"));
  EXPECT_TRUE(has(page, "CANCELLED DUE TO TIME LIMIT"));
  const std::string svg = fleet::svg_exporter()->text(data);
  EXPECT_TRUE(has(svg, "class=\"odd\"")) << svg;
  EXPECT_TRUE(has(svg, "slow (odd)"));

  for (const std::string& text :
       {fleet::text_exporter()->text(data), fleet::markdown_exporter("")->text(data)}) {
    EXPECT_EQ(control_characters(text), "") << text;
    EXPECT_TRUE(has(text, "Odd: slow. Incomplete: n4 (failed, TIMEOUT).")) << text;
  }
}

}  // namespace

namespace {

// One cell of the simulation behind the default tolerance (docs/fleet.md),
// at this machine's measured noise: A/A fleets of three nodes are almost
// never given an odd node, and a node 50% slower is named, alone, in nearly
// every fleet. A rule that ignored the tolerance, or the interval, fails
// the first; one that never calls a node odd, the second.
TEST(fleet, the_odd_rule_holds_on_simulated_fleets) {
  fleet_simulation::cell same;
  same.between = 0.03;
  same.within = 0.05;
  fleet_simulation::simulate(same, 300, 1000, 1);
  EXPECT_LE(same.any_odd, 6) << "false odd fleets of 300";

  fleet_simulation::cell slower = same;
  slower.slower = 0.5;
  slower.fleets = slower.any_odd = slower.only_slow = slower.other_odd = 0;
  fleet_simulation::simulate(slower, 300, 1000, 2);
  EXPECT_GE(slower.only_slow, 285) << "fleets of 300 with the slow node alone named";
}

}  // namespace

namespace {

// A scaling export of one configuration: K = 1 at 50 images per second, and
// K = 2 at `rate`, eight runs each with a spread of about 1%.
std::string scaling_node(double rate) {
  auto runs_of = [](double r) {
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (int i = 0; i < 8; ++i)
      runs.push_back({{"run", i + 1}, {"images_per_second", r * (1 + 0.01 * std::sin(i * 1.7))}});
    return runs;
  };
  const nlohmann::ordered_json doc = {{"program", "offscreen-bench-scaling"},
                                      {"format_version", 3},
                                      {"started", "2027-01-04T10:00:00Z"},
                                      {"configurations",
                                       {{{"label", "osmesa, unchanged environment"},
                                         {"environment_label", "unchanged environment"},
                                         {"backend", "osmesa"},
                                         {"effective_backend", "osmesa"},
                                         {"environment", nlohmann::ordered_json::object()},
                                         {"gl_renderer", "llvmpipe"},
                                         {"gl_version", "4.5 Mesa 22.3.6"}}}},
                                      {"points",
                                       {{{"configuration", 1},
                                         {"mode", "threads"},
                                         {"workers", 1},
                                         {"speedup", 1.0},
                                         {"runs", runs_of(50)}},
                                        {{"configuration", 1},
                                         {"mode", "processes"},
                                         {"workers", 2},
                                         {"speedup", rate / 50},
                                         {"runs", runs_of(rate)}}}}};
  return doc.dump();
}

// Exports of the scaling command are compared by images per second, point by
// point: a node that renders fewer at K = 2 alone is odd, slower, in that
// point and within in the other.
TEST(fleet, scaling_exports_compare_point_by_point) {
  const fleet_data data =
      compare_fleet({compared_node("a", scaling_node(90)), compared_node("b", scaling_node(91)),
                     compared_node("c", scaling_node(60))},
                    fleet_options());
  EXPECT_EQ(data.kind, compare::export_kind::scaling);
  EXPECT_EQ(data.measure.name, "images per second");
  ASSERT_EQ(data.rows.size(), 2u);
  EXPECT_EQ(fleet::row_name(data.rows[1].keys), "osmesa, unchanged environment, processes, K=2");
  EXPECT_EQ(data.rows[0].cells[2].where, fleet::standing::within);
  EXPECT_EQ(data.rows[1].cells[2].where, fleet::standing::below);
  EXPECT_EQ(data.odd_nodes(), std::vector<std::string>{"c"});
  const std::string text = fleet::text_exporter()->text(data);
  EXPECT_TRUE(has(text, " odd: slower\n")) << text;
  EXPECT_TRUE(has(text, "  c: images per second 0.67 × the fleet median")) << text;
}

}  // namespace

namespace {

// A fleet of which no node was compared: the page says so without an empty
// chart, and the SVG export has an axis that says so.
TEST(fleet, a_fleet_without_a_compared_node_draws_no_empty_chart) {
  node_result refused;
  refused.name = "n1";
  refused.outcome = node_outcome::refused;
  refused.reason = "not JSON";
  const fleet_data data = compare_fleet({refused}, fleet_options());
  const std::string page = fleet::html_exporter()->text(data);
  EXPECT_EQ(html_nesting_fault(page), "");
  EXPECT_EQ(html_elements(page, "svg"), 0u);
  EXPECT_TRUE(has(page, "Incomplete: n1 (refused)."));
  EXPECT_TRUE(has(fleet::svg_exporter()->text(data), "no node was compared"));
}

}  // namespace
