// Running a child process to its end: a program with its arguments, or a
// function in a forked copy of this one; its standard output and error
// captured, its time limited, its whole process group stopped on a time-out
// or an interrupt, and the child reaped in every case.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "process/env_setting.h"

namespace process {

// After SIGTERM, the time a process group gets to end before SIGKILL.
constexpr double stop_grace_seconds = 2.0;

struct child_spec {
  std::string program;            // executed with argv, unless run is set
  std::vector<std::string> argv;  // argv[0] first
  // Runs in the forked child instead of a program; what it returns is the
  // child's exit status. It sees the environment with env applied, and its
  // standard output and error are the captured pipes.
  std::function<int()> run;
  std::vector<env_setting> env;   // set on top of this program's environment
  double timeout_seconds = 0;     // 0: no limit
};

struct child_result {
  bool started = false;  // false: start_error says why, nothing ran
  std::string start_error;
  bool exited = false;   // exit_code is valid
  int exit_code = -1;
  int signal = 0;        // the signal that ended it
  bool timed_out = false;    // it was stopped at the time limit
  bool interrupted = false;  // a stop signal reached this program meanwhile
  bool killed = false;       // SIGTERM was not enough: SIGKILL was sent
  std::string out, err;
};

// Starts the child in a process group of its own, with standard input from
// /dev/null, and collects both output streams until it has ended and they
// are closed. At the time limit, on an interrupt (see interrupts.h), or when
// the child has ended but something it left behind still holds its output
// open, the group gets SIGTERM and, stop_grace_seconds later, SIGKILL.
// Output written after that by a process that left the group is not
// waited for.
child_result run_child(const child_spec& spec);

// "exited with status 3" or "was killed by signal 11 (Segmentation fault)".
std::string describe_end(const child_result& result);

}  // namespace process
