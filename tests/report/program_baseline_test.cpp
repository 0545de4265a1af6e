// offscreen-bench-report against a baseline: the real benchmark against
// its own, the gate on the figures in ns or on the phases of an earlier
// format, what it cannot compare, too few runs, and the memory a baseline
// takes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"
#include "program_fixture.h"
#include "stats/median_ratio.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using namespace report_program_test;

// A baseline made by a real run, then a report against it with a second
// configuration it does not have, and every export. Two runs are too few
// for an interval, and for a gate, which is refused before any run.
TEST_F(report_program, real_benchmark_against_a_baseline_of_its_own) {
  const run_result first = report({"-n", "2", "--json", work / "base.json"});
  ASSERT_TRUE(first.exited);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const run_result gated =
      report({"-n", "8", "--baseline", work / "base.json", "--fail-if-slower", "1000"});
  EXPECT_EQ(gated.exit_code, 2) << gated.err;
  EXPECT_TRUE(has(gated.err, "configuration 1 (unchanged environment) of the baseline " +
                                 work / "base.json" + " has 2: make the baseline with -n "))
      << gated.err;
  EXPECT_EQ(gated.out, "");
  const run_result r = report({"-n", "2", "--config", "backend=egl LP_NUM_THREADS=1", "--baseline",
                               work / "base.json", "--json", work / "r.json", "--markdown",
                               work / "r.md", "--csv", work / "r.csv", "--svg", work / "r.svg"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\nCompared with the baseline " + work / "base.json")) << r.out;
  EXPECT_TRUE(has(r.out, "  1   unchanged environment        steady image   ")) << r.out;
  EXPECT_TRUE(has(r.out, "  2   backend=egl LP_NUM_THREADS=1 not in the baseline\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  Back end:             egl\n")) << r.out;
  EXPECT_EQ(occurrences(r.out, "n/a             too few runs\n"), 3u) << r.out;
  EXPECT_TRUE(has(r.out, "  Warning: the comparison with the baseline has no interval: 2 runs "
                         "here and 2 in the baseline"))
      << r.out;

  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  const json& c = doc["configurations"][0];
  EXPECT_EQ(c["baseline"]["configuration"], 1);
  // After any warning of the real runs' spread.
  EXPECT_EQ(c["warnings"].back()["kind"], "too_few_runs_to_compare");
  // The same machine renders the same image.
  EXPECT_EQ(c["baseline"]["image"], "same");
  EXPECT_EQ(c["reference_image"]["fnv1a64"].get<std::string>().size(), 16u);
  EXPECT_EQ(doc["configurations"][1]["effective_backend"], "egl");
  EXPECT_TRUE(doc["configurations"][1]["baseline"].is_null());

  const std::string csv = read_file(work / "r.csv");
  EXPECT_EQ(occurrences(csv, "\r\n"), 1u + 2 * 3) << csv;
  EXPECT_EQ(occurrences(csv, "\nbackend=egl LP_NUM_THREADS=1,measured,"), 2u) << csv;
  const svg_reading svg = read_svg_file(work / "r.svg");
  ASSERT_TRUE(svg.parsed) << svg.error;
  EXPECT_TRUE(svg.problems.empty()) << svg.problems[0];
  EXPECT_EQ(svg.count("circle.run") + svg.count("polygon.run"), 2 * 2 * 2);
  EXPECT_EQ(svg.count("line.baseline-median"), 2);
  // Side by side, the Markdown links the chart by its name.
  EXPECT_TRUE(has(read_file(work / "r.md"), "](r.svg)\n"));
  EXPECT_TRUE(tmp.entries().empty());
}

// An export as an earlier version wrote it, without figures in ns: the
// baseline that the report still compares on the phases.
void make_format_2(const std::string& path) {
  json doc = json::parse(read_file(path));
  doc["format_version"] = 2;
  write_file(path, doc.dump(2));
}

// Against a baseline with figures in ns, the gate reads those: the
// steady-state image and the multithreaded phase, named when slower; the
// phases are still shown. Against one without them, a note says so.
TEST_F(report_program, the_gate_reads_the_figures_in_ns_where_both_sides_have_them) {
  const std::string base = work / "base.json", old = work / "old.json";
  ASSERT_EQ(
      report({"-n", gate_runs, "--json", base, "--bench", scripted_bench(gate_plan("0.20 0.10"))})
          .exit_code,
      0);
  write_file(old, read_file(base));
  make_format_2(old);
  const struct {
    const char* what;
    const char* now;
    std::string baseline;
    int status;
    std::string err;    // its start; "" for none
    std::string gated;  // "compared_on" in the JSON
  } cases[] = {
      {"steady image slower", "0.30 0.10", base, 1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the steady-state "
       "single-thread image is 50.0% slower than in the baseline (95% interval 50.0% to "
       "50.0%), more than the 10% that --fail-if-slower allows\n",
       "figures_in_ns"},
      {"multithreaded slower", "0.20 0.20", base, 1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the multithreaded "
       "phase (ns) is 100.0% slower",
       "figures_in_ns"},
      {"unchanged", "0.20 0.10", base, 0, "", "figures_in_ns"},
      {"a baseline of format 2", "0.30 0.10", old, 1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the single-thread "
       "phase is 50.0% slower",
       "phases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    const run_result r =
        report({"-n", gate_runs, "--baseline", c.baseline, "--fail-if-slower", "10", "--json",
                work / "r.json", "--bench", scripted_bench(gate_plan(c.now))});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(without_progress(r.err).rfind(c.err, 0), 0u) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(without_progress(r.err), "");
    }
    json doc = json::parse(read_file(work / "r.json"));
    const json& cfg = doc["configurations"][0];
    EXPECT_EQ(cfg["baseline"]["compared_on"], c.gated);
    EXPECT_EQ(doc["baseline"]["format_version"], c.baseline == base ? 3 : 2);
    EXPECT_EQ(cfg["figures_in_ns"]["steady_image"]["runs"], stats::min_interval_runs);
    EXPECT_EQ(has(r.out, "  Note: configuration 1 of the baseline has no figures in ns"),
              c.baseline == old)
        << r.out;
    EXPECT_TRUE(has(r.out, "single thread")) << "the phases are shown too\n" << r.out;
  }
}

struct gate_case {
  const char* what;
  const char* now;  // every run's figures
  std::vector<std::string> args;
  int status;
  std::string err;
};

TEST_F(report_program, the_gate_fails_the_report_on_a_slower_phase) {
  const std::string base = work / "base.json";
  ASSERT_EQ(
      report({"-n", gate_runs, "--json", base, "--bench", scripted_bench(gate_plan("0.20 0.10"))})
          .exit_code,
      0);
  make_format_2(base);
  const gate_case cases[] = {
      // All runs tied: the rounding of 0.30 s and 0.20 s alone leaves
      // 0.295 / 0.205 to 0.305 / 0.195.
      {"50% slower, 10% allowed",
       "0.30 0.10",
       {"--fail-if-slower", "10"},
       1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the "
       "single-thread phase is 50.0% slower than in the baseline (95% interval 43.9% to "
       "56.4%), more than the 10% that --fail-if-slower allows\n"},
      {"50% slower, 60% allowed", "0.30 0.10", {"--fail-if-slower", "60"}, 0, ""},
      {"both phases slower",
       "0.30 0.20",
       {"--fail-if-slower=0"},
       1,
       "multithreaded phase is 100.0% slower"},
      {"faster", "0.10 0.05", {"--fail-if-slower", "0"}, 0, ""},
      {"slower without a gate", "0.30 0.10", {}, 0, ""},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::vector<std::string> args = {
        "-n",     gate_runs,       "--baseline", base,
        "--json", work / "r.json", "--bench",    scripted_bench(gate_plan(c.now))};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = report(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    if (c.err.empty())
      EXPECT_EQ(without_progress(r.err), "");
    else
      EXPECT_TRUE(has(r.err, c.err)) << r.err;
    // The report and its exports are complete either way.
    EXPECT_TRUE(has(r.out, "Compared with the baseline")) << r.out;
    EXPECT_TRUE(json::accept(read_file(work / "r.json")));
  }
}

struct unvouched_case {
  const char* what;
  std::vector<std::string> baseline_plan;  // its warm-up run first
  std::vector<std::string> args;           // -n and the gate
  std::vector<std::string> plan;
  int status;
  std::string err;  // its first line
};

// A gate passes nothing it cannot vouch for: a phase it cannot compare
// fails it, and too few runs for an interval are refused before any run.
TEST_F(report_program, the_gate_passes_nothing_it_cannot_compare) {
  const std::string enough = std::to_string(stats::min_interval_runs);
  const std::string base = work / "base.json";
  const unvouched_case cases[] = {
      {"a baseline whose multithreaded times are all 0.00 s",
       gate_plan("0.50 0.00"),
       {"-n", gate_runs, "--fail-if-slower", "5"},
       gate_plan("0.50 0.30"),
       1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the multithreaded "
       "phase cannot be compared with the baseline: its median there is 0.00 s, below the "
       "10 ms resolution, so --fail-if-slower cannot pass it\n"},
      {"one run a side",
       {"0.50 0.20", "0.50 0.20"},
       {"-n", "1", "--fail-if-slower", "1"},
       {"0.51 0.20", "0.51 0.20"},
       2,
       "offscreen-bench-report: --fail-if-slower needs at least " + enough +
           " runs on each side, not 1 (use -n " + enough + " or more)\n"},
      {"two runs a side",
       {"0.50 0.20", "0.50 0.20", "0.51 0.20"},
       {"-n", "2", "--fail-if-slower", "1"},
       {"0.52 0.20", "0.52 0.20", "0.53 0.20"},
       2,
       "offscreen-bench-report: --fail-if-slower needs at least " + enough +
           " runs on each side, not 2"},
      {"two runs in the baseline",
       {"0.50 0.20", "0.50 0.20", "0.51 0.20"},
       {"-n", gate_runs, "--fail-if-slower", "1"},
       gate_plan("0.52 0.20"),
       2,
       "offscreen-bench-report: --fail-if-slower needs at least " + enough +
           " runs on each side, and configuration 1 (unchanged environment) of the baseline " +
           base + " has 2: make the baseline with -n " + enough + " or more\n"},
  };
  for (const unvouched_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    const std::string runs = std::to_string(c.baseline_plan.size() - 1);
    ASSERT_EQ(
        report({"-n", runs, "--json", base, "--bench", scripted_bench(c.baseline_plan)}).exit_code,
        0);
    make_format_2(base);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    std::remove((work / "r.json").c_str());
    std::vector<std::string> args = {"--baseline",    base,      "--json",
                                     work / "r.json", "--bench", scripted_bench(c.plan)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = report(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(without_progress(r.err).rfind(c.err, 0), 0u) << r.err;
    if (c.status == 2) {
      EXPECT_TRUE(has(r.err, "\nusage: offscreen-bench-report ")) << r.err;
      EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
      expect_no_export("r.json");
    } else {
      EXPECT_TRUE(has(r.out, "FAILED: the multithreaded phase of configuration 1, which cannot "
                             "be compared\n"))
          << r.out;
      json doc =
          json::parse(read_file(work / "r.json"));  // not const: a missing member reads as null
      EXPECT_EQ(doc["baseline"]["gate_passed"], false);
      EXPECT_EQ(doc["baseline"]["not_comparable"][0]["reason"], "zero_baseline_median");
    }
  }
}

// One run a side says a ratio, not how sure it is: no interval, no
// verdict, and a warning in the text and the JSON.
TEST_F(report_program, too_few_runs_give_a_ratio_without_an_interval) {
  const std::string base = work / "base.json";
  ASSERT_EQ(
      report({"-n", "1", "--json", base, "--bench", scripted_bench({"0.50 0.20", "0.50 0.20"})})
          .exit_code,
      0);
  std::remove((work / "calls").c_str());
  const run_result r = report({"-n", "1", "--baseline", base, "--json", work / "r.json", "--bench",
                               scripted_bench({"0.51 0.20", "0.51 0.20"})});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "single thread  1.02   n/a             too few runs\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  Warning: the comparison with the baseline has no interval: 1 run "
                         "here and 1 in the baseline, where an interval needs at least " +
                             std::to_string(stats::min_interval_runs) + " on each side"))
      << r.out;
  json doc = json::parse(read_file(work / "r.json"));  // not const: a missing member reads as null
  json& single = doc["configurations"][0]["baseline"]["single"];
  EXPECT_TRUE(single["interval"].is_null());
  EXPECT_EQ(single["no_interval"], "too_few_runs");
  EXPECT_EQ(single["verdict"], "unknown");
  EXPECT_EQ(doc["configurations"][0]["warnings"][0]["kind"], "too_few_runs_to_compare");
}

struct memory_case {
  const char* what;
  std::string path;
  rlim_t limit;  // of the address space, in MiB
  int status;
  std::string err;  // its start
};

// Under an address-space limit that a baseline of the largest size it
// accepts would once exhaust, what it cannot use is refused: by its size,
// by the values it would keep, by a run of padding the parser would hold,
// or by the memory it ran out of; never by an abort. A FIFO is read until
// it has given too much.
TEST_F(report_program, a_baseline_takes_bounded_memory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space: the program cannot "
                  "start under an address-space limit";
#endif
  const std::string exported = work / "base.json";
  ASSERT_EQ(report({"-n", gate_runs, "--json", exported, "--bench",
                    scripted_bench(gate_plan("0.20 0.10"))})
                .exit_code,
            0);
  // The export with `text` in place of each value that `mark` sets to
  // "PADDING".
  auto padded = [&](const std::function<void(json&)>& mark, const std::string& text) {
    json doc = json::parse(read_file(exported));
    mark(doc);
    std::string padded_text = doc.dump();
    for (std::size_t at = padded_text.find("\"PADDING\""); at != std::string::npos;
         at = padded_text.find("\"PADDING\"", at + text.size()))
      padded_text.replace(at, 9, text);
    return padded_text;
  };
  // A list of 7 million of `item` (14 MB of numbers, 21 MB of empty objects).
  auto seven_million = [](const std::string& item) {
    std::string list = "[" + item;
    for (int i = 1; i < 7000000; ++i) list += "," + item;
    return list + "]";
  };
  auto beside = [](json& d) { d["padding"] = "PADDING"; };
  auto as_runs = [](json& d) { d["configurations"][0]["runs"] = "PADDING"; };
  write_file(work / "objects.json", padded(beside, seven_million("{}")));
  write_file(work / "numbers.json", padded(beside, seven_million("0")));
  write_file(work / "numbers-as-runs.json", padded(as_runs, seven_million("0")));
  // 48 configurations with labels of 800 kB, which would fill 38 MB.
  write_file(work / "labels.json", padded(
                                       [](json& d) {
                                         json& configurations = d["configurations"];
                                         configurations[0]["label"] = "PADDING";
                                         for (int i = 1; i < 48; ++i) {
                                           configurations.push_back(configurations[0]);
                                           configurations[i]["environment"]["X"] =
                                               std::to_string(i);
                                         }
                                       },
                                       "\"" + std::string(800000, 'x') + "\""));
  // 300 MB that take no room on the disk.
  write_file(work / "large.json", "");
  ASSERT_EQ(truncate((work / "large.json").c_str(), 300000000), 0);
  ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    // In a process group of its own, so that its whole pipeline can be
    // stopped, should the report never read what it writes.
    setpgid(0, 0);
    // A list of strings of a thousand bytes: only the size stops them.
    const std::string item = "\"" + std::string(1000, 'x') + "\",";
    execl("/bin/sh", "sh", "-c",
          ("{ printf '['; yes '" + item + "'; } | head -c 300000000 > '" + work / "fifo" + "'")
              .c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(writer, 0);
  setpgid(writer, writer);  // as the child does, whichever runs first

  auto refused = [&](const std::string& name, const std::string& why) {
    return "offscreen-bench-report: cannot use the baseline " + work / name + ": " + why;
  };
  const memory_case cases[] = {
      {"7 million empty objects", work / "objects.json", 500, 1,
       refused("objects.json", "not a report export: from byte ")},
      {"7 million numbers read past", work / "numbers.json", 500, 0, ""},
      {"7 million numbers where the runs are", work / "numbers-as-runs.json", 500, 1,
       refused("numbers-as-runs.json",
               "not a report export: its configurations hold more than 1048576 values")},
      {"a file larger than 256 MiB", work / "large.json", 500, 1,
       refused("large.json", "not a report export: larger than 256 MiB\n")},
      {"a FIFO that gives more than 256 MiB", work / "fifo", 500, 1,
       refused("fifo", "not a report export: larger than 256 MiB\n")},
      {"labels larger than the memory left", work / "labels.json", 32, 1,
       refused("labels.json", "not enough memory to read it\n")},
  };
  for (const memory_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    run_request request;
    request.program = OFFSCREEN_BENCH_REPORT;
    request.argv = {"offscreen-bench-report",
                    "-n",
                    gate_runs,
                    "--baseline",
                    c.path,
                    "--bench",
                    scripted_bench(gate_plan("0.20 0.10"))};
    request.set = {{"TMPDIR", tmp.path()}};
    request.in_child = [limit = c.limit] {
      const rlim_t mib = 1 << 20;
      const rlimit stack = {8 * mib, 8 * mib}, space = {limit * mib, limit * mib};
      if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(125);
    };
    const run_result r = run_program(request);
    ASSERT_TRUE(r.exited) << "signal " << r.signal << ": " << r.err;
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(without_progress(r.err).rfind(c.err, 0), 0u) << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(has(r.out, "Compared with the baseline")) << r.out;
    }
  }
  kill(-writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

}  // namespace
