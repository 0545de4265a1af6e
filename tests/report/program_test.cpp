// offscreen-bench-report as a user runs it: against the real benchmark, and
// against stand-ins that print scripted figures, fail in each way a run can
// fail, or alter one pixel of one slot's image.
#include <gtest/gtest.h>

#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "json_value.h"
#include "process.h"

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

void write_file(const std::string& path, const std::string& content,
                mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

class report_program : public ::testing::Test {
 protected:
  temp_dir work;  // stand-ins, their logs and the exports
  temp_dir tmp;   // the report's TMPDIR, which it must leave empty

  run_result report(const std::vector<std::string>& args,
                    const std::string& program = OFFSCREEN_BENCH_REPORT) {
    run_request request;
    request.program = program;
    request.argv = {"offscreen-bench-report"};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.set = {{"TMPDIR", tmp.path()}};
    request.unset = {"FAKE_TAG"};
    return run_program(request);
  }

  // Counts its calls in work/calls, so that a stand-in can act on one run.
  std::string call_counter() const {
    return "dir='" + work.path() +
           "'\n"
           "n=$(( $(cat \"$dir/calls\" 2>/dev/null || echo 0) + 1 ))\n"
           "echo $n > \"$dir/calls\"\n";
  }

  // A stand-in for the benchmark that follows work/plan, one line per call:
  // "<single> <threaded> [exit|crash|garbage|nofiles|sleep]". It copies
  // work/image.ppm to every path it is given and logs "<call> <FAKE_TAG>".
  std::string scripted_bench(const std::vector<std::string>& plan) {
    std::string lines;
    for (const std::string& line : plan) lines += line + "\n";
    write_file(work / "plan", lines);
    write_file(work / "image.ppm", std::string("P6\n2 1\n255\n") + "abcdef");
    const std::string path = work / "fake-bench";
    write_file(path,
               "#!/bin/sh\n" + call_counter() +
                   "echo \"$n ${FAKE_TAG:--}\" >> \"$dir/log\"\n"
                   "read single threaded action <<EOF\n"
                   "$(sed -n \"${n}p\" \"$dir/plan\")\n"
                   "EOF\n"
                   "case \"$action\" in\n"
                   "  exit) echo 'simulated failure' >&2; exit 3 ;;\n"
                   "  crash) echo 'about to crash' >&2; kill -SEGV $$ ;;\n"
                   "  garbage) echo 'Single thread runtime: soon'; echo 'all "
                   "done.'; exit 0 ;;\n"
                   "  sleep) sleep 60 & echo $! > \"$dir/sleeper\"; wait; exit 0 ;;\n"
                   "esac\n"
                   "printf 'Main thread rendering 16 512x512-images (no "
                   "threads)...\\nSingle thread runtime: %6s seconds\\n\\n' "
                   "\"$single\"\n"
                   "printf '4 threads rendering 16 512x512-images "
                   "(multithreaded)...\\nMultithreaded runtime: %6s "
                   "seconds\\n\\n' \"$threaded\"\n"
                   "if [ \"$action\" != nofiles ]; then\n"
                   "  for f in \"$@\"; do cp \"$dir/image.ppm\" \"$f\"; done\n"
                   "fi\n"
                   "printf '\\nall done.\\n'\n",
               0755);
    return path;
  }

  // A wrapper that runs the real benchmark and, on call number `call`,
  // inverts the blue byte of the last pixel in the files of the given slots.
  std::string altering_bench(int call, const std::string& slots) {
    const std::string path = work / "altering-bench";
    write_file(path,
               "#!/bin/sh\n" + call_counter() + "'" + OFFSCREEN_BENCH +
                   "' \"$@\" || exit $?\n"
                   "[ $n -eq " + std::to_string(call) + " ] || exit 0\n"
                   "for s in " + slots + "; do\n"
                   "  eval f=\\${$((s + 1))}\n"
                   "  off=$(( $(wc -c < \"$f\") - 1 ))\n"
                   "  v=$(od -An -tu1 -j $off -N1 \"$f\")\n"
                   "  printf \"\\\\$(printf %o $((255 - v)))\" |\n"
                   "    dd of=\"$f\" bs=1 seek=$off conv=notrunc 2>/dev/null\n"
                   "done\n",
               0755);
    return path;
  }

  std::string log() { return read_file(work / "log"); }
};

// The whole program once, on the real benchmark, with a second configuration
// and both exports: the figures must be the same wherever they appear.
TEST_F(report_program, real_benchmark_with_two_configurations_and_exports) {
  const run_result r = report({"-n", "2", "--env", "LP_NUM_THREADS=1", "--json",
                               work / "r.json", "--markdown", work / "r.md"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress line: stderr is no terminal here
  EXPECT_TRUE(has(r.out, "Configuration 1: unchanged environment")) << r.out;
  EXPECT_TRUE(has(r.out, "Configuration 2: LP_NUM_THREADS=1")) << r.out;
  EXPECT_TRUE(has(r.out, "Renderer:             llvmpipe")) << r.out;
  EXPECT_EQ(occurrences(r.out, "all 4 slots identical in all 3 runs"), 2u) << r.out;
  EXPECT_EQ(occurrences(r.out, "Range (min … max):"), 6u) << r.out;
  EXPECT_TRUE(has(r.out, "\nSummary: ")) << r.out;

  json_value doc;
  ASSERT_NO_THROW(doc = json_reader::parse(read_file(work / "r.json")));
  EXPECT_EQ(doc["runs_per_configuration"].num, 2);
  cpu_set_t cpus;  // the CPUs this process may run on, as nproc counts
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  EXPECT_EQ(doc["cpu_count"].num, CPU_COUNT(&cpus));
  EXPECT_TRUE(has(doc["mesa_version"].text, "Mesa")) << doc["mesa_version"].text;
  EXPECT_TRUE(doc["images_agree"].flag);
  const json_value& configs = doc["configurations"];
  ASSERT_EQ(configs.items.size(), 2u);
  EXPECT_TRUE(configs[0]["environment"].members.empty());
  EXPECT_EQ(configs[1]["environment"]["LP_NUM_THREADS"].text, "1");
  for (const json_value& c : configs.items) {
    ASSERT_EQ(c["runs"].items.size(), 2u);
    const double a = c["runs"][0]["single_seconds"].num;
    const double b = c["runs"][1]["single_seconds"].num;
    EXPECT_GT(a, 0);
    EXPECT_EQ(c["warmup"]["run"].num, 0);
    EXPECT_NEAR(c["single"]["median"].num, (a + b) / 2, 1e-9);
    EXPECT_NEAR(c["single"]["min"].num, std::min(a, b), 1e-9);
    EXPECT_EQ(c["single"]["count"].num, 2);
    EXPECT_EQ(c["multithreaded"]["count"].num, 2);
    EXPECT_TRUE(c["runs"][1]["images_identical"].flag);
  }

  const std::string md = read_file(work / "r.md");
  EXPECT_TRUE(has(md, "# offscreen-bench report")) << md;
  EXPECT_TRUE(has(md, "| 2 | LP_NUM_THREADS=1 | llvmpipe")) << md;
  EXPECT_EQ(occurrences(md, "| warm-up |"), 2u) << md;
  EXPECT_EQ(occurrences(md, "| 2 | "), 3u) << md;  // summary row and two runs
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
      {"one slot of a measured run", 3, "2",
       {"run 2 of 2: slot 2's image differs from the warm-up run's slot 0 in 1 "
        "pixel\n"},
       "DIFFERENT: 1 slot image in 1 of 3 runs differs from the reference, slot 0 "
       "of the warm-up run\n    run 2, slot 2: 1 pixel differs\n"},
      // Identical to each other, but not to the first run's.
      {"every slot of a run alike", 2, "0 1 2 3",
       {"run 1 of 2: slot 0's image differs from the warm-up run's slot 0 in 1 pixel\n",
        "run 1 of 2: slot 1's", "run 1 of 2: slot 2's", "run 1 of 2: slot 3's"},
       "4 slot images in 1 of 3 runs"},
      {"a slot of the warm-up run", 1, "3",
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
};

TEST_F(report_program, a_failed_run_ends_the_report) {
  const failure_case cases[] = {
      {"non-zero exit", {"0.20 0.10", "0.20 0.10 exit"},
       {"run 1 of 3: the benchmark exited with status 3; its standard error:\n",
        "    simulated failure\n"}},
      {"crash", {"0.20 0.10", "0.20 0.10", "0.20 0.10 crash"},
       {"run 2 of 3: the benchmark was killed by signal 11", "    about to crash\n"}},
      {"output that does not parse", {"0.20 0.10 garbage"},
       {"warm-up run: cannot read the benchmark's output: not a runtime line: "
        "\"Single thread runtime: soon\"",
        "    Single thread runtime: soon\n"}},
      {"runtime of the wrong form", {"0.20 0.10", "0.2 0.10"},
       {"run 1 of 3: cannot read the benchmark's output"}},
      {"no images", {"0.20 0.10", "0.20 0.10", "0.20 0.10", "0.20 0.10 nofiles"},
       {"run 3 of 3: slot 0's image is unusable: cannot open "}},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    const run_result r = report({"-n", "3", "--json", work / "r.json", "--bench",
                                 scripted_bench(c.plan)});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& m : c.messages) EXPECT_TRUE(has(r.err, m)) << r.err;
    EXPECT_TRUE(has(r.err, "offscreen-bench-report: ")) << r.err;
    EXPECT_EQ(r.out, "");  // no report from a part of the runs
    EXPECT_EQ(occurrences(log(), "\n"), c.plan.size());  // stopped right there
    for (const std::string& name : work.entries())
      EXPECT_FALSE(name.rfind("r.json", 0) == 0 || name.rfind(".r.json", 0) == 0)
          << name << ": an export of a failed report";
    EXPECT_TRUE(tmp.entries().empty());
  }
}

TEST_F(report_program, scripted_figures_are_summarised_honestly) {
  const run_result r = report(
      {"-n", "5", "--json", work / "r.json", "--bench",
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
  for (const std::string& line : expected_lines) EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  EXPECT_FALSE(has(r.out, "Summary")) << "one configuration has no comparison";

  json_value doc;
  ASSERT_NO_THROW(doc = json_reader::parse(read_file(work / "r.json")));
  const json_value& c = doc["configurations"][0];
  EXPECT_EQ(c["runs"][1]["speedup"].kind, json_value::null);
  EXPECT_EQ(c["runs"][1]["multithreaded_seconds"].num, 0);
  EXPECT_EQ(c["speedup"]["undefined_runs"][0].num, 2);
  EXPECT_EQ(c["speedup"]["count"].num, 4);
  EXPECT_EQ(c["single"]["outlier_runs"][0].num, 5);
  EXPECT_EQ(c["warmup"]["single_seconds"].num, 0.9);
}

// Warm-up runs first, then rounds, each round starting one configuration on.
TEST_F(report_program, configurations_are_interleaved_run_by_run) {
  std::vector<std::string> plan(9, "0.20 0.10");
  const run_result r = report({"-n", "2", "--env", "FAKE_TAG=b", "--env",
                               "FAKE_TAG=c", "--bench", scripted_bench(plan)});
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
  EXPECT_TRUE(has(r.err, "offscreen-bench-report: cannot run the benchmark " +
                             alone + "/offscreen-bench: No such file or directory "
                                     "(use --bench PATH)"))
      << r.err;

  const run_result not_executable = report({"--bench", work / "plan"});
  EXPECT_EQ(not_executable.exit_code, 1);
}

TEST_F(report_program, an_unwritable_export_stops_it_before_any_run) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10"});
  for (const char* option : {"--json", "--markdown"}) {
    const run_result r =
        report({"-n", "1", option, work / "missing/r.out", "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1) << option;
    EXPECT_TRUE(has(r.err, "offscreen-bench-report: cannot create " +
                               work / "missing/r.out" + ": No such file"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
  }
}

struct usage_case {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(report_program, bad_command_lines_get_usage_and_status_2) {
  const usage_case cases[] = {
      {{"-n", "0"}, "invalid number of runs '0' (use 1 to 10000)"},
      {{"-n", "10001"}, "invalid number of runs '10001'"},
      {{"-n", "-1"}, "invalid number of runs '-1'"},
      {{"-n", "2x"}, "invalid number of runs '2x'"},
      {{"--runs=99999999999999999999"}, "invalid number of runs"},
      {{"-n"}, "option '-n' needs a value"},
      {{"--runs"}, "option '--runs' needs a value"},
      {{"--env", "NOEQUALS"}, "invalid --env 'NOEQUALS' (use NAME=VALUE)"},
      {{"--env", "=x"}, "invalid variable name in --env '=x'"},
      {{"--env", "1A=x"}, "invalid variable name in --env '1A=x'"},
      {{"--env", "A-B=x"}, "invalid variable name"},
      {{"--env", "A=1", "--env", "A=1"}, "--env 'A=1' given twice"},
      {{"--json"}, "option '--json' needs a value"},
      {{"--json="}, "option '--json' needs a value"},
      {{"--json", "a", "--json", "b"}, "option '--json' given twice"},
      {{"--json", "same", "--markdown", "same"}, "name the same file 'same'"},
      {{"--bench", ""}, "option '--bench' needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--", "extra"}, "unexpected argument 'extra'"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
  };
  for (const usage_case& c : cases) {
    const run_result r = report(c.args);
    ASSERT_TRUE(r.exited) << c.message;
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    const std::string first_line = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first_line.rfind("offscreen-bench-report: ", 0), 0u) << r.err;
    EXPECT_TRUE(has(first_line, c.message)) << r.err;
    EXPECT_EQ(r.err.substr(first_line.size()),
              "\nusage: offscreen-bench-report [-n N] [--env NAME=VALUE]... "
              "[--json FILE] [--markdown FILE] [--bench PATH]\n"
              "Try 'offscreen-bench-report --help' for more information.\n");
  }
  const run_result help = report({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(has(help.out, "usage: offscreen-bench-report")) << help.out;
  EXPECT_TRUE(has(help.out, "--markdown FILE")) << help.out;
}

// With stderr on a terminal the report shows which run it is at.
TEST_F(report_program, shows_progress_on_a_terminal_only) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10", "0.20 0.10"});
  const std::string out_path = work / "stdout";
  const std::string tmpdir = tmp.path();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    // stdout to a file, stderr stays on the terminal.
    if (!freopen(out_path.c_str(), "w", stdout)) _exit(120);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    execl(OFFSCREEN_BENCH_REPORT, "offscreen-bench-report", "-n", "2", "--bench",
          bench.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string terminal;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n > 0) terminal.append(chunk, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO once the child has closed the terminal
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(has(terminal, "warm-up run")) << terminal;
  EXPECT_TRUE(has(terminal, "run 1 of 2")) << terminal;
  EXPECT_TRUE(has(terminal, "run 2 of 2")) << terminal;
  // Cleared at the end, and none of it in the report itself.
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K");
  EXPECT_FALSE(has(read_file(out_path), "run 1 of 2"));
}

// Stopped while a run is under way, it stops that run, including what the
// benchmark started, removes its files and ends by the same signal.
TEST_F(report_program, an_interrupt_stops_the_run_and_cleans_up) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10 sleep"});
  const std::string err_path = work / "stderr";
  const std::string tmpdir = tmp.path();
  const std::string json_path = work / "r.json";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen(err_path.c_str(), "w", stderr))
      _exit(120);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    execl(OFFSCREEN_BENCH_REPORT, "offscreen-bench-report", "-n", "2", "--json",
          json_path.c_str(), "--bench", bench.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the second run has started its own child.
  const std::string sleeper_file = work / "sleeper";
  std::string sleeper;
  for (int i = 0; i < 1000 && sleeper.empty(); ++i) {
    usleep(10000);
    std::ifstream in(sleeper_file);
    std::getline(in, sleeper);
  }
  ASSERT_FALSE(sleeper.empty()) << "the stand-in never started its sleep";
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // The stand-in's sleep lasts 60 s: a report still waiting after 30 s has
  // left it running and waits for it.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 3000 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    kill(std::stoi(sleeper), SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the report kept waiting for the stand-in's child";
  }
  ASSERT_EQ(ended, pid);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(read_file(err_path), "offscreen-bench-report: interrupted\n");
  EXPECT_TRUE(tmp.entries().empty());
  for (const std::string& name : work.entries())
    EXPECT_FALSE(name.rfind("r.json", 0) == 0 || name.rfind(".r.json", 0) == 0)
        << name << ": an export of an interrupted report";
  // The stand-in's own child was stopped too (it may linger as a zombie
  // where nothing reaps orphans, but it no longer runs).
  std::string state;
  {
    std::ifstream stat_file("/proc/" + sleeper + "/stat");
    std::string line;
    if (std::getline(stat_file, line) && line.rfind(')') != std::string::npos)
      state = line.substr(line.rfind(')') + 2, 1);
  }
  EXPECT_TRUE(state.empty() || state == "Z") << "sleep " << sleeper << " is " << state;
}

}  // namespace
