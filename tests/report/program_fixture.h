// What the tests of offscreen-bench-report as a user runs it share: the
// fixture that runs it, against the real benchmark or against stand-ins
// that print scripted figures, fail in each way a run can fail, or alter one
// pixel of one slot's image; and the plan of the fewest runs a gate takes.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"
#include "run_checked.h"
#include "stats/median_ratio.h"

namespace report_program_test {

using nlohmann::json;

// The stand-in's --json document, by awk from its scripted times: the
// single-thread phase's 16 images one after the other, each a 16th of it
// (the first of each context too), the multithreaded phase's four at a
// time. Action badjson gives image record 7 an end before its start;
// FAKE_TAG=slow makes every single-thread image 5% longer.
inline const char* const fake_figures =
    "BEGIN { S = int(s * 1e9 / 16 * (tag == \"slow\" ? 1.05 : 1)) + 1; T = int(t * 1e9 / 4) + 1;"
    " at = 1000;"
    " printf \"{\\\"format\\\": \\\"offscreen-bench run\\\", \\\"format_version\\\": 1,"
    " \\\"backend\\\": \\\"fake\\\", \\\"platform\\\": \\\"fake\\\", \\\"device\\\": null,"
    " \\\"gl_renderer\\\": \\\"fake\\\", \\\"gl_version\\\": \\\"fake\\\",\";"
    " printf \" \\\"phases\\\": {\\\"single_thread\\\": {\\\"start_ns\\\": %.0f, \\\"end_ns\\\": "
    "%.0f},"
    " \\\"multithreaded\\\": {\\\"start_ns\\\": %.0f, \\\"end_ns\\\": %.0f}}, \\\"images\\\": [\","
    " at, at + 16 * S, at + 16 * S, at + 16 * S + 4 * T;"
    " for (i = 0; i < 32; i++) { p = i < 16; c = int((i % 16) / 4);"
    "  st = p ? at + i * S : at + 16 * S + c * T; en = st + (p ? S : T);"
    "  if (a == \"badjson\" && i == 6) en = st - 1;"
    "  printf \"%s{\\\"phase\\\": \\\"%s\\\", \\\"slot\\\": %.0f, \\\"thread\\\": \\\"%s\\\","
    " \\\"index\\\": %.0f, \\\"start_ns\\\": %.0f, \\\"end_ns\\\": %.0f, \\\"first_use\\\": %s}\","
    " i ? \", \" : \"\", p ? \"single_thread\" : \"multithreaded\", i % 4, p ? \"main\" : "
    "\"worker\","
    " c, st, en, p && c == 0 ? \"true\" : \"false\" }"
    " print \"]}\" }";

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
  // it is given, whatever --scene and --size say, and logs "<call> <FAKE_TAG>". Actions: exit,
  // crash, garbage (fail each in its way; shout fails with control characters on its stderr),
  // nofiles, odd (slot 1's image differs), sleep (does not end), hang (does not end, deaf to
  // SIGTERM), slow (takes a second, after touching work/started), linger (leaves a process holding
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
    write_file(
        path,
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
            "-v a=\"$action\" '" +
            std::string(fake_figures) +
            "' > \"$json\")\n"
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
                   "[ $n -eq " +
                   std::to_string(call) +
                   " ] || exit 0\n"
                   "for s in " +
                   slots +
                   "; do\n"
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
  std::vector<std::string> through_shell(const std::string& before, const std::string& redirect,
                                         const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"sh", "-c", before + " exec \"$0\" \"$@\" " + redirect,
                                     OFFSCREEN_BENCH_REPORT};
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
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(120);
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

// The fewest runs a gate takes, as -n's value, and the plan of a stand-in
// that runs them, after its warm-up run, with the figures given.
inline const std::string gate_runs = std::to_string(stats::min_interval_runs);
inline std::vector<std::string> gate_plan(const std::string& figures) {
  return std::vector<std::string>(stats::min_interval_runs + 1, figures);
}

}  // namespace report_program_test
