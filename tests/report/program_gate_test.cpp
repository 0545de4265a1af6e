// offscreen-bench-report's gate without a baseline, run by run against
// configuration 1, and its sequential rule: --max-time and --precision,
// what each look decides and what the budget leaves undecided.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends.h"
#include "process.h"
#include "program_fixture.h"
#include "report/counted_run.h"
#include "text.h"

namespace {

using namespace report_program_test;

// Without a baseline, --fail-if-slower compares each configuration with the
// first, round by round, on the figures in ns.
TEST_F(report_program, the_gate_compares_configurations_run_by_run_without_a_baseline) {
  const struct {
    const char* tag;
    int status;
    std::string err;
  } cases[] = {
      {"slow", 1,
       "offscreen-bench-report: configuration 2 (FAKE_TAG=slow): the steady-state single-thread "
       "image is 5.0% slower than configuration 1's, run by run (95% interval 5.0% to 5.0%), "
       "more than the 1% that --fail-if-slower allows\n"},
      {"same", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    std::remove((work / "calls").c_str());
    const run_result r =
        report({"-n", "5", "--env", std::string("FAKE_TAG=") + c.tag, "--fail-if-slower", "1",
                "--json", work / "r.json", "--bench", scripted_bench({"0.20 0.10"})});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(without_progress(r.err), c.err);
    EXPECT_TRUE(has(r.out, "\nCompared with configuration 1, run by run (figures in ns)\n"))
        << r.out;
    const json doc = json::parse(read_file(work / "r.json"));
    EXPECT_EQ(doc["interleaved_gate"]["gate_passed"], c.status == 0);
    EXPECT_EQ(doc["configurations"][1]["figures_in_ns_vs_first"]["steady_image"]["runs"], 5);
  }
}

// Run by run, configuration 1 is compared only with the configurations of
// its scene and size: one of another workload is slower or faster in a
// sense that means nothing, so every format says that it is not compared,
// and the gate passes it by. A gate with nothing comparable is refused.
TEST_F(report_program, the_gate_run_by_run_compares_only_the_workload_of_configuration_1) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  const run_result r = report({"-n", "5", "--env", "FAKE_TAG=same", "--config",
                               "scene=fill FAKE_TAG=slow", "--config", "size=64x64 FAKE_TAG=slow",
                               "--fail-if-slower", "1", "--json", work / "r.json", "--markdown",
                               work / "r.md", "--html", work / "r.html", "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string fill = "configuration 3 is not compared: it draws fill at 512x512, another "
                           "workload than configuration 1's spheres at 512x512";
  const std::string small = "configuration 4 is not compared: it draws spheres at 64x64, "
                            "another workload than configuration 1's spheres at 512x512";
  EXPECT_TRUE(has(r.out, "\n  " + fill + "\n  " + small +
                             "\n  --fail-if-slower 1%: no "
                             "compared figure is slower than that\n"))
      << r.out;
  const std::string markdown = read_file(work / "r.md");
  EXPECT_TRUE(has(markdown, "\n- " + fill + ".\n")) << markdown;
  EXPECT_TRUE(has(markdown, "\n- " + small + ".\n")) << markdown;
  const std::string html = read_file(work / "r.html");
  EXPECT_TRUE(has(html, "<li>configuration 3 is not compared: it draws fill at 512x512, another "
                        "workload than configuration 1&#39;s spheres at 512x512.</li>"))
      << html;
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["interleaved_gate"]["gate_passed"], true);
  EXPECT_EQ(doc["interleaved_gate"]["not_compared"],
            json::parse(R"([{"configuration": 3, "reason": "another_workload"},
                            {"configuration": 4, "reason": "another_workload"}])"));
  const std::vector<bool> another = {false, false, true, true};
  for (std::size_t k = 0; k < another.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(doc["configurations"][k]["another_workload_than_first"], another[k]);
    EXPECT_EQ(doc["configurations"][k]["figures_in_ns_vs_first"].is_null(), k != 1);
  }

  // Without a configuration of its workload, the gate would compare nothing.
  std::remove((work / "calls").c_str());
  const run_result refused =
      report({"-n", "5", "--scene", "draws", "--config", "scene=fill", "--config", "size=64x64 A=1",
              "--fail-if-slower", "1", "--json", work / "none.json", "--bench", bench});
  ASSERT_TRUE(refused.exited);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
            "offscreen-bench-report: --fail-if-slower without --baseline compares "
            "configuration 1 run by run only with the configurations of its scene and size "
            "(draws at 512x512), and none of the others draws them, so nothing would be "
            "compared with it: asked for 1 (backend=" +
                built_backends()[0] + " scene=draws), 2 (backend=" + built_backends()[0] +
                " scene=fill), 3 (backend=" + built_backends()[0] + " scene=draws size=64x64 A=1)");
  EXPECT_FALSE(std::filesystem::exists(work / "calls")) << "a run was made";
  EXPECT_FALSE(std::filesystem::exists(work / "none.json"));
}

// Two builds in one report: bench=PATH runs another benchmark for its
// configuration, named in the text, on stderr and in the JSON, matched by
// a later --baseline as a configuration of its own; one that cannot run is
// refused before any run.
TEST_F(report_program, bench_setting_gates_one_build_against_another_run_by_run) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  const std::string head = work / "head-bench";
  write_file(head, "#!/bin/sh\nFAKE_TAG=slow exec '" + bench + "' \"$@\"\n", 0755);
  const run_result r = report({"-n", "5", "--config", "bench=" + head, "--fail-if-slower", "1",
                               "--json", work / "r.json", "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err.rfind("offscreen-bench-report: configuration 2 (bench=" + head +
                            "): the steady-state single-thread image is 5.0% slower than "
                            "configuration 1's, run by run",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(has(r.out, "Configuration 2: bench=" + head + "\n")) << r.out;
  // Each build ran its own runs, taking turns.
  EXPECT_TRUE(has(read_file(work / "log"), "slow\n"));
  EXPECT_TRUE(has(read_file(work / "log"), " -\n"));
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_TRUE(doc["configurations"][0]["bench"].is_null());
  EXPECT_EQ(doc["configurations"][1]["bench"], head);

  std::remove((work / "calls").c_str());
  const run_result again = report(
      {"-n", "5", "--config", "bench=" + head, "--baseline", work / "r.json", "--bench", bench});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(has(again.out, "not in the baseline")) << again.out;
  EXPECT_FALSE(has(again.out, "only in the baseline")) << again.out;

  std::remove((work / "log").c_str());
  const run_result missing =
      report({"-n", "5", "--config", "bench=" + (work / "no-such-bench"), "--bench", bench});
  ASSERT_TRUE(missing.exited);
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_EQ(missing.err, "offscreen-bench-report: cannot run the benchmark " +
                             (work / "no-such-bench") + " of configuration 'bench=" +
                             (work / "no-such-bench") + "': No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
}

// --metric serial: an extra run per round with LP_NUM_THREADS=0, whose
// fastest steady image is the figure gated. A build slower only when
// llvmpipe renders on the calling thread is found by it and by nothing
// else; a baseline made without it is refused, as it would pass anything.
TEST_F(report_program, metric_serial_gates_on_the_extra_single_thread_run) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  const std::string head = work / "head-bench";
  write_file(head,
             "#!/bin/sh\n[ \"$LP_NUM_THREADS\" = 0 ] && export FAKE_TAG=slow\nexec '" + bench +
                 "' \"$@\"\n",
             0755);
  const run_result wall =
      report({"-n", "5", "--config", "bench=" + head, "--fail-if-slower", "1", "--bench", bench});
  EXPECT_EQ(wall.exit_code, 0) << wall.err;
  std::remove((work / "calls").c_str());
  std::remove((work / "log").c_str());
  const run_result r =
      report({"-n", "5", "--metric", "serial", "--config", "bench=" + head, "--fail-if-slower", "1",
              "--json", work / "r.json", "--markdown", work / "r.md", "--html", work / "r.html",
              "--csv", work / "r.csv", "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string page = read_file(work / "r.html");
  EXPECT_TRUE(has(page, "<h2>Compared with configuration 1, run by run</h2>")) << page;
  EXPECT_TRUE(has(page, "--metric serial: ")) << page;
  EXPECT_TRUE(has(page, ">Could see<")) << page;
  EXPECT_TRUE(has(page, "--fail-if-slower 1%: failed: configuration 2")) << page;
  const std::string csv = read_file(work / "r.csv");
  EXPECT_TRUE(has(csv, ",first_use_ns,serial_image_ns,cpu_image_ns,cpu_multithreaded_ns,"
                       "counted_instructions_per_image\r\n"))
      << csv;
  EXPECT_TRUE(has(csv, ",13125001,,,\r\n")) << csv;
  EXPECT_EQ(r.err, "offscreen-bench-report: configuration 2 (bench=" + head +
                       "): the fastest steady-state single-thread image with LP_NUM_THREADS=0 "
                       "is 5.0% slower than configuration 1's, run by run (95% interval 5.0% "
                       "to 5.0%), more than the 1% that --fail-if-slower allows\n");
  // A warm-up run each, then two runs a configuration a round.
  const std::string log = read_file(work / "log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 + 5 * 2 * 2);
  EXPECT_TRUE(has(r.out, "serial image")) << r.out;
  EXPECT_TRUE(has(r.out, "--metric serial: the fastest steady-state single-thread image of an "
                         "extra run per round with LP_NUM_THREADS=0"))
      << r.out;
  EXPECT_TRUE(has(r.out, "it cannot see llvmpipe's threading")) << r.out;
  EXPECT_TRUE(has(read_file(work / "r.md"), "`--metric serial`"));
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["metric"]["name"], "serial");
  EXPECT_TRUE(has(doc["metric"]["cannot_see"].get<std::string>(), "llvmpipe's threading"));
  EXPECT_EQ(doc["interleaved_gate"]["slower_than_allowed"][0]["figure"], "serial_image");
  // 0.20 s over 16 images, 5% slower in configuration 2's serial runs.
  EXPECT_NEAR(doc["configurations"][1]["runs"][0]["serial_image_ns"].get<double>(), 13125001, 2);
  EXPECT_NEAR(doc["configurations"][0]["runs"][0]["serial_image_ns"].get<double>(), 12500001, 2);

  // The export is a baseline that --metric serial can gate on; one made
  // without it is not.
  std::remove((work / "calls").c_str());
  const run_result against =
      report({"-n", "5", "--metric", "serial", "--config", "bench=" + head, "--baseline",
              work / "r.json", "--fail-if-slower", "1", "--bench", bench});
  EXPECT_EQ(against.exit_code, 0) << against.err;
  ASSERT_EQ(report({"-n", "5", "--json", work / "wall.json", "--bench", bench}).exit_code, 0);
  std::remove((work / "log").c_str());
  const run_result refused =
      report({"-n", "5", "--metric", "serial", "--baseline", work / "wall.json", "--fail-if-slower",
              "1", "--bench", bench});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "offscreen-bench-report: cannot use the baseline " + (work / "wall.json") +
                             " with --metric serial: its configuration 1 has no serial figures "
                             "(make it with --metric serial)\n");
  EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
  // A benchmark that writes no --json has no serial figure: against a
  // baseline that has them it would compare nothing and pass.
  std::remove((work / "log").c_str());
  const run_result without_json =
      report({"-n", "5", "--metric", "serial", "--baseline", work / "r.json", "--fail-if-slower",
              "1", "--bench", scripted_bench({"0.20 0.10 nojson"})});
  EXPECT_EQ(without_json.exit_code, 1);
  EXPECT_EQ(without_progress(without_json.err),
            "offscreen-bench-report: cannot run the benchmark " + work / "fake-bench" +
                " with --metric serial: it writes no --json (an earlier build, or a wrapper that "
                "prints its lines)\n");
  EXPECT_EQ(occurrences(read_file(work / "log"), "\n"), 1u) << "the warm-up run alone";
  EXPECT_EQ(report({"--metric", "cycles", "--bench", bench})
                .err.rfind("offscreen-bench-report: invalid metric 'cycles' for --metric (use "
                           "wall, serial, cpu or instructions)",
                           0),
            0u);
}

// --metric cpu against a baseline of the real benchmark: the CPU times in
// every export, and the gate on them; a baseline or a benchmark without
// them (an earlier build's) refused, the baseline before any run.
TEST_F(report_program, metric_cpu_gates_on_the_process_cpu_times) {
  const std::string base = work / "base.json";
  ASSERT_EQ(report({"-n", gate_runs, "--json", base}).exit_code, 0);
  const run_result r = report({"-n", gate_runs, "--metric", "cpu", "--baseline", base,
                               "--fail-if-slower", "900", "--json", work / "r.json", "--markdown",
                               work / "r.md", "--html", work / "r.html", "--csv", work / "r.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string blind = "it cannot see waiting, and it dilutes a serial slowdown by the "
                            "parallelism";
  for (const std::string& shown : {r.out, read_file(work / "r.md"), read_file(work / "r.html")}) {
    EXPECT_TRUE(has(shown, "--metric cpu")) << shown;
    EXPECT_TRUE(has(shown, blind)) << shown;
  }
  EXPECT_TRUE(has(r.out, "  CPU image ")) << r.out;
  EXPECT_TRUE(has(r.out, "  CPU multithr. ")) << r.out;
  EXPECT_TRUE(has(read_file(work / "r.html"), ">CPU time, steady-state image<"));
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["metric"]["name"], "cpu");
  EXPECT_TRUE(has(doc["metric"]["cannot_see"].get<std::string>(), blind));
  const json& match = doc["configurations"][0]["baseline"];
  for (const char* figure : {"cpu_image", "cpu_multithreaded"}) {
    EXPECT_GT(match[figure]["ratio"].get<double>(), 0) << match;
    EXPECT_GT(match[figure]["could_see_percent"].get<double>(), 0) << match;
  }
  for (const json& run : doc["configurations"][0]["runs"]) {
    EXPECT_GT(run["cpu_image_ns"].get<double>(), 0) << run;
    EXPECT_GT(run["cpu_multithreaded_ns"].get<double>(), 0) << run;
  }
  const std::string csv = read_file(work / "r.csv");
  EXPECT_TRUE(has(csv, ",cpu_image_ns,cpu_multithreaded_ns,counted_instructions_per_image\r\n"))
      << csv;
  EXPECT_FALSE(has(csv, ",,\r\n")) << "a measured run without its CPU times\n" << csv;

  // Without CPU times: the stand-in's --json has none, as an earlier
  // build's, and a wrapper writes no --json at all.
  const std::string bench = scripted_bench(gate_plan("0.20 0.10"));
  ASSERT_EQ(report({"-n", gate_runs, "--json", work / "old.json", "--bench", bench}).exit_code, 0);
  std::remove((work / "log").c_str());
  const run_result old_baseline = report({"-n", gate_runs, "--metric", "cpu", "--baseline",
                                          work / "old.json", "--fail-if-slower", "5"});
  EXPECT_EQ(old_baseline.exit_code, 2);
  EXPECT_EQ(old_baseline.err,
            "offscreen-bench-report: cannot use the baseline " + (work / "old.json") +
                " with --metric cpu: its configuration 1 has no CPU times (make it again with "
                "this version's report and benchmark, whose runs record them)\n");
  for (const char* plan : {"0.20 0.10", "0.20 0.10 nojson"}) {
    SCOPED_TRACE(plan);
    std::remove((work / "log").c_str());
    const run_result old_bench =
        report({"-n", gate_runs, "--metric", "cpu", "--bench", scripted_bench({plan})});
    EXPECT_EQ(old_bench.exit_code, 1);
    EXPECT_EQ(
        without_progress(old_bench.err),
        "offscreen-bench-report: cannot run the benchmark " + work / "fake-bench" +
            " with --metric cpu: " +
            (has(plan, "nojson") ? "it writes no --json" : "its --json records no CPU times") +
            " (an earlier build, or a wrapper that prints its lines)\n");
    EXPECT_EQ(occurrences(log(), "\n"), 1u) << "the warm-up run alone\n" << log();
  }
  // CPU times in the warm-up run and not in a later one: that run fails
  // the report, which would otherwise compare nothing and pass.
  const std::string losing = work / "losing-bench";
  write_file(losing,
             "#!/bin/sh\n" + call_counter() + "'" + OFFSCREEN_BENCH +
                 "' \"$@\" || exit $?\n"
                 "[ $n -eq 3 ] || exit 0\n"
                 "json=${1#--json=}\n"
                 "sed 's/\"cpu_/\"no_cpu_/g' \"$json\" > \"$json.new\" && mv \"$json.new\" "
                 "\"$json\"\n",
             0755);
  std::remove((work / "calls").c_str());
  const run_result lost = report({"-n", gate_runs, "--metric", "cpu", "--bench", losing});
  EXPECT_EQ(lost.exit_code, 1);
  EXPECT_EQ(without_progress(lost.err),
            "offscreen-bench-report: run 2 of " + gate_runs +
                ": the benchmark's --json records no CPU times, which --metric cpu gates on\n");
}

// The CPUs of a list as the kernel writes it ("0-2,5").
std::vector<int> cpus_listed(const std::string& list) {
  std::vector<int> cpus;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(at, end - at);
    const std::size_t dash = item.find('-');
    const int low = std::stoi(item.substr(0, dash));
    const int high = dash == std::string::npos ? low : std::stoi(item.substr(dash + 1));
    for (int cpu = low; cpu <= high; ++cpu) cpus.push_back(cpu);
    at = end + 1;
  }
  return cpus;
}

// One serial run of the pairing stand-in, as it logged it.
struct serial_run_seen {
  int ticket = 0;
  std::string side;
  std::vector<int> cpus;
  std::string met;
};

class serial_pairs : public report_program {
 protected:
  // A wrapper of the scripted stand-in whose runs with LP_NUM_THREADS=0
  // take a ticket in the order they arrive (work/t.N, made by mkdir) and,
  // with PAIRED_WAIT=1, wait up to 60 s for the other ticket of their pair
  // (N + 1 for an odd N, N - 1 for an even one), then log "N SIDE CPUS
  // met|alone" in work/serial, CPUS being those the kernel lets it run on.
  // SIDE three's runs are 5% slower, and with SLOW_EVEN_PAIRS=1 so are side
  // one's in the even pairs; with SLOW_HALF_FROM=CPU, every run on the half
  // whose first CPU that is.
  std::string pairing_bench() {
    const std::string bench = scripted_bench({"0.20 0.10"});
    const std::string path = work / "pairing-bench";
    write_file(path,
               "#!/bin/sh\n"
               "dir='" +
                   work.path() +
                   "'\n"
                   "if [ \"$LP_NUM_THREADS\" = 0 ]; then\n"
                   "  n=1; while ! mkdir \"$dir/t.$n\" 2>/dev/null; do n=$((n+1)); done\n"
                   "  other=$(( n % 2 ? n + 1 : n - 1 )); met=alone; i=0\n"
                   "  while [ \"${PAIRED_WAIT:-}\" = 1 ] && [ $i -lt 1200 ]; do\n"
                   "    [ -d \"$dir/t.$other\" ] && { met=met; break; }; sleep 0.05; i=$((i+1))\n"
                   "  done\n"
                   "  side=${SIDE:-one}\n"
                   "  echo \"$n $side $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "
                   "/proc/self/status) $met\" >> \"$dir/serial\"\n"
                   "  [ \"$side\" = three ] && export FAKE_TAG=slow\n"
                   "  [ \"$side\" = one ] && [ \"${SLOW_EVEN_PAIRS:-}\" = 1 ] && "
                   "[ $(( (n + 1) / 2 % 2 )) = 0 ] && export FAKE_TAG=slow\n"
                   "  cpus=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)\n"
                   "  [ \"${cpus%%[-,]*}\" = \"${SLOW_HALF_FROM:-}\" ] && export FAKE_TAG=slow\n"
                   "fi\n"
                   "exec '" +
                   bench + "' \"$@\"\n",
               0755);
    return path;
  }

  // The arguments of a run-by-run serial report of 5 rounds, gated at 1%,
  // into work/r.json, r.md and r.html, of configuration 1 and one
  // configuration a SIDE of others, the stand-in's log and tickets of an
  // earlier report removed.
  std::vector<std::string> fresh_serial_report(const std::vector<std::string>& others) {
    std::filesystem::remove(work / "serial");
    for (int t = 1; t <= 20; ++t) std::filesystem::remove(work / ("t." + std::to_string(t)));
    std::vector<std::string> args;
    for (const std::string& side : others) args.insert(args.end(), {"--env", "SIDE=" + side});
    args.insert(args.end(), {"-n", "5", "--metric", "serial", "--fail-if-slower", "1", "--json",
                             work / "r.json", "--markdown", work / "r.md", "--html",
                             work / "r.html", "--bench", pairing_bench()});
    return args;
  }

  // The report run on the given CPUs alone, with settings on top.
  run_result pinned_report(const std::vector<std::string>& args, const std::vector<int>& cpus,
                           const std::vector<std::pair<std::string, std::string>>& set = {}) {
    run_request request;
    request.program = OFFSCREEN_BENCH_REPORT;
    request.argv = {"offscreen-bench-report"};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.set = {{"TMPDIR", tmp.path()}};
    request.set.insert(request.set.end(), set.begin(), set.end());
    request.unset = {"FAKE_TAG", "LD_PRELOAD", "GALLIUM_DRIVER", "SIDE"};
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu : cpus) CPU_SET(cpu, &mask);
    request.in_child = [mask] {
      if (sched_setaffinity(0, sizeof mask, &mask) != 0) _exit(126);
    };
    return run_program(request);
  }

  // The serial runs the stand-in logged, in the order of their tickets.
  std::vector<serial_run_seen> serial_runs() {
    std::vector<serial_run_seen> seen;
    std::istringstream in(read_file(work / "serial"));
    serial_run_seen r;
    std::string list;
    while (in >> r.ticket >> r.side >> list >> r.met) {
      r.cpus = cpus_listed(list);
      seen.push_back(r);
    }
    std::sort(seen.begin(), seen.end(), [](const serial_run_seen& a, const serial_run_seen& b) {
      return a.ticket < b.ticket;
    });
    return seen;
  }
};

// Run by run, each round's serial runs of configuration 1 and each other
// configuration in turn run at the same moment, pinned to the two halves
// of the report's CPUs (the first floor(n/2) and the rest), configuration
// 1's half swapped every round; each partner is compared with
// configuration 1's run of its own pair.
TEST_F(serial_pairs, run_at_the_same_moment_on_halves_that_swap) {
  const std::vector<int> allowed = allowed_cpus();
  if (allowed.size() < 2) GTEST_SKIP() << "needs two CPUs, has " << allowed.size();
  const std::size_t n = std::min<std::size_t>(3, allowed.size());
  const std::vector<int> cpus(allowed.begin(), allowed.begin() + static_cast<std::ptrdiff_t>(n));
  const std::vector<int> halves[2] = {
      {cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(n / 2)},
      {cpus.begin() + static_cast<std::ptrdiff_t>(n / 2), cpus.end()}};
  struct pairs_case {
    std::vector<std::string> others;  // the sides after configuration 1
  };
  const pairs_case cases[] = {{{"two"}}, {{"two", "three"}}};
  for (const pairs_case& c : cases) {
    const std::vector<std::string> args = fresh_serial_report(c.others);
    const run_result r = pinned_report(
        args, cpus, {{"PAIRED_WAIT", "1"}, {"SLOW_EVEN_PAIRS", c.others.size() > 1 ? "1" : "0"}});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<serial_run_seen> seen = serial_runs();
    ASSERT_EQ(seen.size(), 5 * 2 * c.others.size()) << read_file(work / "serial");
    for (std::size_t p = 0; p < seen.size() / 2; ++p) {
      const serial_run_seen& a = seen[2 * p];
      const serial_run_seen& b = seen[2 * p + 1];
      const serial_run_seen& first = a.side == "one" ? a : b;
      const serial_run_seen& other = a.side == "one" ? b : a;
      const std::size_t round = p / c.others.size();  // from 0
      SCOPED_TRACE("pair " + std::to_string(p + 1));
      EXPECT_EQ(a.met, "met");
      EXPECT_EQ(b.met, "met");
      EXPECT_EQ(first.side, "one");
      EXPECT_EQ(other.side, c.others[p % c.others.size()]);
      EXPECT_EQ(first.cpus, halves[round % 2]);
      EXPECT_EQ(other.cpus, halves[1 - round % 2]);
    }
    const std::string said =
        "the serial runs of configuration 1 with " +
        std::string(c.others.size() > 1 ? "each other configuration in turn" : "configuration 2") +
        " were concurrent, on CPUs ";
    EXPECT_TRUE(has(r.out, said)) << r.out;
    EXPECT_TRUE(has(r.out, "the sides swapped each round")) << r.out;
    EXPECT_TRUE(has(read_file(work / "r.md"), "T" + said.substr(1)));
    EXPECT_TRUE(has(read_file(work / "r.html"), said));
    const json doc = json::parse(read_file(work / "r.json"));
    const json& placed = doc["metric"]["serial_runs"];
    EXPECT_EQ(placed["concurrent"], true);
    EXPECT_EQ(placed["cpus_first_half"].get<std::vector<int>>(), halves[0]);
    EXPECT_EQ(placed["cpus_second_half"].get<std::vector<int>>(), halves[1]);
    // Side three is 5% slower, and so is configuration 1 beside it: the
    // same, pair by pair. Configuration 1 keeps its figure beside
    // configuration 2.
    for (std::size_t k = 1; k <= c.others.size(); ++k)
      EXPECT_NEAR(
          doc["configurations"][k]["figures_in_ns_vs_first"]["serial_image"]["ratio"].get<double>(),
          1.0, 1e-6)
          << k;
    EXPECT_NEAR(doc["configurations"][0]["runs"][1]["serial_image_ns"].get<double>(), 12500001, 2);
  }
}

// Concurrent pairs are compared two rounds at a time, one with
// configuration 1 on each half: a half 5% slower than the other, whoever
// runs on it, leaves each unit's ratio exact (configuration 3's side is 5%
// slower on the fast half alone, as the stand-in slows a run once: its
// units are sqrt(1.05)), where round by round it would alternate and
// widen the interval; the fifth round, whose partner never ran, is left
// out, and every output says so. With more than two configurations the
// same holds for each pair.
TEST_F(serial_pairs, compare_two_rounds_at_a_time_so_a_slower_half_cancels) {
  const std::vector<int> allowed = allowed_cpus();
  if (allowed.size() < 2) GTEST_SKIP() << "needs two CPUs, has " << allowed.size();
  const std::vector<int> cpus(allowed.begin(), allowed.begin() + 2);
  struct unit_case {
    std::vector<std::string> others;
    std::vector<double> ratios;  // of configurations 2, 3, ... to 1
  };
  const unit_case cases[] = {{{"two"}, {1.0}}, {{"two", "three"}, {1.0, std::sqrt(1.05)}}};
  for (const unit_case& c : cases) {
    SCOPED_TRACE(c.others.size() + 1);
    const std::vector<std::string> args = fresh_serial_report(c.others);
    const run_result r = pinned_report(
        args, cpus, {{"PAIRED_WAIT", "1"}, {"SLOW_HALF_FROM", std::to_string(cpus[0])}});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.others.size() > 1 ? 1 : 0) << r.err;
    const json doc = json::parse(read_file(work / "r.json"));
    for (std::size_t k = 1; k <= c.others.size(); ++k) {
      const json& m = doc["configurations"][k]["figures_in_ns_vs_first"]["serial_image"];
      SCOPED_TRACE(m.dump());
      // The JSON's five significant figures: round by round the interval
      // would reach some 7% either side.
      EXPECT_NEAR(m["ratio"].get<double>(), c.ratios[k - 1], 1e-4);
      EXPECT_EQ(m["interval"][0], m["ratio"]);
      EXPECT_EQ(m["interval"][1], m["ratio"]);
      EXPECT_EQ(m["runs"], 5);
      EXPECT_EQ(m["rounds_per_unit"], 2);
      EXPECT_EQ(m["units"], 2);
      // The wall figures of the same rounds stay round by round.
      EXPECT_EQ(
          doc["configurations"][k]["figures_in_ns_vs_first"]["steady_image"]["rounds_per_unit"], 1);
    }
    const json& placed = doc["metric"]["serial_runs"];
    EXPECT_EQ(placed["rounds_per_unit"], 2);
    EXPECT_EQ(placed["rounds_left_out"], 1);
    const std::string said =
        "compared two rounds at a time: a unit is two rounds, one with each configuration on "
        "each half (2 units of rounds 1 to 4; round 5, whose partner did not run before the "
        "end, is left out)";
    EXPECT_TRUE(has(r.out, said)) << r.out;
    EXPECT_TRUE(has(read_file(work / "r.md"), said));
    EXPECT_TRUE(has(read_file(work / "r.html"), said));
    EXPECT_TRUE(has(placed["text"].get<std::string>(), said));
  }
}

// On one CPU the pairs cannot be concurrent: their runs take turns, and
// every output says so; against a baseline there is no pair at all.
TEST_F(serial_pairs, take_turns_on_a_single_cpu_and_say_so) {
  const int cpu = allowed_cpus().back();
  const std::string bench = pairing_bench();
  const run_result r =
      pinned_report({"-n", "5", "--metric", "serial", "--env", "SIDE=two", "--fail-if-slower", "1",
                     "--json", work / "r.json", "--bench", bench},
                    {cpu});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<serial_run_seen> seen = serial_runs();
  ASSERT_EQ(seen.size(), 10u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].cpus, std::vector<int>{cpu}) << i;
    // Configuration 1 first in odd rounds, second in even ones.
    EXPECT_EQ(seen[i].side, (i / 2 % 2 == 0) == (i % 2 == 0) ? "one" : "two") << i;
  }
  const std::string said = "the serial runs could not be concurrent: it may run on one CPU alone "
                           "(CPU " +
                           std::to_string(cpu) +
                           "), so configuration 1 with "
                           "configuration 2 ran one after the other";
  EXPECT_TRUE(has(r.out, said)) << r.out;
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["metric"]["serial_runs"]["concurrent"], false);
  EXPECT_TRUE(doc["metric"]["serial_runs"]["cpus_first_half"].is_null());
  // Runs in turn have no halves to cancel: each round is a unit.
  EXPECT_EQ(doc["metric"]["serial_runs"]["rounds_per_unit"], 1);
  EXPECT_EQ(doc["configurations"][1]["figures_in_ns_vs_first"]["serial_image"]["units"], 5);

  const run_result against =
      pinned_report({"-n", "5", "--metric", "serial", "--env", "SIDE=two", "--baseline",
                     work / "r.json", "--json", work / "b.json", "--bench", bench},
                    allowed_cpus());
  EXPECT_EQ(against.exit_code, 0) << against.err;
  EXPECT_FALSE(has(against.out, "the serial runs")) << against.out;
  EXPECT_TRUE(json::parse(read_file(work / "b.json"))["metric"]["serial_runs"].is_null());
}

