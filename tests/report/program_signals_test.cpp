// offscreen-bench-report stopped from outside or by its limits: an
// interrupt, SIGKILL, a signal ignored from the start, a run past its time
// limit and one that leaves a process behind; what each leaves of its
// runs, its directory and its exports.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"
#include "program_fixture.h"
#include "text.h"

namespace {

using namespace report_program_test;

// Stopped while a run is under way, it stops that run, including what the
// benchmark started, removes its files and ends by the same signal.
TEST_F(report_program, an_interrupt_stops_the_run_and_cleans_up) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10 sleep"});
  const pid_t pid = start_report("", {"-n", "2", "--json", work / "r.json", "--bench", bench});
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(wait_for_line(work / "sleeper").empty()) << "the stand-in never started its sleep";
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // The stand-in's sleep lasts 60 s: a report still waiting after 30 s has
  // left it running and waits for it.
  const int status = wait_for_end(pid, 30);
  ASSERT_NE(status, -1) << "the report kept waiting for the stand-in's child";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(read_file(work / "stderr"), "offscreen-bench-report: interrupted\n");
  EXPECT_TRUE(tmp.entries().empty());
  expect_no_export("r.json");
  EXPECT_FALSE(sleeper_runs());
}

struct stopped_case {
  const char* what;
  int signal;
  const char* state;     // the exports' progress
  const char* sentence;  // that heads the Markdown, the HTML page and its chart
  bool text;             // whether standard output shows the report
};

// A long report stopped in its third round keeps what its first two
// measured: the exports to regular files are replaced after each round,
// marked as unfinished, and once more, marked as interrupted, on a stop
// signal, which also prints the text. An export through the caller's
// descriptor (here the SVG, to standard output) is written by a finished
// report only.
// Killed outright, it leaves those of the last round it finished.
TEST_F(report_program, a_stopped_long_report_leaves_the_exports_of_its_finished_rounds) {
  const stopped_case cases[] = {
      {"SIGINT", SIGINT, "interrupted",
       "Interrupted after 2 of 10 rounds: the figures are those of the rounds that finished.",
       true},
      {"SIGKILL", SIGKILL, "running",
       "Unfinished: written after 2 of 10 rounds, while the command was still measuring.", false},
  };
  for (const stopped_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(work / "calls");
    const std::string bench =
        scripted_bench({"0.20 0.10", "0.21 0.10", "0.22 0.11", "0.20 0.10 sleep"});
    std::vector<std::string> args = {"-n", "10", "--bench", bench, "--svg", "/dev/stdout"};
    for (const char* format : {"json", "markdown", "csv", "html"})
      args.insert(args.end(), {std::string("--") + format, work / (std::string("r.") + format)});
    std::filesystem::remove(work / "sleeper");
    const pid_t pid = start_report("", args);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(wait_for_line(work / "sleeper").empty())
        << "the third round never started: " << read_file(work / "stderr");
    ASSERT_EQ(kill(pid, c.signal), 0);
    const int status = wait_for_end(pid, 30);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    kill(std::stoi(read_file(work / "sleeper")), SIGKILL);

    const json doc = json::parse(read_file(work / "r.json"));
    EXPECT_EQ(doc["progress"]["state"], c.state);
    EXPECT_EQ(doc["progress"]["rounds"], 2);
    EXPECT_EQ(doc["progress"]["planned_rounds"], 10);
    ASSERT_EQ(doc["configurations"][0]["runs"].size(), 2u);
    EXPECT_EQ(doc["configurations"][0]["runs"][1]["single_seconds"], 0.22);
    EXPECT_EQ(doc["runs_per_configuration"], 2);
    const std::string csv = read_file(work / "r.csv");
    EXPECT_EQ(occurrences(csv, std::string(",") + c.state + " after 2 of 10 rounds\r\n"), 3u)
        << csv;
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")).substr(csv.find("\r\n") - 9), ",progress");
    const std::string page = read_file(work / "r.html");
    EXPECT_TRUE(has(read_file(work / "r.markdown"), c.sentence));
    EXPECT_TRUE(has(page, "<p class=\"progress\"><strong>" + std::string(c.sentence)));
    EXPECT_EQ(occurrences(page, c.sentence), 2u) << "the page and its chart";
    const std::string out = read_file(work / "stdout");
    EXPECT_EQ(out.rfind(c.sentence, 0) == 0, c.text) << out;
    EXPECT_FALSE(has(out, "<svg")) << "the export to standard output was written";
    for (const std::string& entry : work.entries())
      EXPECT_NE(entry[0], '.') << entry << " was left";
    if (c.signal == SIGINT) {
      EXPECT_TRUE(tmp.entries().empty());
    }
  }
}

