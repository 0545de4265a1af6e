// The signals that ask a command to stop (SIGINT, SIGTERM, SIGHUP), caught
// so that it can stop its children and remove its files first.
#pragma once

#include <signal.h>

namespace process {

// Makes each stop signal set a flag instead of ending the program, except a
// signal that was ignored when the program started (under nohup, or in the
// background of a non-interactive shell): that one stays ignored, as the
// caller meant it to. Call once, before any child is started.
void install_interrupt_handlers();

// Makes a write beyond the file size limit (ulimit -f) fail with EFBIG,
// which the program reports, instead of ending it with SIGXFSZ and its
// files half-written. Call first in main, before anything is written.
void ignore_file_size_signal();

// The stop signal that arrived, or 0.
int interrupt_signal();

// The stop signals that install_interrupt_handlers() catches, for blocking
// them while a wait is set up.
sigset_t caught_stop_signals();

// In a forked child before it runs anything else: every signal caught by
// this program gets its default action back, and SIGPIPE and SIGXFSZ the
// dispositions they had when the program started, so that a signal that was
// ignored then is ignored by the child too.
void restore_child_signals();

// While a device, a FIFO or a caller's descriptor is written there is
// nothing to remove if the program stops, and a reader that stalls may hold
// a write for as long as it likes: for as long as one of these lives (made
// with wanted true), the stop signals that are caught get their default
// action back, and end the program at once, as before the handlers were
// installed. With wanted false it does nothing.
class default_stop_actions {
 public:
  explicit default_stop_actions(bool wanted);
  ~default_stop_actions();
  default_stop_actions(const default_stop_actions&) = delete;
  default_stop_actions& operator=(const default_stop_actions&) = delete;

 private:
  struct saved {
    bool active = false;
    struct sigaction action;
  } saved_[NSIG];
};

// Ends the program the way the signal that interrupted it would have, once
// everything is cleaned up; returns only when there was no interrupt.
void end_by_interrupt();

// Ends the program by the signal sig, with its default action, whatever
// this program made of it; returns only where that action does not end it.
void end_by_signal(int sig);

}  // namespace process