// --metric instructions under a stand-in for valgrind that writes the
// dumps callgrind would (one per image, "summary: COUNT" in each header),
// COUNT being FAKE_COUNT or 1000000 on the steady images and 5000 more on
// each context's first, copies work/image.ppm to the images named last,
// and logs what it was given and where it ran, as many dumps as its
// --cycles asks for (4 without). work/valgrind-plan's word breaks it:
// short (one dump fewer), extra (one more), nosummary, fail; or slows it:
// slow (a pause of counted_pause_seconds after its second dump).
class counted_report : public report_program {
 protected:
  // Longer than the console's interval between two lines off a terminal.
  static constexpr int counted_pause_seconds = 8;

  std::string fake_valgrind() {
    const std::string bin = work / "valgrind-bin";
    std::filesystem::create_directories(bin);
    write_file(
        bin + "/valgrind",
        "#!/bin/sh\ndir='" + work.path() +
            "'\n"
            "out=\ncycles=4\nfor a; do case \"$a\" in --callgrind-out-file=*) out=${a#*=} ;;"
            " --cycles=*) cycles=${a#*=} ;; esac; done\n"
            "{ pwd; printf '%s\\n' \"$@\"; env | sort; } > \"$dir/counted-${FAKE_COUNT:-1}\"\n"
            "plan=$(cat \"$dir/valgrind-plan\" 2>/dev/null)\n"
            "[ \"$plan\" = fail ] && { echo 'valgrind: bad option' >&2; exit 1; }\n"
            "last=$((cycles * 4)); [ \"$plan\" = short ] && last=$((last - 1))\n"
            "[ \"$plan\" = extra ] && last=$((last + 1))\n"
            "count=${FAKE_COUNT:-1000000}\n"
            "i=1\n"
            "while [ $i -le $last ]; do\n"
            "  n=$count; [ $i -le 4 ] && n=$((count + 5000))\n"
            "  key=summary; [ \"$plan\" = nosummary ] && key=totals\n"
            "  printf '# callgrind format\\nversion: 1\\nevents: Ir\\n%s: %s\\n\\n' $key $n"
            " > \"$out.$i\"\n"
            "  [ \"$plan\" = slow ] && [ $i = 2 ] && sleep " +
            std::to_string(counted_pause_seconds) +
            "\n"
            "  i=$((i + 1))\n"
            "done\n"
            "for a; do :; done\n"
            "for f in slot0.ppm slot1.ppm slot2.ppm slot3.ppm; do cp \"$dir/image.ppm\" $f; done\n",
        0755);
    return bin;
  }

