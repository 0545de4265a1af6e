// offscreen-bench-report's runs as a user sees them: the whole program on
// the real benchmark, the stand-ins' scripted figures summarised, a pixel
// that differs named by run and slot, a failed run or a corrupted record
// ending the report, the progress shown, and what reaches the terminal.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"
#include "program_fixture.h"
#include "stats/median_ratio.h"
#include "text.h"

namespace {

using namespace report_program_test;

// The whole program once, on the real benchmark, with a second configuration
// and both exports: the figures must be the same wherever they appear.
TEST_F(report_program, real_benchmark_with_two_configurations_and_exports) {
  const run_result r = report({"-n", "2", "--env", "LP_NUM_THREADS=1", "--json", work / "r.json",
                               "--markdown", work / "r.md"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // No progress line in place: stderr is no terminal here.
  EXPECT_EQ(without_progress(r.err), "");
  EXPECT_TRUE(has(r.out, "Configuration 1: unchanged environment")) << r.out;
  EXPECT_TRUE(has(r.out, "Configuration 2: LP_NUM_THREADS=1")) << r.out;
  EXPECT_TRUE(has(r.out, "Renderer:             llvmpipe")) << r.out;
  EXPECT_EQ(occurrences(r.out, "all 4 slots identical in all 3 runs"), 2u) << r.out;
  EXPECT_EQ(occurrences(r.out, "Range (min … max):"), 6u) << r.out;
  EXPECT_TRUE(has(r.out, "\nSummary: ")) << r.out;

  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  EXPECT_EQ(doc["runs_per_configuration"], 2);
  cpu_set_t cpus;  // the CPUs this process may run on, as nproc counts
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  EXPECT_EQ(doc["cpu_count"], CPU_COUNT(&cpus));
  EXPECT_TRUE(has(doc["mesa_version"].get<std::string>(), "Mesa")) << doc["mesa_version"];
  EXPECT_EQ(doc["images_agree"], true);
  const json& configurations = doc["configurations"];
  ASSERT_EQ(configurations.size(), 2u);
  EXPECT_EQ(configurations[0]["label"], "unchanged environment");
  EXPECT_TRUE(configurations[0]["environment"].empty());
  EXPECT_EQ(configurations[1]["environment"]["LP_NUM_THREADS"], "1");
  for (const json& c : configurations) {
    ASSERT_EQ(c["runs"].size(), 2u);
    const double a = c["runs"][0]["single_seconds"];
    const double b = c["runs"][1]["single_seconds"];
    EXPECT_GT(a, 0);
    EXPECT_EQ(c["warmup"]["run"], 0);
    EXPECT_NEAR(c["single"]["median"].get<double>(), (a + b) / 2, 1e-9);
    EXPECT_NEAR(c["single"]["min"].get<double>(), std::min(a, b), 1e-9);
    EXPECT_EQ(c["single"]["count"], 2);
    EXPECT_EQ(c["multithreaded"]["count"], 2);
    EXPECT_EQ(c["runs"][1]["images_identical"], true);
  }

  const std::string md = read_file(work / "r.md");
  EXPECT_TRUE(has(md, "# offscreen-bench report")) << md;
  EXPECT_TRUE(
      std::regex_search(md, std::regex("\\| 2 \\| LP_NUM_THREADS=1 \\| [a-z]+ \\| llvmpipe")))
      << md;
  EXPECT_EQ(occurrences(md, "| warm-up |"), 2u) << md;
  // The summary row, two runs and the comparison with configuration 1 in ns.
  EXPECT_EQ(occurrences(md, "| 2 | "), 4u) << md;
  EXPECT_TRUE(has(md, "## Compared with configuration 1, run by run")) << md;
  EXPECT_TRUE(work.entries() == std::vector<std::string>({"r.json", "r.md"}))
      << "temporary export files left behind";
  EXPECT_TRUE(tmp.entries().empty());
}

struct alteration_case {
  const char* what;
  int call;           // 1 is the warm-up run, 2 the first measured one
  const char* slots;  // whose file is altered
  std::vector<std::string> messages;
  const char* report_line;  // one of the lines that list them in the report
};

TEST_F(report_program, names_the_run_and_slot_of_a_differing_pixel) {
  const alteration_case cases[] = {
      {"one slot of a measured run",
       3,
       "2",
       {"run 2 of 2: slot 2's image differs from the warm-up run's slot 0 in 1 "
        "pixel\n"},
       "DIFFERENT: 1 slot image in 1 of 3 runs differs from the reference, slot 0 "
       "of the warm-up run\n    run 2, slot 2: 1 pixel differs\n"},
      // Identical to each other, but not to the first run's.
      {"every slot of a run alike",
       2,
       "0 1 2 3",
       {"run 1 of 2: slot 0's image differs from the warm-up run's slot 0 in 1 pixel\n",
        "run 1 of 2: slot 1's", "run 1 of 2: slot 2's", "run 1 of 2: slot 3's"},
       "4 slot images in 1 of 3 runs"},
      {"a slot of the warm-up run",
       1,
       "3",
       {"warm-up run: slot 3's image differs from slot 0's in 1 pixel\n"},
       "    warm-up run, slot 3: 1 pixel differs\n"},
  };
  for (const alteration_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    const run_result r = report({"-n", "2", "--bench", altering_bench(c.call, c.slots)});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& m : c.messages)
      EXPECT_TRUE(has(r.err, "offscreen-bench-report: " + m)) << r.err;
    EXPECT_EQ(occurrences(r.err, " differs from "), c.messages.size()) << r.err;
    // The figures are still reported, with the images flagged.
    EXPECT_TRUE(has(r.out, "  Images:               DIFFERENT: ")) << r.out;
    EXPECT_TRUE(has(r.out, c.report_line)) << r.out;
    EXPECT_TRUE(has(r.out, "Time (median):")) << r.out;
    EXPECT_TRUE(tmp.entries().empty());
  }
}

struct failure_case {
  const char* what;
  std::vector<std::string> plan;
  std::vector<std::string> messages;
  std::size_t finished;  // rounds that finished before the failure
};

// The exports of a report that a failure ended: none before its first
// round finished; otherwise those of the rounds that finished, marked.
void expect_export_of_finished_rounds(const temp_dir& work, const std::string& name,
                                      std::size_t finished) {
  for (const std::string& entry : work.entries())
    EXPECT_FALSE((finished == 0 && entry.rfind(name, 0) == 0) || entry.rfind("." + name, 0) == 0)
        << entry << ": an export of a failed report";
  if (finished == 0) return;
  const json doc = json::parse(read_file(work / name));
  EXPECT_EQ(doc["progress"]["state"], "failed");
  EXPECT_EQ(doc["progress"]["rounds"], finished);
  EXPECT_EQ(doc["configurations"][0]["runs"].size(), finished);
}

TEST_F(report_program, a_failed_run_ends_the_report) {
  const failure_case cases[] = {
      {"non-zero exit",
       {"0.20 0.10", "0.20 0.10 exit"},
       {"run 1 of 3: the benchmark exited with status 3; its standard error:\n",
        "    simulated failure\n"},
       0},
      {"crash",
       {"0.20 0.10", "0.20 0.10", "0.20 0.10 crash"},
       {"run 2 of 3: the benchmark was killed by signal 11", "    about to crash\n"},
       1},
      {"output that does not parse",
       {"0.20 0.10 garbage"},
       {"warm-up run: cannot read the benchmark's output: not a runtime line: "
        "\"Single thread runtime: soon\"",
        "    Single thread runtime: soon\n"},
       0},
      {"runtime of the wrong form",
       {"0.20 0.10", "0.2 0.10"},
       {"run 1 of 3: cannot read the benchmark's output"},
       0},
      {"no images",
       {"0.20 0.10", "0.20 0.10", "0.20 0.10", "0.20 0.10 nofiles"},
       {"run 3 of 3: slot 0's image is unusable: cannot open "},
       2},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    std::remove((work / "r.json").c_str());
    const run_result r =
        report({"-n", "3", "--json", work / "r.json", "--bench", scripted_bench(c.plan)});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& m : c.messages) EXPECT_TRUE(has(r.err, m)) << r.err;
    EXPECT_TRUE(has(r.err, "offscreen-bench-report: ")) << r.err;
    EXPECT_EQ(r.out, "");                                // no report from a part of the runs
    EXPECT_EQ(occurrences(log(), "\n"), c.plan.size());  // stopped right there
    expect_export_of_finished_rounds(work, "r.json", c.finished);
    EXPECT_TRUE(tmp.entries().empty());
  }
}

// Settings that hold HTML or control characters are shown as text: in the
// Markdown as text, on the terminal without a control character; the JSON
// keeps them byte for byte.
TEST_F(report_program, hostile_settings_reach_no_terminal_and_no_html) {
  const std::string bench = scripted_bench(std::vector<std::string>(6, "0.20 0.10"));
  const run_result r =
      report({"-n", "1", "--config", "B=<script>&", "--env", "E=\x1b[2J\x07", "--markdown",
              work / "r.md", "--json", work / "r.json", "--bench", bench});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(control_characters(r.out), "") << r.out;
  EXPECT_TRUE(has(r.out, "\nConfiguration 2: B=<script>& (was unset)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\nConfiguration 3: E=^[[2J^G (was unset)\n")) << r.out;
  const std::string md = read_file(work / "r.md");
  EXPECT_EQ(control_characters(md), "") << md;
  EXPECT_FALSE(has(md, "<")) << md;
  EXPECT_TRUE(has(md, "\n## Configuration 2: B=&lt;script&gt;&amp;\n")) << md;
  EXPECT_TRUE(has(md, "\n## Configuration 3: E=^\\[\\[2J^G\n")) << md;
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["configurations"][1]["label"], "B=<script>&");
  EXPECT_EQ(doc["configurations"][2]["environment"]["E"], "\x1b[2J\x07");
}

