#include "process/crash_report.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/messages.h"

namespace process {

namespace {

// What the handler writes is made beforehand: in the handler there are only
// write(2), backtrace() (loaded before, see report_crashes) and
// backtrace_symbols_fd(), which allocates nothing.
char header[256];
thread_local const char* thread_name = nullptr;

struct fatal_signal {
  int number;
  const char* text;
};
const fatal_signal fatal_signals[] = {
    {SIGSEGV, " died of signal 11 (Segmentation fault) in "},
    {SIGBUS, " died of signal 7 (Bus error) in "},
    {SIGILL, " died of signal 4 (Illegal instruction) in "},
    {SIGFPE, " died of signal 8 (Floating point exception) in "},
    {SIGABRT, " died of signal 6 (Aborted) in "},
};

// More than SIGSTKSZ: the unwinder and backtrace_symbols_fd's formatting
// run on it.
constexpr std::size_t report_stack_bytes = 64 * 1024;

void write_text(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const ssize_t n = write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

extern "C" void report_and_die(int sig) {
  const int saved = errno;
  write_text(header);
  for (const fatal_signal& f : fatal_signals)
    if (f.number == sig) write_text(f.text);
  write_text(thread_name != nullptr ? thread_name : "a thread that a library started");
  write_text("; its stack:\n");
  void* frames[64];
  const int count = backtrace(frames, 64);
  // Frame 0 is this handler.
  if (count > 1) backtrace_symbols_fd(frames + 1, count - 1, STDERR_FILENO);
  errno = saved;
  // SA_RESETHAND gave the signal its default action back: raised again, it
  // is delivered once the handler returns (a fault is also made again by
  // the instruction that made it) and ends the process.
  raise(sig);
}

}  // namespace

void report_crashes(const char* what) {
  // backtrace() loads libgcc's unwinder at its first call, which
  // allocates: that must not happen first in the handler.
  void* frame[1];
  backtrace(frame, 1);
  std::snprintf(header, sizeof header, "%s: %.200s", common::program_name(), what);
  static crash_stack main_thread("the main thread");
  struct sigaction action {};
  action.sa_handler = report_and_die;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (const fatal_signal& f : fatal_signals) sigaction(f.number, &action, nullptr);
}

crash_stack::crash_stack(const char* name) : memory_(new (std::nothrow) char[report_stack_bytes]) {
  std::snprintf(name_, sizeof name_, "%s", name);
  thread_name = name_;
  if (memory_ == nullptr) return;
  stack_t stack{};
  stack.ss_sp = memory_.get();
  stack.ss_size = report_stack_bytes;
  installed_ = sigaltstack(&stack, nullptr) == 0;
}

crash_stack::~crash_stack() {
  if (thread_name == name_) thread_name = nullptr;
  if (!installed_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
}

}  // namespace process