  // The report with PATH=PATH: the stand-in's directory first, or none.
  run_result counted(const std::vector<std::string>& args, const std::string& path,
                     std::vector<std::pair<std::string, std::string>> set = {}) {
    run_request request;
    request.program = OFFSCREEN_BENCH_REPORT;
    request.argv = {"offscreen-bench-report"};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.set = {{"TMPDIR", tmp.path()}, {"PATH", path}};
    request.set.insert(request.set.end(), set.begin(), set.end());
    request.unset = {"FAKE_TAG", "LD_PRELOAD", "GALLIUM_DRIVER", "MESA_DEBUG"};
    return run_program(request);
  }
};

// One counted run a configuration decides: the count per steady image is
// the mean of the images after each context's first, the gate fails on
// 1% more than configuration 1's at 0.5%, every output names it, the
// counted run sees a fixed command line and environment, nothing of the
// report's own, and its export is a baseline that passes the same counts.
TEST_F(counted_report, one_counted_run_a_configuration_decides_the_gate) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  const std::string path = fake_valgrind() + ":/usr/bin:/bin";
  const run_result r =
      counted({"-n", "1", "--metric", "instructions", "--config", "FAKE_COUNT=1010000",
               "--fail-if-slower", "0.5", "--json", work / "r.json", "--markdown", work / "r.md",
               "--html", work / "r.html", "--csv", work / "r.csv", "--bench", bench},
              path);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "offscreen-bench-report: configuration 2 (FAKE_COUNT=1010000): the count of "
                   "instructions per steady-state single-thread image is +1.00000% against "
                   "configuration 1's (counted, exact: no interval), more than the 0.5% that "
                   "--fail-if-slower allows\n");
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["metric"]["name"], "instructions");
  const json& first = doc["configurations"][0]["counted_instructions"];
  EXPECT_EQ(first["per_steady_image"], 1000000);
  EXPECT_EQ(first["images"].size(), 8u);
  EXPECT_EQ(first["images"][3], 1005000);
  EXPECT_EQ(
      first["environment"],
      json::array({"PATH=/usr/bin:/bin", "MESA_SHADER_CACHE_DISABLE=true", "LP_NUM_THREADS=0"}));
  EXPECT_EQ(doc["configurations"][1]["counted_instructions"]["environment"],
            json::array({"PATH=/usr/bin:/bin", "FAKE_COUNT=1010000",
                         "MESA_SHADER_CACHE_DISABLE=true", "LP_NUM_THREADS=0"}));
  const json& command = first["command"];
  ASSERT_GE(command.size(), 6u);
  EXPECT_EQ(command[0], bench);
  EXPECT_EQ(command[1], "--single-thread-only");
  EXPECT_EQ(command[2], "--cycles=2");
  EXPECT_EQ(json(std::vector<json>(command.end() - 4, command.end())),
            json::array({"slot0.ppm", "slot1.ppm", "slot2.ppm", "slot3.ppm"}));
  const json& against = doc["configurations"][1]["counted_instructions_vs_first"];
  EXPECT_EQ(against["interval"], "counted, exact: no interval");
  EXPECT_EQ(against["could_see"], "any change above 0");
  EXPECT_FALSE(against["same_run"]);
  EXPECT_EQ(doc["interleaved_gate"]["slower_than_allowed"][0]["figure"], "counted_instructions");
  // What the stand-in saw: the arguments the report gave, none of the
  // report's environment (its TMPDIR), its private directory to run in.
  const std::string seen = read_file(work / "counted-1010000");
  EXPECT_EQ(seen.rfind(tmp.path() + "/", 0), 0u) << seen;
  EXPECT_TRUE(has(seen, "\n--toggle-collect=offscreen_bench_render_image\n")) << seen;
  EXPECT_TRUE(has(seen, "\n--dump-after=offscreen_bench_render_image\n")) << seen;
  EXPECT_FALSE(has(seen, "TMPDIR=")) << seen;
  for (const std::string& text :
       {r.out, read_file(work / "r.md"), read_file(work / "r.html"), doc["metric"].dump()}) {
    EXPECT_TRUE(has(text, "counted, exact: no interval")) << text;
    EXPECT_TRUE(has(text, "memory, cache or timing effects")) << text;
  }
  for (const std::string& text : {r.out, read_file(work / "r.md"), read_file(work / "r.html")})
    EXPECT_TRUE(has(text, "any change above 0")) << text;
  const std::string csv = read_file(work / "r.csv");
  EXPECT_TRUE(has(csv, ",serial_image_ns,cpu_image_ns,cpu_multithreaded_ns,"
                       "counted_instructions_per_image\r\n"))
      << csv;
  EXPECT_TRUE(has(csv, "\r\nFAKE_COUNT=1010000,counted,,,,,,,,,,,1010000.0\r\n")) << csv;

  // The export as a baseline: the same counts pass; a report that
  // inherits another of Mesa's variables counts in another environment,
  // and says so.
  const run_result same =
      counted({"-n", "1", "--metric", "instructions", "--config", "FAKE_COUNT=1010000",
               "--baseline", work / "r.json", "--fail-if-slower", "0.5", "--bench", bench},
              path);
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(has(same.out, " 0.00000% (1000000.0 against 1000000.0 a steady image)")) << same.out;
  EXPECT_FALSE(has(same.out, "its counted run had another")) << same.out;
  const run_result other = counted({"-n", "1", "--metric", "instructions", "--baseline",
                                    work / "r.json", "--fail-if-slower", "0.5", "--bench", bench},
                                   path, {{"MESA_DEBUG", "silent"}});
  EXPECT_EQ(other.exit_code, 0) << other.err;
  EXPECT_TRUE(has(other.out, "Warning: configuration 1 (unchanged environment): its counted run "
                             "had another command line, environment or working directory "
                             "length than the baseline's"))
      << other.out;
}