// Messages that quote what was given, or what the benchmark wrote, pass no
// control character to the terminal but their own line breaks; a usage
// message stays one line.
TEST_F(report_program, messages_pass_no_control_character) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {"a setting given twice",
       {"--env", "A=\x1b[31m", "--env", "A=\x1b[31m"},
       ": --env 'A=^[[31m' given twice\nusage: "},
      {"one file, named twice",
       {"--json", "a\nb", "--markdown", "a\nb"},
       "name the same file 'a^Jb'"},
      {"a benchmark that is not there",
       {"--bench", "/nonexistent/\x1b[2J"},
       ": cannot run the benchmark /nonexistent/^[[2J: No such file or directory\n"},
      {"what the benchmark wrote",
       {"--bench", scripted_bench({"0.20 0.10 shout"})},
       ": the benchmark exited with status 3; its standard error:\n    bad^[[2J^M\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = report(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(has(r.err, c.shown)) << r.err;
    EXPECT_EQ(control_characters(r.err), "") << r.err;
  }
}

TEST_F(report_program, scripted_figures_are_summarised_honestly) {
  const run_result r = report({"-n", "5", "--json", work / "r.json", "--bench",
                               scripted_bench({"0.90 0.50", "0.20 0.10", "0.21 0.00", "0.20 0.10",
                                               "0.22 0.11", "0.40 0.10"})});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string expected_lines[] = {
      "  Warm-up run:          0.90 s single-thread, 0.50 s multithreaded",
      "    Time (median):        0.210 s\n",
      "    Time (mean ± σ):      0.246 s ± 0.086 s\n",
      "    Range (min … max):    0.200 s … 0.400 s    5 runs\n",
      "    Time (median):        0.100 s\n",
      "    Time (mean ± σ):      0.082 s ± 0.046 s\n",
      // 2, 2, 2, 4 without the undefined ratio of run 2.
      "    Ratio (median):       2.00\n",
      "    Range (min … max):    2.00 … 4.00    4 runs\n",
      "  Warning: run 5 is an outlier in the single-thread phase: 0.40 s against "
      "a median of 0.21 s\n",
      "  Warning: run 2 is an outlier in the multithreaded phase: 0.00 s",
      "  Note: the speed-up leaves out 1 of 5 runs whose multithreaded time was "
      "0.00 s",
  };
  for (const std::string& line : expected_lines)
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  EXPECT_FALSE(has(r.out, "Summary")) << "one configuration has no comparison";

  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  const json& c = doc["configurations"][0];
  EXPECT_TRUE(c["runs"][1]["speedup"].is_null());
  EXPECT_EQ(c["runs"][1]["multithreaded_seconds"], 0);
  EXPECT_EQ(c["speedup"]["undefined_runs"][0], 2);
  EXPECT_EQ(c["speedup"]["count"], 4);
  EXPECT_EQ(c["single"]["outlier_runs"][0], 5);
  EXPECT_EQ(c["warmup"]["single_seconds"], 0.9);
}