// Killed outright while a run is under way, it leaves nothing: neither the
// benchmark nor what that started, nor its temporary directory.
TEST_F(report_program, a_sigkill_leaves_no_run_and_no_directory) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10 sleep"});
  const pid_t pid = start_report("", {"-n", "2", "--bench", bench});
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(wait_for_line(work / "sleeper").empty()) << "the stand-in never started its sleep";
  ASSERT_FALSE(tmp.entries().empty());
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  const int status = wait_for_end(pid, 30);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // What outlives the report goes within moments; 10 s is plenty.
  for (int i = 0; i < 1000 && !tmp.entries().empty(); ++i) usleep(10000);
  EXPECT_TRUE(tmp.entries().empty()) << tmp.entries()[0];
  EXPECT_FALSE(sleeper_runs());
  const std::string bench_pid = read_file(work / "bench");
  EXPECT_FALSE(runs_for_a_second(bench_pid.substr(0, bench_pid.find('\n'))));
}

struct ignored_signal_case {
  const char* what;
  const char* before;  // what the shell does before starting the report
  int signal;
};

// Under nohup, or in the background of a script, a signal that the caller
// set to be ignored must not stop the report.
TEST_F(report_program, a_signal_ignored_at_the_start_stays_ignored) {
  const ignored_signal_case cases[] = {
      {"SIGHUP, as under nohup", "trap '' HUP;", SIGHUP},
      {"SIGINT, as in the background of a script", "trap '' INT;", SIGINT},
  };
  for (const ignored_signal_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::remove((work / "started").c_str());
    const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10 slow"});
    const pid_t pid = start_report(c.before, {"-n", "1", "--bench", bench});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && !std::filesystem::exists(work / "started"); ++i) usleep(10000);
    ASSERT_EQ(kill(pid, c.signal), 0);
    const int status = wait_for_end(pid, 30);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << ": " << read_file(work / "stderr");
    EXPECT_TRUE(has(read_file(work / "stdout"), "Time (median):"));
  }
}

struct time_limit_case {
  const char* what;
  const char* action;
  const char* how;  // the end of the message
};

// A run that does not end is stopped at the time limit with everything it
// started, even when it ignores SIGTERM; the report names it and fails.
TEST_F(report_program, a_run_that_does_not_end_is_stopped_at_the_time_limit) {
  const time_limit_case cases[] = {
      {"a run that sleeps", "sleep", "and was stopped; its standard error:\n"},
      {"a run deaf to SIGTERM", "hang", "and was stopped with SIGKILL; its standard error:\n"},
  };
  for (const time_limit_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::remove((work / "sleeper").c_str());
    const std::string bench = scripted_bench({"0.20 0.10", std::string("0.20 0.10 ") + c.action});
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const run_result r =
        report({"-n", "2", "--timeout", "0.5", "--json", work / "r.json", "--bench", bench});
    clock_gettime(CLOCK_MONOTONIC, &end);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, std::string("offscreen-bench-report: run 1 of 2: the benchmark "
                                       "did not end within the time limit of 0.5 s "
                                       "(--timeout) ") +
                               c.how))
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_LT(end.tv_sec - start.tv_sec, 10) << "stopped late";
    EXPECT_TRUE(tmp.entries().empty());
    expect_no_export("r.json");
    EXPECT_FALSE(sleeper_runs());
  }
}

// A run that ends but leaves a process holding its output open counts as it
// ended; what it left is stopped.
TEST_F(report_program, what_a_run_leaves_behind_does_not_hold_up_the_report) {
  const std::string bench = scripted_bench({"0.20 0.10 linger", "0.20 0.10"});
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const run_result r = report({"-n", "1", "--bench", bench});
  clock_gettime(CLOCK_MONOTONIC, &end);
  // The process it leaves sleeps for 60 s.
  EXPECT_LT(end.tv_sec - start.tv_sec, 10) << "waited for what the run left";
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Time (median):")) << r.out;
  EXPECT_FALSE(sleeper_runs());
}

// Killed outright during its runs (SIGKILL, as the OOM killer kills), the
// report leaves no temporary export behind: none is made before its content.
TEST_F(report_program, killed_during_its_runs_it_leaves_no_temporary_export) {
  write_file(work / "r.json", "old");
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10 slow"});
  const pid_t pid = start_report(
      "", {"-n", "1", "--json", work / "r.json", "--markdown", work / "new.md", "--bench", bench});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && !std::filesystem::exists(work / "started"); ++i) usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(work / "started")) << "the measured run never started";
  // The stand-in, in a process group of its own, which the report's death
  // would not end.
  std::string stand_in;
  std::ifstream("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children") >>
      stand_in;
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  const int status = wait_for_end(pid, 30);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  if (!stand_in.empty()) kill(-std::stoi(stand_in), SIGKILL);
  EXPECT_EQ(read_file(work / "r.json"), "old");
  for (const std::string& entry : work.entries())
    EXPECT_NE(entry.rfind(".r.json.", 0), 0u) << entry << " was left";
  expect_no_export("new.md");
}

}  // namespace
