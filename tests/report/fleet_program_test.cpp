// offscreen-bench-fleet as built, without a cluster: its command line, and
// --gather of directories of exports, with the exit status that says
// whether the fleet is complete and, with --fail-if-odd, whether a node is
// odd.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.h"
#include "strict_json.h"
#include "text.h"

namespace {

// Runs the built program as a child process and judges it only by exit status, stdout, stderr and
// the files it writes. One helper starts the program with the given words, and another makes the
// JSON text of a node's export, which the tests write into temporary directories to pose as a
// fleet. A table of bad command lines comes first, then a table of directories with the status and
// messages each must give, then one run that writes every output format. Nodes are named after
// their files, so the file names chosen here are the names expected in the output.
const std::string fleet = OFFSCREEN_BENCH_FLEET;

run_result run(const std::vector<std::string>& args, const std::string& cwd = "") {
  run_request request;
  request.program = fleet;
  // The program's own name must come first as argv[0]. The test's words are appended after it, so
  // args[0] arrives as argv[1]; without the name, "--gather" would be taken for it.
  request.argv = {"offscreen-bench-fleet"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = cwd;
  return run_program(request);
}

// A minimal report export: one configuration whose eight runs' steady-state
// images take about `ms` milliseconds, rendered by `renderer`, on `node`.
std::string export_of(double ms, const std::string& renderer = "llvmpipe",
                      const std::string& node = "n1") {
  nlohmann::ordered_json runs = nlohmann::ordered_json::array();
  for (int r = 0; r < 8; ++r) {
    // The factor cycles through 1, 1.004 and 1.008, so for 10 ms the eight runs hold 10 ms three
    // times, 10.04 three times and 10.08 twice, with a median of 10.04. Each node has the same
    // pattern, so it cancels out of the ratio between two nodes.
    const double steady = ms * 1e6 * (1 + 0.004 * (r % 3));
    runs.push_back({{"run", r + 1},
                    {"single_seconds", 0.3},
                    {"multithreaded_seconds", 0.2},
                    {"steady_image_ns", steady},
                    {"multithreaded_ns", 2e8}});
  }
  // A braced list of pairs that each start with a string becomes a JSON object. The extra pair of
  // braces after "configurations" therefore makes an array holding one object.
  const nlohmann::ordered_json doc = {{"program", "offscreen-bench-report"},
                                      {"format_version", 3},
                                      {"started", "2027-01-04T10:00:00Z"},
                                      {"host_name", "vm"},
                                      {"node", {{"scheduler_node", node}, {"host_name", "vm"}}},
                                      {"cpu_count", 1},
                                      {"mesa_version", "4.5 Mesa 22.3.6"},
                                      {"configurations",
                                       {{{"number", 1},
                                         {"label", "unchanged environment"},
                                         {"backend", nullptr},
                                         {"effective_backend", "osmesa"},
                                         {"device", nullptr},
                                         {"environment", nlohmann::ordered_json::object()},
                                         {"gl_version", "4.5 Mesa 22.3.6"},
                                         {"gl_renderer", renderer},
                                         {"runs", runs},
                                         {"reference_image", {{"fnv1a64", "0123456789abcdef"}}}}}}};
  // Nothing here varies by itself, so equal arguments give identical text. Tests that need
  // distinct exports must change an argument, and the duplicate case relies on not doing so.
  return doc.dump();
}

TEST(fleet_program, a_wrong_command_line_is_refused) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "give either --gather DIR or --slurm"},
      {{"--gather", "d", "--slurm", "--", "x"}, "give either --gather DIR or --slurm"},
      {{"--gather", "d", "--nodes", "n1"}, "--nodes is for --slurm, not --gather"},
      {{"--gather", "d", "--", "offscreen-bench-report"}, "a command after '--' is for --slurm"},
      {{"--slurm"}, "--slurm needs the command each node runs after '--'"},
      {{"--slurm", "--nodes", "n1", "--partition", "p", "--", "x"},
       "give --nodes or --partition, not both"},
      {{"--slurm", "--", "offscreen-bench-report", "--json", "x.json"},
       "the command has its own '--json'"},
      {{"--slurm", "--", "offscreen-bench-report", "--js=x"}, "the command has its own '--js=x'"},
      {{"--slurm", "--nodes", "-n1", "--", "x"}, "is not a Slurm name or list"},
      {{"--slurm", "--partition", "a b", "--", "x"}, "is not a Slurm name or list"},
      {{"--gather", "d", "--tolerance", "0"}, "invalid tolerance '0'"},
      {{"--gather", "d", "--tolerance", "-5"}, "invalid tolerance '-5'"},
      {{"--gather", "d", "--tolerance", "101"}, "invalid tolerance '101'"},
      {{"--slurm", "--time-limit", "1.5", "--", "x"}, "invalid time limit '1.5'"},
      {{"--gather", "d", "--gather", "e"}, "option '--gather' given twice"},
  };
  // The words after an option matter as much as the option: "-5" and "-n1" must be read as values
  // and refused as such, and tolerance 0 shows that the lower bound is itself excluded.
  for (const auto& [args, complaint] : cases) {
    SCOPED_TRACE(complaint);
    const run_result r = run(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    // A refusal leaves stdout empty, so a caller that redirects it gets no partial report.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, complaint)) << r.err;
  }
}