// Warm-up runs first, then rounds, each round starting one configuration on.
TEST_F(report_program, configurations_are_interleaved_run_by_run) {
  std::vector<std::string> plan(9, "0.20 0.10");
  const run_result r = report(
      {"-n", "2", "--env", "FAKE_TAG=b", "--env", "FAKE_TAG=c", "--bench", scripted_bench(plan)});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(log(), "1 -\n2 b\n3 c\n4 -\n5 b\n6 c\n7 b\n8 c\n9 -\n");
  EXPECT_TRUE(has(r.out, "Configuration 3: FAKE_TAG=c (was unset)")) << r.out;
  EXPECT_TRUE(has(r.out, "  3   FAKE_TAG=c")) << r.out;
}

TEST_F(report_program, finds_the_benchmark_beside_itself) {
  // A copy of the report in a directory of its own has no benchmark beside it.
  const std::string alone = work / "alone";
  ASSERT_EQ(mkdir(alone.c_str(), 0755), 0);
  const std::string copy = alone + "/offscreen-bench-report";
  std::filesystem::copy_file(OFFSCREEN_BENCH_REPORT, copy);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  const run_result r = report({"-n", "1"}, copy);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "offscreen-bench-report: cannot run the benchmark " + alone +
                             "/offscreen-bench: No such file or directory "
                             "(use --bench PATH)"))
      << r.err;

  const run_result not_executable = report({"--bench", work / "plan"});
  EXPECT_EQ(not_executable.exit_code, 1);
}