// Refused before any run: --metric instructions without valgrind in PATH,
// a baseline without counts, and a sequential report, which one counted
// run cannot shorten.
TEST_F(counted_report, refusals_come_before_any_run) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  ASSERT_EQ(counted({"-n", "1", "--json", work / "wall.json", "--bench", bench}, "/usr/bin:/bin")
                .exit_code,
            0);
  const std::string with = fake_valgrind() + ":/usr/bin:/bin";
  const std::string without = (work / "valgrind-bin-none") + ":/nonexistent";
  std::filesystem::create_directories(work / "valgrind-bin-none");
  struct refusal {
    std::vector<std::string> args;
    std::string path, err;
  };
  const std::vector<refusal> cases = {
      {{"--metric", "instructions"},
       without,
       "offscreen-bench-report: cannot count instructions: valgrind is not in PATH (install "
       "Debian's package valgrind, or use another --metric)\n"},
      {{"--metric", "instructions", "--baseline", work / "wall.json", "--fail-if-slower", "1"},
       with,
       "offscreen-bench-report: cannot use the baseline " + (work / "wall.json") +
           " with --metric instructions: its configuration 1 has no counted instructions (make "
           "it with --metric instructions)\n"},
  };
  for (const refusal& c : cases) {
    std::remove((work / "log").c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--bench", bench});
    const run_result r = counted(args, c.path);
    EXPECT_EQ(r.exit_code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started: " << c.err;
  }
  const run_result sequential =
      counted({"--metric", "instructions", "--max-time", "60", "--baseline", work / "wall.json",
               "--fail-if-slower", "1", "--bench", bench},
              with);
  EXPECT_EQ(sequential.exit_code, 2);
  EXPECT_TRUE(has(sequential.err, "--metric instructions decides on one counted run"))
      << sequential.err;
}

// A counted run that leaves no usable count fails the report, saying why.
TEST_F(counted_report, a_counted_run_without_every_image_counted_fails) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  const std::string path = fake_valgrind() + ":/usr/bin:/bin";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"short", "/callgrind.out.8: No such file or directory"},
      {"extra", "more images were counted than the 8 asked for"},
      {"nosummary", "/callgrind.out.1: not a callgrind dump with a count"},
      {"fail", "the counted run: valgrind exited with status 1; its standard error:\n"
               "    valgrind: bad option\n"},
  };
  for (const auto& [plan, said] : cases) {
    write_file(work / "valgrind-plan", plan + "\n");
    const run_result r = counted(
        {"-n", "1", "--metric", "instructions", "--json", work / "r.json", "--bench", bench}, path);
    EXPECT_EQ(r.exit_code, 1) << plan << ": " << r.err;
    EXPECT_TRUE(has(r.err, said)) << plan << ": " << r.err;
  }
}

