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

// Ends the program the way the signal that interrupted it would have, once
// everything is cleaned up; returns only when there was no interrupt.
void end_by_interrupt();

// Ends the program by the signal sig, with its default action, whatever
// this program made of it; returns only where that action does not end it.
void end_by_signal(int sig);

}  // namespace process