// Runs of a second each that outlast the console's interval between two
// progress lines (cli/console.h) by a few seconds.
constexpr int cli_progress_runs = 7;

// With stderr on a terminal the report shows which run it is at.
TEST_F(report_program, shows_progress_on_a_terminal_only) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10", "0.20 0.10"});
  const std::string out_path = work / "stdout";
  // stdout to a file, stderr stays on the terminal.
  const run_result r = run_on_terminal(OFFSCREEN_BENCH_REPORT,
                                       {"offscreen-bench-report", "-n", "2", "--bench", bench},
                                       {{"TMPDIR", tmp.path()}}, out_path);
  const std::string& terminal = r.out;
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(has(terminal, "warm-up run")) << terminal;
  EXPECT_TRUE(has(terminal, "run 1 of 2")) << terminal;
  EXPECT_TRUE(has(terminal, "run 2 of 2")) << terminal;
  // Cleared at the end, and none of it in the report itself.
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K");
  EXPECT_FALSE(has(read_file(out_path), "run 1 of 2"));
}

// Where stderr is no terminal (a CI log), long work is not silent: a line
// every few seconds that says what runs, how far it is and the time left,
// and nothing that rewrites a line.
TEST_F(report_program, shows_progress_lines_where_stderr_is_no_terminal) {
  // Each run takes a second; the whole longer than the interval.
  const std::string bench = scripted_bench(
      std::vector<std::string>(static_cast<std::size_t>(cli_progress_runs + 1), "0.20 0.10 slow"));
  const run_result r = report({"-n", std::to_string(cli_progress_runs), "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  static const std::regex line("offscreen-bench-report: progress: (warm-up run|run [0-9]+ of " +
                               std::to_string(cli_progress_runs) +
                               "); [0-9]+ s in, about [0-9]+ s left\n");
  std::size_t lines = 0;
  for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), line);
       it != std::sregex_iterator(); ++it)
    ++lines;
  EXPECT_GE(lines, 1u) << r.err;
  EXPECT_EQ(without_progress(r.err), "") << r.err;
  EXPECT_EQ(control_characters(r.err), "") << r.err;
  EXPECT_FALSE(has(r.out, "progress")) << r.out;
}

