/*
 * Turns stop signals into a flag that the program polls, and undoes that where default behaviour
 * is wanted. The handler only stores the signal number; interrupt_signal() reads it and
 * end_by_interrupt() finally dies of it. The set of signals really caught, filled at installation,
 * decides what forked children and default_stop_actions reset.
 */
#include "process/interrupts.h"

#include <cstring>

namespace process {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t received_signal = 0;
sigset_t caught;  // the stop signals with a handler of ours
struct sigaction pipe_at_start;
bool installed = false;
struct sigaction file_size_at_start;
bool file_size_ignored = false;

void note_signal(int sig) { received_signal = sig; }

}  // namespace

void install_interrupt_handlers() {
  sigemptyset(&caught);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: waits must return to see the flag
  for (int sig : stop_signals) {
    struct sigaction old;
    // Skipped signals stay out of caught, so the functions that restore default actions leave them
    // ignored too.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
    sigaddset(&caught, sig);
  }
  // A write to a closed pipe must come back as EPIPE and be reported, not
  // end the program on the spot with its temporary files left behind.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &pipe_at_start);
  installed = true;
}

void ignore_file_size_signal() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  file_size_ignored = sigaction(SIGXFSZ, &ignore, &file_size_at_start) == 0;
}

int interrupt_signal() { return received_signal; }

sigset_t caught_stop_signals() {
  // Before installation this yields a properly initialised empty set, so blocking it changes
  // nothing.
  if (!installed) sigemptyset(&caught);
  return caught;
}

void restore_child_signals() {
  // Comes before the installed check because the two set-ups are independent: SIGXFSZ may be
  // ignored with no handlers installed.
  if (file_size_ignored) sigaction(SIGXFSZ, &file_size_at_start, nullptr);
  if (!installed) return;
  for (int sig : stop_signals)
    if (sigismember(&caught, sig) == 1) signal(sig, SIG_DFL);
  sigaction(SIGPIPE, &pipe_at_start, nullptr);
}

default_stop_actions::default_stop_actions(bool wanted) {
  if (!wanted) return;
  const sigset_t stop = caught_stop_signals();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Signal numbers index saved_ directly, starting at 1. Only a successful change is marked
  // active, so the destructor puts back just what was replaced.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&stop, sig) == 1)
      saved_[sig].active = sigaction(sig, &action, &saved_[sig].action) == 0;
}

default_stop_actions::~default_stop_actions() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (saved_[sig].active) sigaction(sig, &saved_[sig].action, nullptr);
}

void end_by_interrupt() {
  if (received_signal != 0) end_by_signal(received_signal);
}

void end_by_signal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  // A blocked signal would merely stay pending after raise(), and the program would run on.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

}  // namespace process