// A baseline of an earlier version, which counted four cycles (16 images,
// no --cycles on the counted command line, its digest of that command),
// is compared as it is: the same count a steady image passes, and every
// output warns that its counted run had another command line.
TEST_F(counted_report, a_baseline_counted_with_four_cycles_is_compared_and_warned_about) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  const std::string path = fake_valgrind() + ":/usr/bin:/bin";
  ASSERT_EQ(counted({"-n", "1", "--metric", "instructions", "--json", work / "new.json", "--bench",
                     bench},
                    path)
                .exit_code,
            0);
  json doc = json::parse(read_file(work / "new.json"));
  json& counts = doc["configurations"][0]["counted_instructions"];
  report::counted_figures earlier;
  for (const json& a : counts["command"])
    if (a != "--cycles=2") earlier.command.push_back(a);
  ASSERT_EQ(earlier.command.size() + 1, counts["command"].size()) << counts["command"];
  for (const json& e : counts["environment"]) earlier.environment.push_back(e);
  earlier.directory_length = counts["directory_length"];
  counts["command"] = earlier.command;
  counts["images"] = json::array();
  for (int i = 0; i < 16; ++i) counts["images"].push_back(i < 4 ? 1005000 : 1000000);
  counts["digest"] = report::counted_digest(earlier);
  write_file(work / "earlier.json", doc.dump());

  const run_result r =
      counted({"-n", "1", "--metric", "instructions", "--baseline", work / "earlier.json",
               "--fail-if-slower", "0.5", "--json", work / "r.json", "--bench", bench},
              path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, " 0.00000% (1000000.0 against 1000000.0 a steady image)")) << r.out;
  EXPECT_TRUE(has(r.out, "Warning: configuration 1 (unchanged environment): its counted run "
                         "had another command line, environment or working directory "
                         "length than the baseline's"))
      << r.out;
  EXPECT_FALSE(json::parse(read_file(
      work / "r.json"))["configurations"][0]["baseline"]["counted_instructions"]["same_run"]);
}

