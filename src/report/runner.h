// Running a program as a child process and capturing how it ended.
#pragma once

#include <string>
#include <vector>

#include "report/options.h"

namespace report {

struct child_outcome {
  bool started = false;      // false: start_error says why
  std::string start_error;
  bool exited = false;       // exit_code is valid
  int exit_code = -1;
  int signal = 0;            // the signal that ended it
  bool interrupted = false;  // this program was asked to stop meanwhile
  std::string out, err;
};

// Runs program with argv (argv[0] first) in this program's environment with
// the given variables set on top, standard input from /dev/null, and collects
// both output streams until it ends. When SIGINT or SIGTERM arrives meanwhile
// (see install_interrupt_handlers), the child's process group, which it
// leads, is sent SIGTERM and the outcome is marked interrupted.
child_outcome run_child(const std::string& program,
                        const std::vector<std::string>& argv,
                        const std::vector<env_setting>& env);

// Makes SIGINT, SIGTERM and SIGHUP set a flag instead of ending the program,
// so that it can clean up first; interrupt_signal() is then that signal's
// number, otherwise 0.
void install_interrupt_handlers();
int interrupt_signal();

// "exited with status 3" or "was killed by signal 11 (Segmentation fault)".
std::string describe_end(const child_outcome& outcome);

}  // namespace report
