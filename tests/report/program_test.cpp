// offscreen-bench-report as a user runs it: against the real benchmark, and
// against stand-ins that print scripted figures, fail in each way a run can
// fail, or alter one pixel of one slot's image.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends.h"
#include "process.h"
#include "refused_meshes.h"
#include "run_checked.h"
#include "svg_marks.h"
#include "text.h"
#include "stats/median_ratio.h"
#include "stats/summary.h"

namespace {

using nlohmann::json;

// The stand-in's --json document, by awk from its scripted times: the
// single-thread phase's 16 images one after the other, each a 16th of it
// (the first of each context too), the multithreaded phase's four at a
// time. Action badjson gives image record 7 an end before its start;
// FAKE_TAG=slow makes every single-thread image 5% longer.
const char* const fake_figures =
    "BEGIN { S = int(s * 1e9 / 16 * (tag == \"slow\" ? 1.05 : 1)) + 1; T = int(t * 1e9 / 4) + 1;"
    " at = 1000;"
    " printf \"{\\\"format\\\": \\\"offscreen-bench run\\\", \\\"format_version\\\": 1,"
    " \\\"backend\\\": \\\"fake\\\", \\\"platform\\\": \\\"fake\\\", \\\"device\\\": null,"
    " \\\"gl_renderer\\\": \\\"fake\\\", \\\"gl_version\\\": \\\"fake\\\",\";"
    " printf \" \\\"phases\\\": {\\\"single_thread\\\": {\\\"start_ns\\\": %.0f, \\\"end_ns\\\": %.0f},"
    " \\\"multithreaded\\\": {\\\"start_ns\\\": %.0f, \\\"end_ns\\\": %.0f}}, \\\"images\\\": [\","
    " at, at + 16 * S, at + 16 * S, at + 16 * S + 4 * T;"
    " for (i = 0; i < 32; i++) { p = i < 16; c = int((i % 16) / 4);"
    "  st = p ? at + i * S : at + 16 * S + c * T; en = st + (p ? S : T);"
    "  if (a == \"badjson\" && i == 6) en = st - 1;"
    "  printf \"%s{\\\"phase\\\": \\\"%s\\\", \\\"slot\\\": %.0f, \\\"thread\\\": \\\"%s\\\","
    " \\\"index\\\": %.0f, \\\"start_ns\\\": %.0f, \\\"end_ns\\\": %.0f, \\\"first_use\\\": %s}\","
    " i ? \", \" : \"\", p ? \"single_thread\" : \"multithreaded\", i % 4, p ? \"main\" : \"worker\","
    " c, st, en, p && c == 0 ? \"true\" : \"false\" }"
    " print \"]}\" }";

// Runs of a second each that outlast the console's interval between two
// progress lines (cli/console.h) by a few seconds.
constexpr int cli_progress_runs = 7;

class report_program : public ::testing::Test {
 protected:
  temp_dir work;  // stand-ins, their logs and the exports
  temp_dir tmp;   // the report's TMPDIR, which it must leave empty

  run_result report(const std::vector<std::string>& args,
                    const std::string& program = OFFSCREEN_BENCH_REPORT,
                    std::vector<std::pair<std::string, std::string>> faults = {}) {
    run_request request;
    request.program = program;
    request.argv = {"offscreen-bench-report"};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.set = {{"TMPDIR", tmp.path()}};
    request.unset = {"FAKE_TAG", "LD_PRELOAD", "GALLIUM_DRIVER"};
    if (!faults.empty()) preload_faults(request, std::move(faults), work / "tally");
    return run_program(request);
  }

  // Counts its calls in work/calls, so that a stand-in can act on one run.
  std::string call_counter() const {
    return "dir='" + work.path() +
           "'\n"
           "n=$(( $(cat \"$dir/calls\" 2>/dev/null || echo 0) + 1 ))\n"
           "echo $n > \"$dir/calls\"\n";
  }

  // A stand-in for the benchmark that follows work/plan, one line per call
  // (its last line for every call after it):
  // "<single> <threaded> [ACTION]". It copies work/image.ppm to every path
  // it is given, whatever --scene and --size say, and logs "<call> <FAKE_TAG>". Actions: exit, crash, garbage
  // (fail each in its way; shout fails with control characters on its
  // stderr), nofiles, odd (slot 1's image differs), sleep
  // (does not end), hang (does not end, deaf to SIGTERM), slow (takes a
  // second, after touching work/started), linger (leaves a process holding
  // its output), nojson (writes no --json, as a wrapper that prints the
  // lines), oldjson (refuses --json as an earlier build does, and runs
  // without); sleep, hang and linger write that process's number to
  // work/sleeper, and sleep its own to work/bench.
  std::string scripted_bench(const std::vector<std::string>& plan) {
    std::string lines;
    for (const std::string& line : plan) lines += line + "\n";
    write_file(work / "plan", lines);
    write_file(work / "image.ppm", std::string("P6\n2 1\n255\n") + "abcdef");
    const std::string path = work / "fake-bench";
    write_file(path,
               "#!/bin/sh\n" + call_counter() +
                   "echo \"$n ${FAKE_TAG:--}\" >> \"$dir/log\"\n"
                   "json=\n"
                   "for option in scene size; do\n"
                   "  case \"$1\" in --scene=*|--size=*) shift ;; esac\n"
                   "done\n"
                   "case \"$1\" in --json=*) json=${1#--json=}; shift ;; esac\n"
                   "read single threaded action <<EOF\n"
                   "$(sed -n \"${n}p;\\$p\" \"$dir/plan\" | head -n 1)\n"
                   "EOF\n"
                   "case \"$action\" in\n"
                   "  exit) echo 'simulated failure' >&2; exit 3 ;;\n"
                   "  shout) printf 'bad\\033[2J\\r\\n' >&2; exit 3 ;;\n"
                   "  crash) echo 'about to crash' >&2; kill -SEGV $$ ;;\n"
                   "  garbage) echo 'Single thread runtime: soon'; echo 'all "
                   "done.'; exit 0 ;;\n"
                   "  sleep) echo $$ > \"$dir/bench\"; sleep 60 & echo $! > \"$dir/sleeper\";"
                   " wait; exit 0 ;;\n"
                   "  hang) trap '' TERM; sleep 60 & echo $! > \"$dir/sleeper\"; wait;"
                   " exit 0 ;;\n"
                   "  slow) touch \"$dir/started\"; sleep 1 ;;\n"
                   "  nojson) json= ;;\n"
                   "  oldjson) if [ -n \"$json\" ]; then\n"
                   "      echo \"offscreen-bench: unknown option '--json'\" >&2; exit 2; fi ;;\n"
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
                   "[ \"$action\" = odd ] && printf 'P6\\n2 1\\n255\\nabcdeg' > \"$2\"\n"
                   "[ -n \"$json\" ] && (ulimit -f unlimited; awk -v s=\"$single\" -v t=\"$threaded\" "
                   "-v tag=\"${FAKE_TAG:-}\" "
                   "-v a=\"$action\" '" + std::string(fake_figures) + "' > \"$json\")\n"
                   "printf '\\nall done.\\n'\n"
                   "if [ \"$action\" = linger ]; then\n"
                   "  sleep 60 & echo $! > \"$dir/sleeper\"\n"
                   "fi\n"
                   "exit 0\n",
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
                   "  eval f=\\${$((s + 2))}  # after --json=FILE\n"
                   "  off=$(( $(wc -c < \"$f\") - 1 ))\n"
                   "  v=$(od -An -tu1 -j $off -N1 \"$f\")\n"
                   "  printf \"\\\\$(printf %o $((255 - v)))\" |\n"
                   "    dd of=\"$f\" bs=1 seek=$off conv=notrunc 2>/dev/null\n"
                   "done\n",
               0755);
    return path;
  }