// Off a terminal, the counted run's lines say how many images it has
// counted and no time left, which its pace cannot tell; the timed runs'
// lines after it tell the time left from their own pace, the counted
// run's seconds left out. Each line is held to its own "s in", whatever
// the machine's speed.
TEST_F(counted_report, the_progress_lines_tell_the_counted_run_apart) {
  constexpr int runs = 7;  // a second each, after the counted run
  const std::string bench = scripted_bench({"0.20 0.10 slow"});
  write_file(work / "valgrind-plan", "slow\n");
  const run_result r =
      counted({"-n", std::to_string(runs), "--metric", "instructions", "--bench", bench},
              fake_valgrind() + ":/usr/bin:/bin");
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  static const std::regex counting(
      "offscreen-bench-report: progress: counting instructions under valgrind: ([0-9]) of 8 "
      "images counted; [0-9]+ s in\n");
  EXPECT_TRUE(std::regex_search(r.err, counting)) << r.err;
  static const std::regex timed("offscreen-bench-report: progress: run ([0-9]+) of " +
                                std::to_string(runs) + "; ([0-9]+) s in, about ([0-9]+) s left\n");
  std::size_t lines = 0;
  for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), timed);
       it != std::sregex_iterator(); ++it) {
    // Run j starts with j of runs + 1 done (the warm-up first): the time
    // left at the pace of what is not the counted run, at least the pause.
    const double done = std::stod((*it)[1]) / (runs + 1);
    const double in = std::stod((*it)[2]), left = std::stod((*it)[3]);
    EXPECT_LE(left, (in - counted_pause_seconds) * (1 - done) / done + 1) << it->str();
    ++lines;
  }
  EXPECT_GE(lines, 1u) << r.err;
}