// The exit status: 0 for a complete fleet, whether odd or not, unless
// --fail-if-odd (1, naming the node); 3 when an export is refused, the
// others compared all the same; 1 for a directory that cannot be gathered.
TEST(fleet_program, gather_ends_with_what_the_fleet_is) {
  temp_dir dir;
  const std::string alike = dir / "alike", odd = dir / "odd", broken = dir / "broken";
  for (const std::string& d : {alike, odd, broken}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  // The times are equal, so the node name inside each export is what keeps the three from being
  // refused as copies of one another.
  for (const char* n : {"n1", "n2", "n3"})
    write_file(alike + "/" + n + ".json", export_of(10, "llvmpipe", n));
  write_file(odd + "/n1.json", export_of(10));
  write_file(odd + "/n2.json", export_of(10.05));
  // All three exports in this directory say "n1" inside, yet the expected name is "slow one", with
  // its space, because it comes from the file.
  write_file(odd + "/slow one.json", export_of(14));
  write_file(broken + "/n1.json", export_of(10));
  write_file(broken + "/n2.json", export_of(10.05));
  write_file(broken + "/n4.json", export_of(10, "llvmpipe", "n4"));
  // The same text as n4.json. Neither can be told to be the genuine one, so both are refused, and
  // with the cut n3.json that leaves 2 of 5 compared.
  write_file(broken + "/n5.json", export_of(10, "llvmpipe", "n4"));
  write_file(broken + "/n3.json", "{\"program\": \"offscreen-bench-report\", \"format_");

  // The slow node's figure follows from the medians 10.04, 10.09 and 14.06 ms: the middle one is
  // the fleet median, and 14.06 / 10.09 is 1.39. That is beyond the default tolerance but within
  // 50%, so the row with --tolerance 50 finds no odd node.
  struct row {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err;
  } rows[] = {
      {{"--gather", alike}, 0, {"\nNo odd node.\n", "3 nodes, 3 compared"}, {}},
      {{"--gather", alike, "--fail-if-odd"}, 0, {"\nNo odd node.\n"}, {}},
      {{"--gather", odd},
       0,
       {"\nOdd: slow one.\n", "  slow one: steady-state image 1.39 × the fleet median"},
       {}},
      {{"--gather", odd, "--fail-if-odd"},
       1,
       {"\nOdd: slow one.\n"},
       {"offscreen-bench-fleet: odd: slow one (--fail-if-odd)\n"}},
      {{"--gather", odd, "--tolerance", "50", "--fail-if-odd"}, 0, {"\nNo odd node.\n"}, {}},
      {{"--gather", broken},
       3,
       {"5 nodes, 2 compared", "Incomplete: n3 (refused), n4 (refused), n5 (refused)."},
       {"offscreen-bench-fleet: cannot compare " + broken + "/n3.json: not an export of",
        "offscreen-bench-fleet: cannot compare " + broken + "/n5.json: the same export as " +
            broken + "/n4.json",
        "offscreen-bench-fleet: the fleet is incomplete: n3, n4, n5 not compared\n"}},
      {{"--gather", dir / "none"},
       1,
       {},
       {"offscreen-bench-fleet: cannot gather " + dir / "none" + ": No such file or directory\n"}},
      {{"--gather", dir.path()},
       1,
       {},
       {"offscreen-bench-fleet: cannot gather " + dir.path() + ": it holds no export"}},
  };
  for (const row& r : rows) {
    // Each row needs at least two words, since args[1], the directory, is read unconditionally.
    SCOPED_TRACE(r.args[1] + (r.args.size() > 2 ? " " + r.args[2] : ""));
    const run_result got = run(r.args);
    ASSERT_TRUE(got.exited);
    EXPECT_EQ(got.exit_code, r.status) << got.err;
    for (const std::string& part : r.out) EXPECT_TRUE(has(got.out, part)) << got.out;
    for (const std::string& part : r.err) EXPECT_TRUE(has(got.err, part)) << got.err;
    // An empty err list demands a silent stderr, whereas an empty out list leaves stdout
    // unchecked.
    if (r.err.empty()) {
      EXPECT_EQ(got.err, "");
    }
  }
}

// Every export is written: the JSON names the odd node and why, with each
// node's facts; the Markdown links to the SVG beside it.
TEST(fleet_program, gather_writes_every_export) {
  temp_dir dir;
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
  write_file(dir / "in/a.json", export_of(10));
  write_file(dir / "in/b.json", export_of(10.02));
  // At 10.01 ms this node lies between the other two, so its time cannot make it odd. Only the
  // renderer can, against the two nodes that share llvmpipe.
  write_file(dir / "in/c.json", export_of(10.01, "softpipe"));
  // The outputs go beside "in", not into it, so the gathered directory holds nothing but the
  // nodes' exports.
  const run_result r = run({"--gather", dir / "in", "--json", dir / "fleet.json", "--csv",
                            dir / "fleet.csv", "--markdown", dir / "fleet.md", "--svg",
                            dir / "fleet.svg", "--html", dir / "fleet.html"});
  ASSERT_TRUE(r.exited);
  // Node c is odd, but without --fail-if-odd that does not change the status.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json doc = parsed_json(read_file(dir / "fleet.json"));
  EXPECT_EQ(doc["odd"], nlohmann::json::array({"c"}));
  EXPECT_EQ(doc["nodes"][2]["differs_from_majority_in"], nlohmann::json::array({"renderer"}));
  // The node is called "a" after its file, while the scheduler's name recorded inside the export
  // is kept as a separate fact.
  EXPECT_EQ(doc["nodes"][0]["node"]["scheduler_node"], "n1");
  EXPECT_TRUE(has(read_file(dir / "fleet.md"), "](fleet.svg)"));
  EXPECT_TRUE(has(read_file(dir / "fleet.html"), "<svg"));
  EXPECT_TRUE(has(read_file(dir / "fleet.csv"), "\r\n"));
  EXPECT_TRUE(has(read_file(dir / "fleet.svg"), "c (odd)"));
}

}  // namespace
