// Child processes: a program with its arguments, or a function in a forked
// copy of this one; its standard output and error captured, optionally a
// control channel to talk to it while it runs, its whole process group
// stopped on a time-out or an interrupt, and the child reaped in every case.
// No child outlives this program, however this program ends: a function
// child is killed with it by the kernel (PR_SET_PDEATHSIG), and a program,
// which may start processes of its own, shares its process group with a
// guard that kills the whole group once this program has gone, or has
// reaped the child.
//
// `child` is one such process that runs while its parent does other things,
// several at a time if need be; run_child() runs one to its end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "process/env_setting.h"

namespace process {

// After SIGTERM, the time a process group gets to end before SIGKILL.
constexpr double stop_grace_seconds = 2.0;

// The descriptor of a child's control channel: a stream socket on which
// the child reads what its parent sends and writes what its parent reads.
constexpr int control_fd = 3;

struct child_options {
  std::string program;            // executed with argv, unless run is set
  std::vector<std::string> argv;  // argv[0] first
  // Runs in the forked child instead of a program; what it returns is the
  // child's exit status. It sees the environment with env applied, and its
  // standard output and error are the captured pipes. Every descriptor of
  // this program above standard error is closed in it (but the control
  // channel), so that it holds nothing of another child's.
  std::function<int()> run;
  std::vector<env_setting> env;  // set on top of this program's environment
  // The CPUs the child may run on (sched_setaffinity before it runs the
  // program or the function); empty: this program's. A set the kernel
  // refuses (no CPU of it allowed here) fails start(), saying so.
  std::vector<int> cpus;
  // env is the whole environment, nothing of this program's under it.
  bool env_only = false;
  // The program's working directory; "" for this program's. One that
  // cannot be entered fails the start, start_error its reason.
  std::string directory;
  double timeout_seconds = 0;  // run_child only; 0: no limit
  // Gives the child a control channel on control_fd.
  bool control = false;
  // run_child only: a stop signal does not stop it, so that a clean-up that
  // must follow one (cancelling what the program started elsewhere) still
  // runs to its end, within timeout_seconds.
  bool outlasts_interrupt = false;
};

struct child_result {
  bool started = false;  // false: start_error says why, nothing ran
  std::string start_error;
  bool exited = false;  // exit_code is valid
  int exit_code = -1;
  int signal = 0;            // the signal that ended it
  bool timed_out = false;    // it was stopped at the time limit
  bool interrupted = false;  // a stop signal reached this program meanwhile
  bool killed = false;       // SIGTERM was not enough: SIGKILL was sent
  std::string out, err;
};

class child {
 public:
  child() = default;
  // A child that still runs is stopped (see stop()) and reaped.
  ~child();
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  // Starts the child (once) in a process group of its own (a program's
  // shared with its guard), with standard input from /dev/null. Returns
  // false when it could not be started, with result().start_error saying
  // why; nothing is left to reap then.
  bool start(const child_options& options);

  // Sends bytes on the control channel without waiting. False when they
  // cannot all be sent now: the child has closed its end or does not read.
  bool send(const std::string& bytes);
  // What the child has sent on its control channel since the last call.
  std::string take_messages();
  // Closes this end of the control channel: the child reads its end.
  void close_control();

  // Asks the whole process group to stop: SIGTERM now and, if the child
  // has not ended stop_grace_seconds later, SIGKILL (sent by wait_for).
  void stop();
  bool stopping() const { return stopping_; }

  // Started and not yet reaped.
  bool running() const { return pid_ > 0 && !done_; }
  // Reaped: result() is complete and the process is gone, with whatever
  // it left in its process group.
  bool done() const { return done_; }
  pid_t pid() const { return pid_; }
  double started_at() const { return started_at_; }
  // The end, and what it wrote to standard output and error so far.
  const child_result& result() const { return result_; }

 private:
  friend void wait_for(const std::vector<child*>& children, double deadline);
  // The steps of start(): what it prepares before the fork, the guard of a
  // program's group, what runs in the child, and the parent's side once it
  // is forked.
  struct launch;
  bool start_guard(launch& l);
  [[noreturn]] void run_in_child(const child_options& options, launch& l);
  void take_parent_ends(pid_t pid, launch& l);
  // Whether the program was executed (or the function started); otherwise
  // result().start_error says why and the child is reaped.
  bool await_exec(int& exec_error_fd);
  // Takes in what arrived and moves the child on towards its end, setting
  // moved if anything changed; the time until this child needs looking at
  // again (-1: not before something happens).
  double step(double now, bool& moved);
  void reap();
  // Kills what is left in a program's group, its guard included, and reaps
  // the guard.
  void end_guard();

  pid_t pid_ = -1;
  pid_t group_ = -1;  // the process group that stop() signals
  pid_t guard_ = -1;  // a program's guard, which leads its group
  int guard_lifeline_ = -1;
  int out_ = -1, err_ = -1, control_ = -1, pidfd_ = -1;
  double started_at_ = 0;
  bool ended_ = false;  // has ended, not yet reaped
  bool done_ = false;
  bool stopping_ = false;
  double kill_at_ = 0;
  std::string messages_;
  child_result result_;
};

// Waits until something happens to one of the children (it writes, sends a
// message or ends), the deadline passes (on common::monotonic_seconds(),
// negative for none), or a stop signal arrives (see interrupts.h; once a signal has
// arrived, only while some child is not being stopped yet). Meanwhile it
// takes in what they wrote, sends SIGKILL to a group whose grace after
// stop() has run out, stops a child that has ended while something it left
// behind still holds its output, and reaps each child that has ended. A
// process that left the group and holds the output after SIGKILL is not
// waited for. Returns at once when no child is left to wait for.
void wait_for(const std::vector<child*>& children, double deadline);

// Stops every child that still runs, all at once, and waits until all are
// reaped: after stop_grace_seconds, SIGKILL for those that are left.
void stop_all(const std::vector<child*>& children);

// Runs the child to its end and collects both output streams until it has
// ended and they are closed. At the time limit, on an interrupt (see
// interrupts.h), or when the child has ended but something it left behind
// still holds its output open, the group gets SIGTERM and,
// stop_grace_seconds later, SIGKILL.
child_result run_child(const child_options& options);
// The same, calling meanwhile every every_seconds or so while the child
// runs (to show how far it has gone), not while it is being stopped.
child_result run_child(const child_options& options, const std::function<void()>& meanwhile,
                       double every_seconds);

// Runs the children at the same moment, each as run_child() runs one: all
// started before any is waited for, each stopped at its own time limit, all
// of them on an interrupt. The results are in the order of the options.
std::vector<child_result> run_children(const std::vector<child_options>& options,
                                       const std::function<void()>& meanwhile = {},
                                       double every_seconds = 0);

// "exited with status 3" or "was killed by signal 11 (Segmentation fault)".
std::string describe_end(const child_result& result);

// The executable file `name` in one of the directories of this program's
// PATH (/usr/bin:/bin without one), as a shell finds it; "" when none has it.
std::string program_in_path(const std::string& name);

// In a child started with a control channel: sends text to the parent, and
// reads what it sent up to the next line feed (which is dropped). False at
// the end of the channel or on an error.
bool send_to_parent(const std::string& text);
bool read_line_from_parent(std::string& line);

}  // namespace process