// A gate finer than its runs can see: every comparison says the smallest
// slowdown its interval could show, and a pass from a gate that asks for
// less says so on stderr.
TEST_F(report_program, a_gate_finer_than_its_runs_can_see_warns) {
  std::vector<std::string> plan;
  for (int i = 0; i < 12; ++i) plan.push_back(i % 3 ? "0.20 0.10" : "0.24 0.12");
  const run_result r =
      report({"-n", "5", "--env", "FAKE_TAG=same", "--fail-if-slower", "1", "--json",
              work / "r.json", "--markdown", work / "r.md", "--bench", scripted_bench(plan)});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "offscreen-bench-report: warning: the steady-state single-thread image "
                         "of configuration 2 could see "))
      << r.err;
  EXPECT_TRUE(has(r.err, " or more at the noise measured, more than the 1% that "
                         "--fail-if-slower asks for"))
      << r.err;
  EXPECT_TRUE(has(r.out, "could see\n")) << r.out;
  EXPECT_TRUE(has(r.out, "% or more\n")) << r.out;
  EXPECT_TRUE(has(read_file(work / "r.md"), "| Could see |"));
  const json doc = json::parse(read_file(work / "r.json"));
  const double visible =
      doc["configurations"][1]["figures_in_ns_vs_first"]["steady_image"]["could_see_percent"];
  EXPECT_GT(visible, 1);
  // The smallest slowdown shown as slower is where the interval's lower end
  // would reach 1: its upper end over its ratio, less 1.
  const auto& steady = doc["configurations"][1]["figures_in_ns_vs_first"]["steady_image"];
  EXPECT_NEAR(visible,
              100 * (steady["interval"][1].get<double>() / steady["ratio"].get<double>() - 1),
              0.01 * visible);
}