  // The report run by sh -c, which does `before` (a trap, say) and then
  // execs it with `redirect` (such as ">&-") applied.
  std::vector<std::string> through_shell(const std::string& before,
                                         const std::string& redirect,
                                         const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {
        "sh", "-c", before + " exec \"$0\" \"$@\" " + redirect, OFFSCREEN_BENCH_REPORT};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  run_result report_through_shell(const std::string& redirect,
                                  const std::vector<std::string>& args) {
    run_request request;
    request.program = "/bin/sh";
    request.argv = through_shell("", redirect, args);
    request.set = {{"TMPDIR", tmp.path()}};
    return run_program(request);
  }

  // Starts the report in the background as through_shell() does, its
  // stdout and stderr going to work/stdout and work/stderr.
  pid_t start_report(const std::string& before, const std::vector<std::string>& args) {
    std::vector<std::string> argv = through_shell(before, "", args);
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const std::string out = work / "stdout", err = work / "stderr", tmpdir = tmp.path();
    const pid_t pid = fork();
    if (pid == 0) {
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
        _exit(120);
      setenv("TMPDIR", tmpdir.c_str(), 1);
      execv("/bin/sh", pointers.data());
      _exit(127);
    }
    return pid;
  }

  // The first line of a file once it has one, or "" after 10 s.
  static std::string wait_for_line(const std::string& path) {
    std::string line;
    for (int i = 0; i < 1000 && line.empty(); ++i) {
      usleep(10000);
      std::ifstream in(path);
      std::getline(in, line);
    }
    return line;
  }

  // How the process ended, waiting at most `seconds`; -1 (after killing
  // it) when it did not end by then.
  static int wait_for_end(pid_t pid, double seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 100; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  // Whether the process whose number is in work/sleeper still runs a
  // second later (runs_for_a_second; a zombie, where nothing reaps orphans,
  // does not count); if it does, it is killed.
  bool sleeper_runs() const {
    std::ifstream in(work / "sleeper");
    std::string pid;
    if (!std::getline(in, pid) || pid.empty() || !runs_for_a_second(pid)) return false;
    kill(std::stoi(pid), SIGKILL);
    return true;
  }

  // No export file, finished or temporary, in work.
  void expect_no_export(const char* name) const {
    for (const std::string& entry : work.entries())
      EXPECT_FALSE(entry.rfind(name, 0) == 0 || entry.rfind(std::string(".") + name, 0) == 0)
          << entry << ": an export of a report that did not finish";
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
  EXPECT_TRUE(std::regex_search(md, std::regex("\\| 2 \\| LP_NUM_THREADS=1 \\| [a-z]+ \\| llvmpipe")))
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
  std::size_t finished;  // rounds that finished before the failure
};

// The exports of a report that a failure ended: none before its first
// round finished; otherwise those of the rounds that finished, marked.
void expect_export_of_finished_rounds(const temp_dir& work, const std::string& name,
                                      std::size_t finished) {
  for (const std::string& entry : work.entries())
    EXPECT_FALSE((finished == 0 && entry.rfind(name, 0) == 0) ||
                 entry.rfind("." + name, 0) == 0)
        << entry << ": an export of a failed report";
  if (finished == 0) return;
  const json doc = json::parse(read_file(work / name));
  EXPECT_EQ(doc["progress"]["state"], "failed");
  EXPECT_EQ(doc["progress"]["rounds"], finished);
  EXPECT_EQ(doc["configurations"][0]["runs"].size(), finished);
}

TEST_F(report_program, a_failed_run_ends_the_report) {
  const failure_case cases[] = {
      {"non-zero exit", {"0.20 0.10", "0.20 0.10 exit"},
       {"run 1 of 3: the benchmark exited with status 3; its standard error:\n",
        "    simulated failure\n"}, 0},
      {"crash", {"0.20 0.10", "0.20 0.10", "0.20 0.10 crash"},
       {"run 2 of 3: the benchmark was killed by signal 11", "    about to crash\n"}, 1},
      {"output that does not parse", {"0.20 0.10 garbage"},
       {"warm-up run: cannot read the benchmark's output: not a runtime line: "
        "\"Single thread runtime: soon\"",
        "    Single thread runtime: soon\n"}, 0},
      {"runtime of the wrong form", {"0.20 0.10", "0.2 0.10"},
       {"run 1 of 3: cannot read the benchmark's output"}, 0},
      {"no images", {"0.20 0.10", "0.20 0.10", "0.20 0.10", "0.20 0.10 nofiles"},
       {"run 3 of 3: slot 0's image is unusable: cannot open "}, 2},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    std::remove((work / "r.json").c_str());
    const run_result r = report({"-n", "3", "--json", work / "r.json", "--bench",
                                 scripted_bench(c.plan)});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& m : c.messages) EXPECT_TRUE(has(r.err, m)) << r.err;
    EXPECT_TRUE(has(r.err, "offscreen-bench-report: ")) << r.err;
    EXPECT_EQ(r.out, "");  // no report from a part of the runs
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
      {"a setting given twice", {"--env", "A=\x1b[31m", "--env", "A=\x1b[31m"},
       ": --env 'A=^[[31m' given twice\nusage: "},
      {"one file, named twice", {"--json", "a\nb", "--markdown", "a\nb"},
       "name the same file 'a^Jb'"},
      {"a benchmark that is not there", {"--bench", "/nonexistent/\x1b[2J"},
       ": cannot run the benchmark /nonexistent/^[[2J: No such file or directory\n"},
      {"what the benchmark wrote", {"--bench", scripted_bench({"0.20 0.10 shout"})},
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
  std::string message;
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
      {{"-n", "2", "-n", "3"}, "option '--runs' given twice"},
      {{"--timeout", "5", "--timeout", "6"}, "option '--timeout' given twice"},
      {{"--env", "NOEQUALS"}, "invalid --env 'NOEQUALS' (use NAME=VALUE)"},
      {{"--env", "=x"}, "invalid variable name in --env '=x'"},
      {{"--env", "1A=x"}, "invalid variable name in --env '1A=x'"},
      {{"--env", "A-B=x"}, "invalid variable name"},
      {{"--env", "A=1", "--env", "A=1"}, "--env 'A=1' given twice"},
      {{"--json"}, "option '--json' needs a value"},
      {{"--json="}, "option '--json' needs a value"},
      {{"--json", "a", "--json", "b"}, "option '--json' given twice"},
      {{"--json", "same", "--markdown", "same"}, "name the same file 'same'"},
      {{"--timeout", "0"}, "invalid time limit '0' (use seconds above 0, at most 86400)"},
      {{"--timeout", "86401"}, "invalid time limit '86401'"},
      {{"--timeout=-1"}, "invalid time limit '-1'"},
      {{"--timeout", "1e3"}, "invalid time limit '1e3'"},
      {{"--timeout", "."}, "invalid time limit '.'"},
      {{"--timeout"}, "option '--timeout' needs a value"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--bench", ""}, "option '--bench' needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--", "extra"}, "unexpected argument 'extra'"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"--backend", "vulkan"}, "unknown back end 'vulkan' (built: "},
      {{"--backend=" + built_backends()[0], "--backend", built_backends()[0]},
       "option '--backend' given twice"},
      {{"--backend=" + built_backends().back(), "--config", "backend=" + built_backends().back()},
       "runs as the unchanged environment does (" + built_backends().back() +
           " is the back end of --backend)"},
  };
  // The device of a configuration, or of every one with --device.
  const usage_case device_cases[] = {
      {{"--device", ""}, "option '--device' needs a value (an index, a DRM node or 'software')"},
      {{"--device="}, "option '--device' needs a value"},
      {{"--device", "gpu0"}, "option '--device': 'gpu0' is not an EGL device index"},
      {{"--device", "0", "--device", "0"}, "option '--device' given twice"},
      {{"--config", "backend=egl device="}, "'device=' names no device"},
      {{"--config", "backend=egl device=-1"}, "'device=-1' is not an EGL device index"},
      {{"--config", "backend=egl device=0 device=1"}, "the device is given twice"},
      {{"--config", "backend=osmesa device=software"},
       "'device=software' is for the egl back end, not osmesa"},
      {{"--backend", "osmesa", "--device", "0"},
       "option '--device' is for the egl back end, not osmesa (osmesa is the back end of "
       "--backend)"},
      {{"--backend", "egl", "--device", "0", "--config", "backend=osmesa"},
       "--config 'backend=osmesa': 'device=0' is for the egl back end, not osmesa (the device "
       "of --device)"},
      {{"--backend", "osmesa", "--config", "device=0"},
       "--config 'device=0': 'device=0' is for the egl back end, not osmesa (osmesa is the back "
       "end of --backend)"},
      {{"--backend", "egl", "--device", "software", "--config", "device=software"},
       "--config 'device=software' runs as the unchanged environment does"},
      {{"--config", "backend=egl device=0 A=1", "--config", "A=1 device=0 backend=egl"},
       "runs the same configuration as --config 'backend=egl device=0 A=1'"},
  };
  std::vector<usage_case> all(std::begin(cases), std::end(cases));
  if (backend_built("egl") && backend_built("osmesa"))
    all.insert(all.end(), std::begin(device_cases), std::end(device_cases));
  for (const usage_case& c : all) {
    const run_result r = report(c.args);
    ASSERT_TRUE(r.exited) << c.message;
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    const std::string first_line = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first_line.rfind("offscreen-bench-report: ", 0), 0u) << r.err;
    EXPECT_TRUE(has(first_line, c.message)) << r.err;
    EXPECT_EQ(r.err.substr(first_line.size()),
              "\nusage: offscreen-bench-report [-n N] [--backend NAME] [--device DEVICE] "
              "[--scene NAME] [--size WxH] [--env NAME=VALUE]... "
              "[--config SETTINGS]... [--baseline FILE] [--fail-if-slower PERCENT] "
              "[--max-time SECONDS] [--precision PERCENT] [--metric NAME] [--json FILE] "
              "[--markdown FILE] "
              "[--csv FILE] [--svg FILE] [--html FILE] "
              "[--bench PATH] [--timeout SECONDS]\n"
              "       offscreen-bench-report --compare FILE FILE... [--json FILE] "
              "[--markdown FILE] [--csv FILE] [--svg FILE] [--html FILE]\n"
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
  // stdout to a file, stderr stays on the terminal.
  const run_result r = run_on_terminal(
      OFFSCREEN_BENCH_REPORT, {"offscreen-bench-report", "-n", "2", "--bench", bench},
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
  const std::string bench = scripted_bench(std::vector<std::string>(
      static_cast<std::size_t>(cli_progress_runs + 1), "0.20 0.10 slow"));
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

// Stopped while a run is under way, it stops that run, including what the
// benchmark started, removes its files and ends by the same signal.
TEST_F(report_program, an_interrupt_stops_the_run_and_cleans_up) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10 sleep"});
  const pid_t pid =
      start_report("", {"-n", "2", "--json", work / "r.json", "--bench", bench});
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(wait_for_line(work / "sleeper").empty())
      << "the stand-in never started its sleep";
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
    for (const std::string& entry : work.entries()) EXPECT_NE(entry[0], '.') << entry << " was left";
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
  ASSERT_FALSE(wait_for_line(work / "sleeper").empty())
      << "the stand-in never started its sleep";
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
    for (int i = 0; i < 1000 && !std::filesystem::exists(work / "started"); ++i)
      usleep(10000);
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
    const std::string bench =
        scripted_bench({"0.20 0.10", std::string("0.20 0.10 ") + c.action});
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const run_result r = report(
        {"-n", "2", "--timeout", "0.5", "--json", work / "r.json", "--bench", bench});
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

struct closed_descriptor_case {
  const char* what;
  const char* redirect;
  const char* plan_action;  // of the measured run
  int status;
  const char* message;      // on stderr, when it is open
};

// A descriptor closed by the caller must not become an export's, or the
// report or its messages would be written into the export.
TEST_F(report_program, closed_standard_descriptors_reach_no_export) {
  const closed_descriptor_case cases[] = {
      {"stdout", ">&-", "", 1,
       "offscreen-bench-report: cannot write to standard output: Bad file descriptor\n"},
      {"stderr, with images that differ", "2>&-", "odd", 1, ""},
      {"stdin", "<&-", "", 0, ""},
  };
  for (const closed_descriptor_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    const std::string bench =
        scripted_bench({"0.20 0.10", std::string("0.20 0.10 ") + c.plan_action});
    const run_result r = report_through_shell(
        c.redirect, {"-n", "1", "--json", work / "r.json", "--markdown", work / "r.md",
                     "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(without_progress(r.err), c.message);
    const std::string exported = read_file(work / "r.json");
    EXPECT_TRUE(json::accept(exported)) << exported;
    for (const std::string& file : {exported, read_file(work / "r.md")}) {
      EXPECT_FALSE(has(file, "Benchmark:   ")) << file;
      EXPECT_FALSE(has(file, "offscreen-bench-report: ")) << file;
    }
  }
  const run_result help = report_through_shell(">&-", {"--help"});
  EXPECT_EQ(help.exit_code, 1);
}

// Device nodes of our own, made in the test's directory: a report that
// replaced what it writes would otherwise replace the machine's /dev/full.
TEST_F(report_program, exports_write_through_links_and_into_devices) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10", "0.20 0.10"});
  write_file(work / "kept.json", "old", 0600);
  ASSERT_EQ(symlink("kept.json", (work / "link.json").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/1", (work / "stdout-link").c_str()), 0);
  const run_result r = report({"-n", "1", "--json", work / "link.json", "--markdown",
                               work / "stdout-link", "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The link's target got the report and kept its mode; the link is a link.
  EXPECT_TRUE(json::accept(read_file(work / "kept.json")));
  struct stat st;
  ASSERT_EQ(lstat((work / "kept.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat((work / "link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The Markdown came out on stdout, after the text report.
  EXPECT_TRUE(has(r.out, "Time (median):"));
  EXPECT_TRUE(has(r.out, "\n# offscreen-bench report\n")) << r.out;
  ASSERT_EQ(lstat((work / "stdout-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  if (!make_char_device(work / "null", 1, 3) || !make_char_device(work / "full", 1, 7))
    GTEST_SKIP() << "the device cases need root to make device nodes (mknod)";
  std::remove((work / "calls").c_str());
  const run_result devices = report(
      {"-n", "1", "--json", work / "null", "--markdown", work / "full", "--bench", bench});
  ASSERT_TRUE(devices.exited);
  EXPECT_EQ(devices.exit_code, 1);
  EXPECT_EQ(without_progress(devices.err), "offscreen-bench-report: cannot write " + work / "full" +
                             ": No space left on device\n");
  EXPECT_TRUE(S_ISCHR(mode_of(work / "null")));
  EXPECT_TRUE(S_ISCHR(mode_of(work / "full")));
}

// The parts of a file that the report and its exports were written into, in
// order, each checked whole: "kept" (the line that it held before), "text"
// (the text report), "json", "csv"; a part that is not whole is "broken-"
// and its name, and anything before the first is "junk".
std::string parts_of(const std::string& file) {
  const std::pair<const char*, const char*> starts[] = {{"before\n", "kept"},
                                                        {"Benchmark:   ", "text"},
                                                        {"{\n  \"program\": ", "json"},
                                                        {"configuration,run_kind,", "csv"}};
  std::vector<std::pair<std::size_t, std::string>> marks;
  for (const auto& [start, name] : starts)
    for (std::size_t at = file.find(start); at != std::string::npos;
         at = file.find(start, at + 1))
      marks.emplace_back(at, name);
  std::sort(marks.begin(), marks.end());
  std::string parts = marks.empty() || marks[0].first != 0 ? "junk" : "";
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const auto& [at, name] = marks[i];
    const std::size_t end = i + 1 < marks.size() ? marks[i + 1].first : file.size();
    const std::string part = file.substr(at, end - at);
    const bool whole = name == "kept"   ? part == "before\n"
                       : name == "text" ? has(part, "Time (median):") && part.back() == '\n'
                       : name == "json" ? json::accept(part)
                                        : has(part, "\nunchanged environment,measured,1,") &&
                                              part.size() > 2 &&
                                              part.compare(part.size() - 2, 2, "\r\n") == 0;
    parts += (parts.empty() ? "" : " ") + (whole ? name : "broken-" + name);
  }
  return parts;
}

struct descriptor_case {
  const char* what;
  const char* redirect;           // LOG stands for the file, which holds "before\n"
  std::vector<std::string> args;  // the exports, LOG likewise
  const char* message;            // on stderr; "" for none
  const char* parts;              // of the file afterwards, as parts_of() gives them
};

std::string with_log(std::string text, const std::string& log) {
  for (std::size_t at; (at = text.find("LOG")) != std::string::npos;) text.replace(at, 3, log);
  return text;
}

// A path that names a descriptor of the caller's, or a file that one writes,
// is written through it at its position, after what the report printed
// there, each export whole; never reopened, truncated or replaced.
TEST_F(report_program, exports_to_the_callers_descriptors_go_through_them) {
  const descriptor_case cases[] = {
      {"/dev/stdout and a file appended to", ">> LOG",
       {"--json", "/dev/stdout", "--csv", "/dev/stdout"}, "", "kept text json csv"},
      {"/dev/stdout and a file the shell truncated", "> LOG", {"--json", "/dev/stdout"}, "",
       "text json"},
      {"the name of standard output's file, twice", "> LOG",
       {"--json", "LOG", "--csv", "LOG"}, "", "text json csv"},
      {"/dev/fd/3", "3>> LOG", {"--json", "/dev/fd/3"}, "", "kept json"},
      {"/dev/stderr, appending beside standard output", ">> LOG 2>> LOG",
       {"--csv", "/dev/stderr"}, "", "kept text csv"},
      {"/dev/stderr, a copy of standard output", ">> LOG 2>&1", {"--json", "/dev/stderr"}, "",
       "kept text json"},
      {"/dev/stdin, open only for reading", "< LOG", {"--json", "/dev/stdin"},
       "cannot create /dev/stdin: descriptor 0 is open only for reading", "kept"},
      {"a descriptor that would write over standard output's text", "3<> LOG >> LOG",
       {"--json", "/dev/fd/3"},
       "cannot create /dev/fd/3: descriptor 1 writes the same file from a position of its own",
       "kept"},
      {"a descriptor that was not given", "9>&-", {"--json", "/dev/fd/9"},
       "cannot create /dev/fd/9: Bad file descriptor", "kept"},
      {"standard output, closed", ">&-", {"--json", "/dev/stdout"},
       "cannot create /dev/stdout: Bad file descriptor", "kept"},
  };
  const std::string file = work / "out.log";
  for (const descriptor_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    write_file(file, "before\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    std::vector<std::string> args = {"-n", "1", "--bench",
                                     scripted_bench({"0.20 0.10", "0.20 0.10"})};
    for (const std::string& a : c.args) args.push_back(with_log(a, file));
    const run_result r = report_through_shell(with_log(c.redirect, file), args);
    ASSERT_TRUE(r.exited);
    const std::string message = c.message;
    EXPECT_EQ(r.exit_code, message.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(without_progress(r.err), message.empty() ? "" : "offscreen-bench-report: " + message + "\n");
    if (!message.empty()) {
      EXPECT_FALSE(std::filesystem::exists(work / "calls")) << "a run was started";
    }
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "the file was replaced";
    const std::string content = read_file(file);
    EXPECT_EQ(parts_of(content), c.parts) << content;
  }
}

// A file size limit (ulimit -f) fails the export that it cuts short, with
// the reason, instead of ending the report by SIGXFSZ: the file that the
// export would replace stays as it was, and no temporary file is left.
TEST_F(report_program, a_file_size_limit_fails_the_export_and_leaves_nothing) {
  write_file(work / "r.json", "old");
  run_request request;
  request.program = OFFSCREEN_BENCH_REPORT;
  request.argv = {"offscreen-bench-report", "-n", "1", "--json", work / "r.json", "--bench",
                  scripted_bench({"0.20 0.10", "0.20 0.10"})};
  request.set = {{"TMPDIR", tmp.path()}};
  // Room for the stand-in's files, not for the export; the stand-in lifts
  // the soft limit for its --json, some 5 KiB.
  request.in_child = [] {
    const rlimit limit = {1024, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  };
  const run_result r = run_program(request);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_progress(r.err), "offscreen-bench-report: cannot write " + work / "r.json" +
                       ": File too large\n");
  EXPECT_TRUE(has(r.out, "Time (median):")) << r.out;
  EXPECT_EQ(read_file(work / "r.json"), "old");
  for (const std::string& entry : work.entries())
    EXPECT_NE(entry.rfind(".r.json.", 0), 0u) << entry << " was left";
  EXPECT_TRUE(tmp.entries().empty());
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
  std::ifstream(
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children") >> stand_in;
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  const int status = wait_for_end(pid, 30);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  if (!stand_in.empty()) kill(-std::stoi(stand_in), SIGKILL);
  EXPECT_EQ(read_file(work / "r.json"), "old");
  for (const std::string& entry : work.entries())
    EXPECT_NE(entry.rfind(".r.json.", 0), 0u) << entry << " was left";
  expect_no_export("new.md");
}

struct clash_case {
  const char* what;
  const char* json;
  const char* markdown;
};

TEST_F(report_program, two_exports_to_one_file_are_refused) {
  write_file(work / "x.json", "old", 0644);
  ASSERT_EQ(symlink("x.json", (work / "to-x").c_str()), 0);
  ASSERT_EQ(symlink("new.json", (work / "to-new").c_str()), 0);
  const std::string bench = scripted_bench({"0.20 0.10"});
  const clash_case cases[] = {
      {"two spellings", "./x.json", "x.json"},
      {"a link and its file", "to-x", "x.json"},
      {"a link and the new file it names", "new.json", "to-new"},
  };
  for (const clash_case& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = report(
        {"--json", work / c.json, "--markdown", work / c.markdown, "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(has(r.err, "offscreen-bench-report: --json '" + work / c.json +
                               "' and --markdown '" + work / c.markdown +
                               "' name the same file\nusage: "))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    EXPECT_EQ(read_file(work / "x.json"), "old");
  }
}

}  // namespace

namespace {

// --backend runs configuration 1, and every configuration that names no
// back end, on that back end alone: nothing on the default.
TEST_F(report_program, backend_chooses_the_back_end_of_every_configuration_naming_none) {
  const std::string chosen = built_backends().back();
  const run_result r = report({"-n", "1", "--backend=" + chosen, "--env", "LP_NUM_THREADS=2",
                               "--json", work / "r.json"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Configuration 1: backend=" + chosen + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Configuration 2: backend=" + chosen + " LP_NUM_THREADS=2 (was")) << r.out;
  EXPECT_EQ(occurrences(r.out, "  Back end:             " + chosen + "\n"), 2u) << r.out;
  EXPECT_FALSE(has(r.out, "Configuration 3")) << r.out;
  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  ASSERT_EQ(doc["configurations"].size(), 2u);
  for (const json& c : doc["configurations"]) {
    EXPECT_EQ(c["backend"], chosen);
    EXPECT_EQ(c["effective_backend"], chosen);
  }
}

// The device of each configuration, named in the text and the JSON with
// what the run found of it; images of different devices are a note, never
// a failure, while "software" and the software device's index are one
// device. The fault library lists the software device twice, the second
// time as a GPU with DRM nodes, and softpipe on it renders a few pixels
// otherwise than llvmpipe.
TEST_F(report_program, names_each_configuration_device_and_notes_images_of_another) {
  if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  const run_result r =
      report({"-n", "1", "--backend", "egl", "--device", "software", "--config", "device=0",
              "--config", "device=1 GALLIUM_DRIVER=softpipe", "--json", work / "r.json"},
             OFFSCREEN_BENCH_REPORT,
             {{"FAULT_DEVICES", "2"}, {"FAULT_DEVICE_NODES", work / "dri"}});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string gpu = "EGL device 1 (hardware, nodes " + work / "dri/card1" + " " +
                          work / "dri/renderD129" + ")";
  for (const std::string& line : std::vector<std::string>{
           "Configuration 1: backend=egl device=software\n  Back end:             egl\n"
        "  Device:               software: EGL device 0 (software, nodes -)\n  Renderer:",
        "Configuration 2: backend=egl device=0\n  Back end:             egl\n"
        "  Device:               0: EGL device 0 (software, nodes -)\n",
        "  Device:               1: " + gpu + "\n"})
    EXPECT_TRUE(has(r.out, line)) << r.out;
  EXPECT_TRUE(has(r.out, "  Note: its images differ from configuration 1's, rendered on another "
                         "device, in "))
      << r.out;
  EXPECT_EQ(occurrences(r.out, "  Note: its images differ"), 1u) << r.out;

  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  ASSERT_EQ(doc["configurations"].size(), 3u);
  const json& software = doc["configurations"][0]["device"];
  EXPECT_EQ(software["given"], "software");
  EXPECT_EQ(software["index"], 0);
  EXPECT_EQ(software["software"], true);
  EXPECT_EQ(software["render_node"], nullptr);
  EXPECT_EQ(doc["configurations"][1]["device"]["given"], "0");
  // Of the notes, those on images: how quick the machine is decides others
  // (a median under ten ticks of the clock, say).
  const auto image_notes = [](const json& c) {
    json found = json::array();
    for (const json& note : c["notes"])
      if (note["kind"].get<std::string>().rfind("image", 0) == 0) found.push_back(note);
    return found;
  };
  EXPECT_EQ(image_notes(doc["configurations"][1]), json::array()) << doc["configurations"][1];
  const json& other = doc["configurations"][2];
  EXPECT_EQ(other["device"]["index"], 1);
  EXPECT_EQ(other["device"]["software"], false);
  EXPECT_EQ(other["device"]["render_node"], work / "dri/renderD129");
  const json notes = image_notes(other);
  ASSERT_EQ(notes.size(), 1u) << other["notes"];
  EXPECT_EQ(notes[0]["kind"], "images_differ_between_devices");
  EXPECT_GT(notes[0]["pixels"].get<int>(), 0);
  EXPECT_EQ(doc["images_agree"], true);
}

// GL on Vulkan measured: Mesa's zink over lavapipe, with the settings it
// needs on a machine without a GPU, beside llvmpipe on the same back end.
// Where this Mesa has no zink or no lavapipe, the benchmark's listing says
// why and the test skips (fails where OFFSCREEN_REQUIRE_ZINK=1 says that
// zink must render, as in CI's sid tree); where it has them, the report
// must measure it and name zink as the renderer.
TEST_F(report_program, measures_gl_on_vulkan_where_mesa_has_it) {
  if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  temp_dir runtime;  // for the Vulkan loader, which wants one
  const std::vector<std::pair<std::string, std::string>> zink = {
      {"GALLIUM_DRIVER", "zink"}, {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"XDG_RUNTIME_DIR", runtime.path()}};
  run_request listing;
  listing.program = OFFSCREEN_BENCH;
  listing.argv = {"offscreen-bench", "--list-devices=json"};
  listing.set = zink;
  const run_result listed = run_program(listing);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  json devices;
  ASSERT_NO_THROW(devices = json::parse(listed.out)["devices"]) << listed.out;
  ASSERT_FALSE(devices.empty()) << listed.out;
  if (!devices[0]["context_error"].is_null()) {
    const std::string why =
        "zink does not render here: " + devices[0]["context_error"].get<std::string>();
    if (zink_required()) FAIL() << why << " (OFFSCREEN_REQUIRE_ZINK=1)";
    GTEST_SKIP() << why;
  }

  const run_result r =
      report({"-n", "3", "--backend", "egl", "--config",
              "GALLIUM_DRIVER=zink LIBGL_ALWAYS_SOFTWARE=1 XDG_RUNTIME_DIR=" + runtime.path(),
              "--json", work / "r.json"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  ASSERT_EQ(doc["configurations"].size(), 2u);
  const json& measured = doc["configurations"][1];
  ASSERT_TRUE(measured["gl_renderer"].is_string()) << r.out;
  const std::string renderer = measured["gl_renderer"];
  EXPECT_EQ(renderer.rfind("zink", 0), 0u) << "not zink: " << renderer;
  EXPECT_EQ(doc["configurations"][0]["gl_renderer"].get<std::string>().rfind("zink", 0),
            std::string::npos);
  EXPECT_EQ(measured["runs"].size(), 3u);
  EXPECT_GT(measured["single"]["median"].get<double>(), 0);
  EXPECT_TRUE(has(r.out, "\n  Renderer:             zink")) << r.out;
  EXPECT_EQ(doc["images_agree"], true);
}

// A device that is not there: the benchmark is given it, fails, and the
// report with it, naming the device and those there are.
TEST_F(report_program, a_device_that_is_not_there_fails_the_report) {
  if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  const run_result r = report({"-n", "1", "--config", "backend=egl device=7", "--json",
                               work / "r.json"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(has(r.err, "warm-up run of configuration 2 (backend=egl device=7): the benchmark "))
      << r.err;
  EXPECT_TRUE(has(r.err, "offscreen-bench: cannot render on EGL device 7: the EGL lists no "
                         "device of that index (EGL devices: 0 software, nodes -)"))
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(work / "r.json"));
}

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
  const run_result r = report(
      {"-n", "2", "--config", "backend=egl LP_NUM_THREADS=1", "--baseline",
       work / "base.json", "--json", work / "r.json",
       "--markdown", work / "r.md", "--csv", work / "r.csv", "--svg", work / "r.svg"});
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

// Scenes and sizes are settings of a configuration: the benchmark draws
// each configuration's, its images of another scene are no difference from
// configuration 1, and a baseline matches each configuration with the one
// of the same scene and size, the spheres at 512x512 with an export's
// configuration that names neither.
TEST_F(report_program, configurations_of_scenes_and_sizes_are_run_and_matched_by_the_baseline) {
  const run_result first =
      report({"-n", "1", "--config", "scene=fill size=64x48", "--config", "scene=draws size=128x128",
              "--json", work / "base.json"});
  ASSERT_TRUE(first.exited);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(has(first.out, "Configuration 2: scene=fill size=64x48\n")) << first.out;
  EXPECT_TRUE(has(first.out, "Configuration 3: scene=draws size=128x128\n")) << first.out;
  EXPECT_FALSE(has(first.out, "Note: its images differ")) << first.out;
  json base;
  ASSERT_NO_THROW(base = json::parse(read_file(work / "base.json")));
  const std::vector<std::pair<std::string, std::string>> drawn = {
      {"spheres", "512x512"}, {"fill", "64x48"}, {"draws", "128x128"}};
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    EXPECT_EQ(base["configurations"][k]["scene"], drawn[k].first);
    EXPECT_EQ(base["configurations"][k]["size"], drawn[k].second);
  }

  // The same scenes in another order, one size changed, and the spheres
  // named as their defaults.
  const run_result r =
      report({"-n", "1", "--config", "size=128x128 scene=draws", "--config", "scene=fill size=48x64",
              "--config", "scene=spheres size=512x512 LP_NUM_THREADS=1", "--baseline",
              work / "base.json", "--json", work / "r.json"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  const json& c = doc["configurations"];
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0]["baseline"]["configuration"], 1);
  EXPECT_EQ(c[1]["baseline"]["configuration"], 3) << "draws 128x128 is the baseline's third";
  EXPECT_TRUE(c[2]["baseline"].is_null()) << "fill at 48x64 is not at 64x48";
  EXPECT_TRUE(c[3]["baseline"].is_null()) << "LP_NUM_THREADS=1 is in no configuration there";
  EXPECT_EQ(c[1]["baseline"]["image"], "same");
  EXPECT_TRUE(tmp.entries().empty());
}

// A mesh or a size that the benchmark would refuse is refused before any
// run, in the benchmark's own words, naming the configuration: nothing is
// run and no export is written.
TEST_F(report_program, a_scene_that_cannot_be_drawn_is_refused_before_any_run) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  for (const refused_mesh& c : refused_meshes(work)) {
    SCOPED_TRACE(c.path);
    const std::string settings = "scene=mesh:" + c.path;
    const run_result r = report({"-n", "1", "--config", "LP_NUM_THREADS=1", "--config",
                                 settings, "--json", work / "r.json", "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "offscreen-bench-report: configuration 3 (" + settings + "): " + c.message);
    EXPECT_TRUE(has(r.err, "\nusage: offscreen-bench-report ")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "calls")) << "a run was made";
    EXPECT_FALSE(std::filesystem::exists(work / "r.json"));
  }

#ifndef __SANITIZE_ADDRESS__
  // Slots larger than the address space allows, as the benchmark counts
  // them. (AddressSanitizer's shadow cannot be placed under such a limit.)
  run_request request;
  request.program = OFFSCREEN_BENCH_REPORT;
  request.argv = {"offscreen-bench-report", "-n", "1", "--config", "size=8192x8192",
                  "--json", work / "r.json", "--bench", bench};
  request.set = {{"TMPDIR", tmp.path()}};
  request.in_child = [] {
    const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
    setrlimit(RLIMIT_AS, &limit);
  };
  const run_result r = run_program(request);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("offscreen-bench-report: configuration 2 (size=8192x8192): cannot "
                        "render 4 slots of 8192x8192: their buffers need ",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(work / "calls")) << "a run was made";
  EXPECT_FALSE(std::filesystem::exists(work / "r.json"));
#endif
  EXPECT_TRUE(tmp.entries().empty());
}

struct gate_case {
  const char* what;
  const char* now;  // every run's figures
  std::vector<std::string> args;
  int status;
  std::string err;
};

// The fewest runs a gate takes, as -n's value, and the plan of a stand-in
// that runs them, after its warm-up run, with the figures given.
const std::string gate_runs = std::to_string(stats::min_interval_runs);
std::vector<std::string> gate_plan(const std::string& figures) {
  return std::vector<std::string>(stats::min_interval_runs + 1, figures);
}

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
  const run_result r = report(
      {"-n", "5", "--env", "FAKE_TAG=same", "--config", "scene=fill FAKE_TAG=slow", "--config",
       "size=64x64 FAKE_TAG=slow", "--fail-if-slower", "1", "--json", work / "r.json",
       "--markdown", work / "r.md", "--html", work / "r.html", "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string fill = "configuration 3 is not compared: it draws fill at 512x512, another "
                           "workload than configuration 1's spheres at 512x512";
  const std::string small = "configuration 4 is not compared: it draws spheres at 64x64, "
                            "another workload than configuration 1's spheres at 512x512";
  EXPECT_TRUE(has(r.out, "\n  " + fill + "\n  " + small + "\n  --fail-if-slower 1%: no "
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
      report({"-n", "5", "--scene", "draws", "--config", "scene=fill", "--config",
              "size=64x64 A=1", "--fail-if-slower", "1", "--json", work / "none.json",
              "--bench", bench});
  ASSERT_TRUE(refused.exited);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
            "offscreen-bench-report: --fail-if-slower without --baseline compares "
            "configuration 1 run by run only with the configurations of its scene and size "
            "(draws at 512x512), and none of the others draws them, so nothing would be "
            "compared with it: asked for 1 (backend=" + built_backends()[0] +
                " scene=draws), 2 (backend=" + built_backends()[0] + " scene=fill), 3 (backend=" +
                built_backends()[0] + " scene=draws size=64x64 A=1)");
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
  const run_result again = report({"-n", "5", "--config", "bench=" + head, "--baseline",
                                   work / "r.json", "--bench", bench});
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
  const run_result wall = report({"-n", "5", "--config", "bench=" + head, "--fail-if-slower",
                                  "1", "--bench", bench});
  EXPECT_EQ(wall.exit_code, 0) << wall.err;
  std::remove((work / "calls").c_str());
  std::remove((work / "log").c_str());
  const run_result r =
      report({"-n", "5", "--metric", "serial", "--config", "bench=" + head, "--fail-if-slower",
              "1", "--json", work / "r.json", "--markdown", work / "r.md", "--html",
              work / "r.html", "--csv", work / "r.csv", "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string page = read_file(work / "r.html");
  EXPECT_TRUE(has(page, "<h2>Compared with configuration 1, run by run</h2>")) << page;
  EXPECT_TRUE(has(page, "--metric serial: ")) << page;
  EXPECT_TRUE(has(page, ">Could see<")) << page;
  EXPECT_TRUE(has(page, "--fail-if-slower 1%: failed: configuration 2")) << page;
  const std::string csv = read_file(work / "r.csv");
  EXPECT_TRUE(has(csv, ",first_use_ns,serial_image_ns,counted_instructions_per_image\r\n")) << csv;
  EXPECT_TRUE(has(csv, ",13125001,\r\n")) << csv;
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
  const run_result against = report({"-n", "5", "--metric", "serial", "--config",
                                     "bench=" + head, "--baseline", work / "r.json",
                                     "--fail-if-slower", "1", "--bench", bench});
  EXPECT_EQ(against.exit_code, 0) << against.err;
  ASSERT_EQ(report({"-n", "5", "--json", work / "wall.json", "--bench", bench}).exit_code, 0);
  std::remove((work / "log").c_str());
  const run_result refused = report({"-n", "5", "--metric", "serial", "--baseline",
                                     work / "wall.json", "--fail-if-slower", "1", "--bench",
                                     bench});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "offscreen-bench-report: cannot use the baseline " +
                             (work / "wall.json") +
                             " with --metric serial: its configuration 1 has no serial figures "
                             "(make it with --metric serial)\n");
  EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
  EXPECT_EQ(report({"--metric", "cpu", "--bench", bench}).err.rfind(
                "offscreen-bench-report: invalid metric 'cpu' for --metric (use wall, serial or "
                "instructions)",
                0),
            0u);
}

// --metric instructions under a stand-in for valgrind that writes the
// dumps callgrind would (one per image, "summary: COUNT" in each header),
// COUNT being FAKE_COUNT or 1000000 on the steady images and 5000 more on
// each context's first, copies work/image.ppm to the images named last,
// and logs what it was given and where it ran. work/valgrind-plan's word
// breaks it: short (15 dumps), extra (17), nosummary, fail.
class counted_report : public report_program {
 protected:
  std::string fake_valgrind() {
    const std::string bin = work / "valgrind-bin";
    std::filesystem::create_directories(bin);
    write_file(bin + "/valgrind",
               "#!/bin/sh\ndir='" + work.path() +
                   "'\n"
                   "out=\nfor a; do case \"$a\" in --callgrind-out-file=*) out=${a#*=} ;; esac; done\n"
                   "{ pwd; printf '%s\\n' \"$@\"; env | sort; } > \"$dir/counted-${FAKE_COUNT:-1}\"\n"
                   "plan=$(cat \"$dir/valgrind-plan\" 2>/dev/null)\n"
                   "[ \"$plan\" = fail ] && { echo 'valgrind: bad option' >&2; exit 1; }\n"
                   "last=16; [ \"$plan\" = short ] && last=15; [ \"$plan\" = extra ] && last=17\n"
                   "count=${FAKE_COUNT:-1000000}\n"
                   "i=1\n"
                   "while [ $i -le $last ]; do\n"
                   "  n=$count; [ $i -le 4 ] && n=$((count + 5000))\n"
                   "  key=summary; [ \"$plan\" = nosummary ] && key=totals\n"
                   "  printf '# callgrind format\\nversion: 1\\nevents: Ir\\n%s: %s\\n\\n' $key $n"
                   " > \"$out.$i\"\n"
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
  const run_result r = counted(
      {"-n", "1", "--metric", "instructions", "--config", "FAKE_COUNT=1010000",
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
  EXPECT_EQ(first["images"].size(), 16u);
  EXPECT_EQ(first["images"][3], 1005000);
  EXPECT_EQ(first["environment"], json::array({"PATH=/usr/bin:/bin", "LP_NUM_THREADS=0"}));
  EXPECT_EQ(doc["configurations"][1]["counted_instructions"]["environment"],
            json::array({"PATH=/usr/bin:/bin", "FAKE_COUNT=1010000", "LP_NUM_THREADS=0"}));
  const json& command = first["command"];
  ASSERT_GE(command.size(), 6u);
  EXPECT_EQ(command[0], bench);
  EXPECT_EQ(command[1], "--single-thread-only");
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
  for (const std::string& text : {r.out, read_file(work / "r.md"), read_file(work / "r.html"),
                                  doc["metric"].dump()}) {
    EXPECT_TRUE(has(text, "counted, exact: no interval")) << text;
    EXPECT_TRUE(has(text, "memory, cache or timing effects")) << text;
  }
  for (const std::string& text : {r.out, read_file(work / "r.md"), read_file(work / "r.html")})
    EXPECT_TRUE(has(text, "any change above 0")) << text;
  const std::string csv = read_file(work / "r.csv");
  EXPECT_TRUE(has(csv, ",serial_image_ns,counted_instructions_per_image\r\n")) << csv;
  EXPECT_TRUE(has(csv, "\r\nFAKE_COUNT=1010000,counted,,,,,,,,,1010000.0\r\n")) << csv;

  // The export as a baseline: the same counts pass; a report that
  // inherits another of Mesa's variables counts in another environment,
  // and says so.
  const run_result same = counted({"-n", "1", "--metric", "instructions", "--config",
                                   "FAKE_COUNT=1010000", "--baseline", work / "r.json",
                                   "--fail-if-slower", "0.5", "--bench", bench},
                                  path);
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(has(same.out, " 0.00000% (1000000.0 against 1000000.0 a steady image)"))
      << same.out;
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
      {{"--metric", "instructions"}, without,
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
      {"short", "/callgrind.out.16: No such file or directory"},
      {"extra", "more images were counted than the single-thread phase's 16"},
      {"nosummary", "/callgrind.out.1: not a callgrind dump with a count"},
      {"fail", "the counted run: valgrind exited with status 1; its standard error:\n"
               "    valgrind: bad option\n"},
  };
  for (const auto& [plan, said] : cases) {
    write_file(work / "valgrind-plan", plan + "\n");
    const run_result r = counted({"-n", "1", "--metric", "instructions", "--json",
                                  work / "r.json", "--bench", bench},
                                 path);
    EXPECT_EQ(r.exit_code, 1) << plan << ": " << r.err;
    EXPECT_TRUE(has(r.err, said)) << plan << ": " << r.err;
  }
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

// --max-time and --precision: what they take, and what they refuse before
// any run.
TEST_F(report_program, budget_and_precision_refuse_what_cannot_be_meant) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  const struct {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"--max-time", "0"}, "invalid budget '0' for --max-time (use 10 to 86400 seconds"},
      {{"--max-time", "-5"}, "invalid budget '-5' for --max-time"},
      {{"--max-time", "abc"}, "invalid budget 'abc' for --max-time"},
      {{"--max-time", "9.5"}, "invalid budget '9.5' for --max-time"},
      {{"--max-time", "1e9"}, "invalid budget '1e9' for --max-time"},
      {{"--max-time", "86401"}, "invalid budget '86401' for --max-time"},
      {{"--max-time", "99999999999999999999"}, "invalid budget '99999999999999999999'"},
      {{"--max-time="}, "invalid budget '' for --max-time"},
      {{"--precision", "0"}, "invalid percentage '0' for --precision (use above 0 to 100)"},
      {{"--precision", "-1"}, "invalid percentage '-1' for --precision"},
      {{"--precision", "x"}, "invalid percentage 'x' for --precision"},
      {{"--precision", "101"}, "invalid percentage '101' for --precision"},
      {{"-n", "5", "--max-time", "30"}, "-n N runs a fixed number of runs; --max-time and "
                                        "--precision run until the answer is clear: choose one"},
      {{"--max-time", "30", "--max-time", "40"}, "option '--max-time' given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--bench", bench});
    const run_result r = report(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind("offscreen-bench-report: " + c.complaint, 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
  }
}

// The sequential gate against a stand-in whose figures never vary: at the
// one look of a 10 s budget every interval is a point, and the verdict is
// certain either way.
class sequential_gate : public report_program {
 protected:
  void SetUp() override {
    ASSERT_EQ(report({"-n", "10", "--json", base, "--bench", scripted_bench({"0.20 0.10"})})
                  .exit_code,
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
  EXPECT_EQ(without_progress(r.err).rfind("offscreen-bench-report: configuration 1 (unchanged environment): the "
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
  EXPECT_EQ(without_progress(r.err).rfind("offscreen-bench-report: no verdict within the budget of 10 s: ", 0),
            0u)
      << r.err;
  EXPECT_TRUE(has(r.out, "Warning: the budget of 10 s ended before the answer was clear"))
      << r.out;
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
  const run_result r = report({"--max-time", "10", "--precision", "0.05", "--json",
                               work / "r.json", "--bench", scripted_bench(plan)});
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
    const run_result r = report({"-n", "5", "--baseline", base, "--fail-if-slower", "20",
                                 "--json", work / "r.json", "--bench",
                                 scripted_bench(plan(c.factor))});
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
  ASSERT_EQ(report({"-n", gate_runs, "--json", base, "--bench",
                    scripted_bench(gate_plan("0.20 0.10"))})
                .exit_code,
            0);
  write_file(old, read_file(base));
  make_format_2(old);
  const struct {
    const char* what;
    const char* now;
    std::string baseline;
    int status;
    std::string err;  // its start; "" for none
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
    const run_result r = report({"-n", gate_runs, "--baseline", c.baseline, "--fail-if-slower",
                                 "10", "--json", work / "r.json", "--bench",
                                 scripted_bench(gate_plan(c.now))});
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

// A benchmark that writes no --json, a wrapper that prints its lines or an
// earlier build that refuses the option, is measured on the phases it
// prints, with a note, and compared with a baseline on them; what decides
// on the figures in ns alone is refused after its first run, and a
// benchmark that wrote --json once must write it every time.
TEST_F(report_program, a_benchmark_without_json_is_measured_on_its_phases) {
  const std::string base = work / "base.json";
  ASSERT_EQ(report({"-n", gate_runs, "--json", base, "--bench",
                    scripted_bench(gate_plan("0.20 0.10"))})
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
    std::string err;  // its start
    std::size_t calls;  // of the benchmark
    bool figures;       // the report shows its figures and writes its exports
  } cases[] = {
      {"a wrapper that prints the lines", {"0.20 0.10 nojson"}, {"-n", "3"}, 0, "", 4, true},
      {"an earlier build", {"0.20 0.10 oldjson"}, {"-n", "3"}, 0, "", 5, true},
      {"a gate on a baseline, on the phases", {"0.30 0.10 nojson"},
       {"-n", gate_runs, "--baseline", base, "--fail-if-slower", "10"}, 1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the single-thread "
       "phase is 50.0% slower than in the baseline",
       stats::min_interval_runs + 1, true},
      {"until the answer is clear", {"0.20 0.10 oldjson"}, {"--max-time", "10"}, 1, refused, 2,
       false},
      {"a gate run by run", {"0.20 0.10 nojson"},
       {"-n", gate_runs, "--env", "FAKE_TAG=x", "--fail-if-slower", "5"}, 1, refused, 1, false},
      {"--json once, then none", {"0.20 0.10", "0.20 0.10 nojson"}, {"-n", "3"}, 1,
       "offscreen-bench-report: run 1 of 3: cannot read the benchmark's --json ", 2, false},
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

TEST_F(report_program, the_gate_fails_the_report_on_a_slower_phase) {
  const std::string base = work / "base.json";
  ASSERT_EQ(report({"-n", gate_runs, "--json", base, "--bench",
                    scripted_bench(gate_plan("0.20 0.10"))})
                .exit_code,
            0);
  make_format_2(base);
  const gate_case cases[] = {
      // All runs tied: the rounding of 0.30 s and 0.20 s alone leaves
      // 0.295 / 0.205 to 0.305 / 0.195.
      {"50% slower, 10% allowed", "0.30 0.10", {"--fail-if-slower", "10"}, 1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the "
       "single-thread phase is 50.0% slower than in the baseline (95% interval 43.9% to "
       "56.4%), more than the 10% that --fail-if-slower allows\n"},
      {"50% slower, 60% allowed", "0.30 0.10", {"--fail-if-slower", "60"}, 0, ""},
      {"both phases slower", "0.30 0.20", {"--fail-if-slower=0"}, 1,
       "multithreaded phase is 100.0% slower"},
      {"faster", "0.10 0.05", {"--fail-if-slower", "0"}, 0, ""},
      {"slower without a gate", "0.30 0.10", {}, 0, ""},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::vector<std::string> args = {"-n", gate_runs, "--baseline", base, "--json",
                                     work / "r.json", "--bench", scripted_bench(gate_plan(c.now))};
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

// A baseline with none of the configurations asked for would compare
// nothing, and a gate would pass: refused at once, with what it has and
// what was asked for, for the gate and without it.
TEST_F(report_program, a_baseline_of_none_of_the_configurations_asked_for_is_refused) {
  const std::string base = work / "base.json";
  ASSERT_EQ(report({"-n", gate_runs, "--json", base, "--bench",
                    scripted_bench(gate_plan("0.20 0.10"))})
                .exit_code,
            0);
  json doc = json::parse(read_file(base));
  const std::string backend = doc["configurations"][0]["effective_backend"];
  // Saved with another setting: configuration 1 now runs what it does not have.
  doc["configurations"][0]["environment"]["LP_NUM_THREADS"] = "1";
  const std::string other = work / "other.json";
  write_file(other, doc.dump(2));
  const std::string refusal = "offscreen-bench-report: the baseline " + other +
                              " has none of the configurations asked for, so nothing would be "
                              "compared with it: it has 1 (backend=" + backend +
                              " LP_NUM_THREADS=1); asked for 1 (backend=" + backend + ")";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // its start
  } cases[] = {
      {"a gate", {"--baseline", other, "--fail-if-slower", "5", "-n", gate_runs}, refusal + "\n"},
      {"a gate until the answer is clear",
       {"--baseline", other, "--fail-if-slower", "5", "--max-time", "15"}, refusal + "\n"},
      {"no gate", {"--baseline", other, "-n", "2"}, refusal + "\n"},
      {"a configuration in a typo", {"--baseline", base, "--config", "LP_NUM_THREAD=1",
                                     "--fail-if-slower", "5", "-n", gate_runs},
       ""},
      {"two configurations, one in the baseline",
       {"--baseline", other, "--env", "LP_NUM_THREADS=1", "-n", "2"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", work / "r.json", "--bench",
                             scripted_bench(gate_plan("0.20 0.10"))});
    const run_result r = report(args);
    ASSERT_TRUE(r.exited);
    if (c.err.empty()) {
      // Configuration 1 is in the baseline: compared, whatever else is asked.
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(has(r.out, "Compared with the baseline")) << r.out;
      continue;
    }
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_TRUE(has(r.err, "\nusage: offscreen-bench-report ")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    expect_no_export("r.json");
  }
}

// No export may replace the baseline, through a link or under another
// spelling: the report refuses before any run, as --compare does for the
// files it compares, and the baseline stays as it was.
TEST_F(report_program, an_export_over_the_baseline_is_refused) {
  const std::string base = work / "bl.json";
  ASSERT_EQ(report({"-n", "1", "--json", base, "--bench", scripted_bench({"0.20 0.10"})})
                .exit_code,
            0);
  const std::string saved = read_file(base);
  ASSERT_EQ(symlink(base.c_str(), (work / "page.html").c_str()), 0);
  ASSERT_EQ(symlink("page.html", (work / "chain").c_str()), 0);
  const struct {
    std::string option, path;
  } cases[] = {
      {"--json", base},
      {"--json", work.path() + "/./bl.json"},
      {"--markdown", work / "chain"},
      {"--csv", work / "page.html"},
      {"--svg", work / "chain"},
      {"--html", work / "page.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.path);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    const run_result r = report({"-n", "1", "--baseline", base, c.option, c.path, "--bench",
                                 scripted_bench({"0.20 0.10"})});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("offscreen-bench-report: " + c.option + " '" + c.path +
                              "' would replace the baseline " + base + ", which is compared\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    EXPECT_EQ(read_file(base), saved);
    EXPECT_EQ(link_target(work / "page.html"), base);
  }
}

TEST_F(report_program, an_unusable_baseline_is_refused_before_any_run) {
  write_file(work / "text", "Single thread runtime:   0.45 seconds\n");
  write_file(work / "old.json",
             R"({"program": "offscreen-bench-report", "format_version": 1})");
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10"});
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {work / "none.json", "No such file or directory"},
      {work.path(), "Is a directory"},
      {work / "text", "not a report export: it is not JSON"},
      {work / "old.json", "not a report export of this version: it has format version 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const run_result r =
        report({"-n", "1", "--baseline", c.path, "--json", work / "r.json", "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(without_progress(r.err).rfind("offscreen-bench-report: cannot use the baseline " + c.path + ": " +
                              c.error,
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    expect_no_export("r.json");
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
      {"a baseline whose multithreaded times are all 0.00 s", gate_plan("0.50 0.00"),
       {"-n", gate_runs, "--fail-if-slower", "5"}, gate_plan("0.50 0.30"), 1,
       "offscreen-bench-report: configuration 1 (unchanged environment): the multithreaded "
       "phase cannot be compared with the baseline: its median there is 0.00 s, below the "
       "10 ms resolution, so --fail-if-slower cannot pass it\n"},
      {"one run a side", {"0.50 0.20", "0.50 0.20"}, {"-n", "1", "--fail-if-slower", "1"},
       {"0.51 0.20", "0.51 0.20"}, 2,
       "offscreen-bench-report: --fail-if-slower needs at least " + enough +
           " runs on each side, not 1 (use -n " + enough + " or more)\n"},
      {"two runs a side", {"0.50 0.20", "0.50 0.20", "0.51 0.20"},
       {"-n", "2", "--fail-if-slower", "1"}, {"0.52 0.20", "0.52 0.20", "0.53 0.20"}, 2,
       "offscreen-bench-report: --fail-if-slower needs at least " + enough +
           " runs on each side, not 2"},
      {"two runs in the baseline", {"0.50 0.20", "0.50 0.20", "0.51 0.20"},
       {"-n", gate_runs, "--fail-if-slower", "1"}, gate_plan("0.52 0.20"), 2,
       "offscreen-bench-report: --fail-if-slower needs at least " + enough +
           " runs on each side, and configuration 1 (unchanged environment) of the baseline " +
           base + " has 2: make the baseline with -n " + enough + " or more\n"},
  };
  for (const unvouched_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    const std::string runs = std::to_string(c.baseline_plan.size() - 1);
    ASSERT_EQ(report({"-n", runs, "--json", base, "--bench", scripted_bench(c.baseline_plan)})
                  .exit_code,
              0);
    make_format_2(base);
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    std::remove((work / "r.json").c_str());
    std::vector<std::string> args = {"--baseline", base, "--json", work / "r.json", "--bench",
                                     scripted_bench(c.plan)};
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
      json doc = json::parse(read_file(work / "r.json"));  // not const: a missing member reads as null
      EXPECT_EQ(doc["baseline"]["gate_passed"], false);
      EXPECT_EQ(doc["baseline"]["not_comparable"][0]["reason"], "zero_baseline_median");
    }
  }
}

// One run a side says a ratio, not how sure it is: no interval, no
// verdict, and a warning in the text and the JSON.
TEST_F(report_program, too_few_runs_give_a_ratio_without_an_interval) {
  const std::string base = work / "base.json";
  ASSERT_EQ(report({"-n", "1", "--json", base, "--bench",
                    scripted_bench({"0.50 0.20", "0.50 0.20"})})
                .exit_code,
            0);
  std::remove((work / "calls").c_str());
  const run_result r = report({"-n", "1", "--baseline", base, "--json", work / "r.json",
                               "--bench", scripted_bench({"0.51 0.20", "0.51 0.20"})});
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
                                           configurations[i]["environment"]["X"] = std::to_string(i);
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
    request.argv = {"offscreen-bench-report", "-n", gate_runs, "--baseline", c.path, "--bench",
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

namespace {

// The Markdown reaches the chart by its name beside it, by its absolute
// path elsewhere, whatever characters the path holds.
TEST_F(report_program, the_markdown_links_the_chart_wherever_it_is) {
  ASSERT_EQ(mkdir((work / "sub dir").c_str(), 0755), 0);
  const std::string bench = scripted_bench(std::vector<std::string>(4, "0.20 0.10"));
  const struct {
    std::string svg;
    std::string link;
  } cases[] = {
      {work / "r.svg", "](r.svg)\n"},
      {work / "sub dir/r (1).svg", "](" + work / "sub%20dir/r%20%281%29.svg)\n"},
  };
  for (const auto& c : cases) {
    std::remove((work / "calls").c_str());
    const run_result r =
        report({"-n", "1", "--markdown", work / "r.md", "--svg", c.svg, "--bench", bench});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(read_file(work / "r.md"), c.link)) << read_file(work / "r.md");
    EXPECT_TRUE(read_svg_file(c.svg).parsed);
  }

  // A chart through standard output goes among the text and other exports,
  // where a link cannot reach it.
  std::remove((work / "calls").c_str());
  const run_result through = report_through_shell(
      ">> '" + work / "out.log" + "'",
      {"-n", "1", "--markdown", work / "r.md", "--svg", "/dev/stdout", "--bench", bench});
  ASSERT_TRUE(through.exited);
  ASSERT_EQ(through.exit_code, 0) << through.err;
  EXPECT_FALSE(has(read_file(work / "r.md"), "](")) << read_file(work / "r.md");
  EXPECT_TRUE(has(read_file(work / "out.log"), "</svg>"));
}

}  // namespace

namespace {

// Saved reports to compare, made by the report itself from a stand-in's
// figures: five runs each, the second file's slower.
class report_compare_program : public report_program {
 protected:
  void save(const std::string& name, const std::vector<std::string>& plan) {
    const run_result r = report({"-n", "5", "--json", work / name, "--bench", scripted_bench(plan)});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    std::remove((work / "calls").c_str());
  }
  void SetUp() override {
    save("a.json", std::vector<std::string>(6, "0.20 0.10"));
    save("b.json", {"0.30 0.15", "0.30 0.15", "0.31 0.15", "0.30 0.16", "0.29 0.15", "0.30 0.15"});
  }
};

TEST_F(report_compare_program, compares_saved_reports_into_every_export) {
  const run_result r = report({"--compare", work / "a.json", work / "b.json", "--html",
                               work / "c.html", "--json", work / "c.json", "--csv", work / "c.csv",
                               "--markdown", work / "c.md", "--svg", work / "c.svg"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(has(r.out, "Compared: 2 exports of offscreen-bench-report\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  single thread      1  0.200 s   reference\n"
                         "                     2  0.300 s   1.50       "))
      << r.out;
  EXPECT_TRUE(has(r.out, ", slower\n")) << r.out;
  const json doc = json::parse(read_file(work / "c.json"));
  EXPECT_EQ(doc["files"][1]["path"], work / "b.json");
  EXPECT_EQ(doc["rows"][0]["files"][1]["single thread"]["ratio_to_first"], 1.5);
  for (const char* name : {"c.html", "c.csv", "c.md", "c.svg"})
    EXPECT_FALSE(read_file(work / name).empty()) << name;
  EXPECT_EQ(tmp.entries(), std::vector<std::string>());

  // A FIFO is read as a file is, here as a shell's process substitution.
  ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
  run_request request;
  request.program = "/bin/sh";
  request.argv = {"sh", "-c", "cat \"$1\" > \"$2\" & exec \"$0\" --compare \"$1\" \"$2\"",
                  OFFSCREEN_BENCH_REPORT, work / "b.json", work / "fifo"};
  const run_result piped = run_program(request);
  ASSERT_TRUE(piped.exited);
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(has(piped.out, "                     2  0.300 s   1.00       ")) << piped.out;
}

// The variables that change what Mesa does, inherited by the report, are
// recorded in its export and shown, and a comparison names where two files
// differ in them: configuration 1's "unchanged environment" is not the
// same environment on both.
TEST_F(report_compare_program, the_inherited_environment_is_recorded_and_compared) {
  const std::string bench = scripted_bench(std::vector<std::string>(6, "0.20 0.10"));
  auto saved = [&](const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& variables) {
    run_request request;
    request.program = OFFSCREEN_BENCH_REPORT;
    request.argv = {"offscreen-bench-report", "-n", "5", "--json", work / (name + ".json"),
                    "--html", work / (name + ".html"), "--bench", bench};
    request.set = {{"TMPDIR", tmp.path()}, {"OFFSCREEN_UNRELATED", "1"}};
    request.set.insert(request.set.end(), variables.begin(), variables.end());
    // Whatever this test inherited of them is not the report's.
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string variable = entry.substr(0, entry.find('='));
      if (std::regex_match(variable,
                           std::regex("(MESA|LIBGL|EGL|GALLIUM|GALLIVM|LP|VK|ZINK|NIR)_.+|"
                                      "__EGL_VENDOR_LIBRARY_(FILENAMES|DIRS)|"
                                      "__GLX_VENDOR_LIBRARY_NAME|LD_LIBRARY_PATH|LD_PRELOAD")))
        request.unset.push_back(variable);
    }
    std::remove((work / "calls").c_str());
    return run_program(request);
  };
  const run_result plain = saved("plain", {});
  ASSERT_TRUE(plain.exited);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(has(plain.out, "\nEnvironment: none of Mesa's variables\n")) << plain.out;
  const run_result one = saved("one", {{"LP_NUM_THREADS", "1"}, {"MESA_SHADER_CACHE_DISABLE", "true"}});
  ASSERT_TRUE(one.exited);
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_TRUE(has(one.out, "\nEnvironment: LP_NUM_THREADS=1 MESA_SHADER_CACHE_DISABLE=true\n"))
      << one.out;
  const json doc = json::parse(read_file(work / "one.json"));
  EXPECT_EQ(doc["mesa_environment"],
            json::parse(R"({"LP_NUM_THREADS": "1", "MESA_SHADER_CACHE_DISABLE": "true"})"));
  EXPECT_TRUE(has(read_file(work / "one.html"),
                  "<dt>Environment</dt><dd>LP_NUM_THREADS=1 MESA_SHADER_CACHE_DISABLE=true</dd>"));

  const run_result r = report({"--compare", work / "plain.json", work / "one.json", "--json",
                               work / "c.json", "--html", work / "c.html"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\nThe environment differs:\n"
                         "  LP_NUM_THREADS: file 1 unset, file 2 1\n"
                         "  MESA_SHADER_CACHE_DISABLE: file 1 unset, file 2 true\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  Environment: LP_NUM_THREADS=1 MESA_SHADER_CACHE_DISABLE=true\n"))
      << r.out;
  const json compared = json::parse(read_file(work / "c.json"));
  EXPECT_EQ(compared["environment_differences"].size(), 2u);
  EXPECT_EQ(compared["files"][1]["mesa_environment"]["LP_NUM_THREADS"], "1");
  EXPECT_TRUE(has(read_file(work / "c.html"), "<li>LP_NUM_THREADS: file 1 unset, file 2 1</li>"));
}

// Each way a comparison cannot be made: a usage error (2) for what the
// command line asks, a failure (1) naming the file for what a file is.
TEST_F(report_compare_program, what_cannot_be_compared_is_refused) {
  write_file(work / "scaling.json",
             R"({"program": "offscreen-bench-scaling", "format_version": 2, "started": "x",
                 "configurations": [{"label": "osmesa, unchanged environment",
                   "environment_label": "unchanged environment", "effective_backend": "osmesa",
                   "environment": {}}],
                 "points": [{"configuration": 1, "mode": "threads", "workers": 1,
                   "speedup": 1, "runs": [{"images_per_second": 50}]}]})");
  write_file(work / "old.json", R"({"program": "offscreen-bench-report", "format_version": 1})");
  write_file(work / "cut.json", read_file(work / "a.json").substr(0, 200));
  write_file(work / "large.json", "");
  ASSERT_EQ(truncate((work / "large.json").c_str(), 300000000), 0);
  ASSERT_EQ(symlink((work / "a.json").c_str(), (work / "link.json").c_str()), 0);
  std::vector<std::string> hundred_and_one = {"--compare"};
  for (int i = 0; i < 101; ++i) hundred_and_one.push_back(work / "a.json");
  const std::string a = work / "a.json", b = work / "b.json";
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"one file", {"--compare", a}, 2, "--compare needs two files or more"},
      {"files without --compare", {a, b}, 2, "unexpected argument '" + a + "'"},
      {"an option of a run", {"--compare", a, b, "--env", "A=1"}, 2,
       "--compare runs nothing, so --env does not apply"},
      {"too many files", hundred_and_one, 2, "--compare takes at most 100 files, not 101"},
      {"the same file twice", {"--compare", a, b, work / "link.json"}, 2,
       "files 1 and 3 ('" + a + "' and '" + work / "link.json" + "') are the same file"},
      {"an export over a file compared", {"--compare", a, b, "--html", work / "link.json"}, 2,
       "--html '" + work / "link.json" + "' would replace file 1, which is compared"},
      {"both commands' exports", {"--compare", a, work / "scaling.json"}, 2,
       "'" + work / "scaling.json" + "' is an export of offscreen-bench-scaling and '" + a +
           "' one of offscreen-bench-report: --compare compares the exports of one command"},
      {"a missing file", {"--compare", a, work / "none.json"}, 1,
       "cannot compare " + work / "none.json" + ": No such file or directory"},
      {"a directory", {"--compare", work.path(), a}, 1,
       "cannot compare " + work.path() + ": Is a directory"},
      {"another version", {"--compare", a, work / "old.json"}, 1,
       "cannot compare " + work / "old.json" +
           ": not a report export of this version: it has format version 1"},
      {"a truncated file", {"--compare", a, work / "cut.json"}, 1,
       "cannot compare " + work / "cut.json" +
           ": not an export of offscreen-bench-report or offscreen-bench-scaling: it is not JSON"},
      {"a file too large", {"--compare", a, work / "large.json"}, 1,
       "cannot compare " + work / "large.json" +
           ": not an export of offscreen-bench-report or offscreen-bench-scaling: larger than "
           "256 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = report(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("offscreen-bench-report: " + c.message, 0), 0u) << r.err;
  }
}

}  // namespace