// A benchmark that writes no --json, a wrapper that prints its lines or an
// earlier build that refuses the option, is measured on the phases it
// prints, with a note, and compared with a baseline on them; what decides
// on the figures in ns alone is refused after its first run, and a
// benchmark that wrote --json once must write it every time.
TEST_F(report_program, a_benchmark_without_json_is_measured_on_its_phases) {
  const std::string base = work / "base.json";
  ASSERT_EQ(
      report({"-n", gate_runs, "--json", base, "--bench", scripted_bench(gate_plan("0.20 0.10"))})
          .exit_code,
      0);
  const std::string refused =
      "offscreen-bench-report: cannot run the benchmark " + work / "fake-bench" +
      " as asked: it writes no --json (an earlier build, or a wrapper that prints its lines), "
      "and --max-time, --precision and --fail-if-slower without --baseline decide on its "
      "figures in ns\n";
  const struct {
    const char* what;
    std::vector<std::string> plan;
    std::vector<std::string> args;
    int status;
    std::string err;    // its start
    std::size_t calls;  // of the benchmark
    bool figures;       // the report shows its figures and writes its exports
  } cases[] = {
      {"a wrapper that prints the lines", {"0.20 0.10 nojson"}, {"-n", "3"}, 0, "", 4, true},
      {"an earlier build", {"0.20 0.10 oldjson"}, {"-n", "3"}, 0, "", 5, true},
      {"a gate on a baseline, on the phases",
       {"0.30 0.10 nojson"},
       {"-n", gate_runs, "--baseline", base, "--fail-if-slower", "10"},
       1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the single-thread "
       "phase is 50.0% slower than in the baseline",
       stats::min_interval_runs + 1,
       true},
      {"until the answer is clear",
       {"0.20 0.10 oldjson"},
       {"--max-time", "10"},
       1,
       refused,
       2,
       false},
      {"a gate run by run",
       {"0.20 0.10 nojson"},
       {"-n", gate_runs, "--env", "FAKE_TAG=x", "--fail-if-slower", "5"},
       1,
       refused,
       1,
       false},
      {"--json once, then none",
       {"0.20 0.10", "0.20 0.10 nojson"},
       {"-n", "3"},
       1,
       "offscreen-bench-report: run 1 of 3: cannot read the benchmark's --json ",
       2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    std::remove((work / "r.json").c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", work / "r.json", "--markdown", work / "r.md", "--bench",
                             scripted_bench(c.plan)});
    const run_result r = report(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(occurrences(log(), "\n"), c.calls) << log();
    if (!c.figures) {
      EXPECT_EQ(r.out, "");
      expect_no_export("r.json");
      continue;
    }
    EXPECT_TRUE(has(r.out, "  Note: the benchmark writes no --json (an earlier build, or a "
                           "wrapper that prints its lines): its figures are the phases as "
                           "printed, to 10 ms"))
        << r.out;
    EXPECT_FALSE(has(r.out, "Steady state")) << r.out;
    EXPECT_TRUE(has(read_file(work / "r.md"), "the benchmark writes no --json"));
    const json doc = json::parse(read_file(work / "r.json"));
    const json& cfg = doc["configurations"][0];
    EXPECT_EQ(cfg["single"]["median"], c.status == 0 ? 0.20 : 0.30);
    bool noted = false;
    for (const json& note : cfg["notes"]) noted = noted || note["kind"] == "benchmark_without_json";
    EXPECT_TRUE(noted) << cfg["notes"];
  }
}

// A record of the benchmark's --json that does not fit the others fails the
// report, naming the run; it is never skipped.
TEST_F(report_program, a_corrupted_figure_record_fails_the_report_naming_the_run) {
  const run_result r = report({"-n", "3", "--json", work / "r.json", "--bench",
                               scripted_bench({"0.20 0.10", "0.20 0.10", "0.20 0.10 badjson"})});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_progress(r.err),
            "offscreen-bench-report: run 2 of 3: cannot read the benchmark's --json: image "
            "record 7 does not end after it starts\n");
  expect_export_of_finished_rounds(work, "r.json", 1);
}

}  // namespace