// The sequential gate against a stand-in whose figures never vary: at the
// one look of a 10 s budget every interval is a point, and the verdict is
// certain either way.
class sequential_gate : public report_program {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        report({"-n", "10", "--json", base, "--bench", scripted_bench({"0.20 0.10"})}).exit_code,
        0);
    std::remove((work / "calls").c_str());
  }
  run_result gated(const std::vector<std::string>& plan) {
    return report({"--max-time", "10", "--baseline", base, "--fail-if-slower", "1", "--json",
                   work / "r.json", "--bench", scripted_bench(plan)});
  }
  const std::string base = work / "base.json";
};

TEST_F(sequential_gate, a_slower_run_fails_at_its_first_look_naming_the_figure) {
  const run_result r = gated({"0.21 0.10"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(without_progress(r.err).rfind(
                "offscreen-bench-report: configuration 1 (unchanged environment): the "
                "steady-state single-thread image is 5.0% slower than in the baseline",
                0),
            0u)
      << r.err;
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["format_version"], 3);
  EXPECT_EQ(doc["sequential"]["end"], "slower");
  EXPECT_EQ(doc["sequential"]["looks"], 1);
  EXPECT_EQ(doc["baseline"]["slower_than_allowed"][0]["figure"], "steady_image");
  EXPECT_GE(doc["configurations"][0]["runs"].size(), 10u);
  EXPECT_TRUE(has(read_file(work / "r.json"), "\"steady_image_ns\": "));
}

TEST_F(sequential_gate, an_unchanged_run_passes_once_it_is_certain) {
  const run_result r = gated({"0.20 0.10"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_progress(r.err), "");
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["sequential"]["end"], "not_slower");
  EXPECT_TRUE(has(r.out, "not slower than --fail-if-slower allows")) << r.out;
}

// Runs that vary by 10% leave a 1% gate undecided at the end of the
// budget: the report passes, and says so on stderr and in the exports. Its
// one look is the last, at the budget; when the rule takes it is held on
// fixed times in analysis_test.cpp, since a round on a loaded machine may
// take longer than every one before it.
TEST_F(sequential_gate, a_budget_that_ends_undecided_passes_and_says_so) {
  std::vector<std::string> plan;
  for (int i = 0; i < 40; ++i) plan.push_back(i % 2 ? "0.22 0.11" : "0.20 0.10");
  ASSERT_EQ(report({"-n", "10", "--json", base, "--bench", scripted_bench(plan)}).exit_code, 0);
  std::remove((work / "calls").c_str());
  const run_result r = gated(plan);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_progress(r.err).rfind(
                "offscreen-bench-report: no verdict within the budget of 10 s: ", 0),
            0u)
      << r.err;
  EXPECT_TRUE(has(r.out, "Warning: the budget of 10 s ended before the answer was clear")) << r.out;
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["sequential"]["end"], "budget");
  EXPECT_EQ(doc["configurations"][0]["warnings"].back()["kind"], "undecided_at_budget");
  EXPECT_EQ(doc["sequential"]["looks"], 1);
}

// --precision without a gate, short of its precision at the end of the
// budget: the report passes, and says so on stderr and in the text, in words
// of the precision asked for, never of a gate that was not asked for. The
// runs vary by some 8% at random, so that ±0.05% would take some 100,000 of
// them: out of reach of a 10 s budget on any machine.
TEST_F(report_program, a_precision_that_the_budget_does_not_reach_is_said_on_stderr) {
  std::vector<std::string> plan;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> hundredths(18, 24);
  for (int i = 0; i < 4000; ++i)
    plan.push_back("0." + std::to_string(hundredths(random)) + " 0.10");
  const run_result r = report({"--max-time", "10", "--precision", "0.05", "--json", work / "r.json",
                               "--bench", scripted_bench(plan)});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string err = without_progress(r.err);
  EXPECT_EQ(err.rfind("offscreen-bench-report: the budget of 10 s ended before every compared "
                      "interval was within ±0.05% (--precision); the widest: ",
                      0),
            0u)
      << r.err;
  EXPECT_EQ(occurrences(err, "\n"), 1u) << r.err;
  EXPECT_TRUE(has(r.out, "Warning: the budget of 10 s ended before every compared interval was "
                         "within ±0.05% (--precision): the intervals shown are those of the "
                         "last look\n"))
      << r.out;
  EXPECT_FALSE(has(r.out + r.err, "gate")) << r.out << r.err;
  const json doc = json::parse(read_file(work / "r.json"));
  EXPECT_EQ(doc["sequential"]["end"], "budget");
  EXPECT_EQ(doc["configurations"][0]["warnings"].back()["kind"], "undecided_at_budget");
}

// Five runs against a fresh baseline of five, the runs spanning 0.14 to
// 0.26 s as a busy machine's do, one after the other slower as a machine's
// drift makes them: a threefold slowdown of the single-thread phase fails a
// 20% gate, and the same runs unchanged pass it. Five runs in a row that
// rise look correlated, and an interval that believed that correlation
// (0.31 to 29 times) let the threefold slowdown through.
TEST_F(report_program, a_threefold_slowdown_at_five_runs_fails_a_twenty_percent_gate) {
  const std::vector<double> singles = {0.14, 0.16, 0.19, 0.22, 0.26};
  auto plan = [&](double factor) {
    std::vector<std::string> lines = {"0.20 0.10"};  // the warm-up run
    for (double s : singles) {
      char line[32];
      std::snprintf(line, sizeof line, "%.2f 0.10", s * factor);
      lines.push_back(line);
    }
    return lines;
  };
  const std::string base = work / "base.json";
  ASSERT_EQ(report({"-n", "5", "--json", base, "--bench", scripted_bench(plan(1))}).exit_code, 0);
  const struct {
    double factor;
    int status;
    std::string err;  // its start
  } cases[] = {
      {3, 1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the steady-state "
       "single-thread image is 200.0% slower than in the baseline"},
      {1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    std::remove((work / "calls").c_str());
    const run_result r = report({"-n", "5", "--baseline", base, "--fail-if-slower", "20", "--json",
                                 work / "r.json", "--bench", scripted_bench(plan(c.factor))});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // The drift these runs show by themselves, which the interval against
    // the baseline cannot hold: (0.22·0.26)^½ / (0.14·0.16)^½ - 1.
    EXPECT_TRUE(has(r.out, "within this report alone the runs' first and second halves differ "
                           "by 59.8%"))
        << r.out;
    const json note = json::parse(read_file(work / "r.json"))["configurations"][0]["notes"].back();
    EXPECT_EQ(note["kind"], "baseline_drift_not_in_interval");
    EXPECT_NEAR(note["drift_within_report_percent"].get<double>(), 59.8, 0.05);
  }
}

}  // namespace
