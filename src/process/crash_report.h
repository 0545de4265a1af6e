// A process that dies of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// says so on standard error with the stack of the thread that took it,
// before it dies of the same signal: a crash that happens once in many
// runs, on a machine that keeps no core file, leaves its backtrace in the
// message of whoever reads that standard error.
#pragma once

#include <memory>

namespace process {

// Installs the report for the fatal signals in this process:
//   PROGRAM: WHAT died of signal 11 (Segmentation fault) in THREAD; its stack:
// and then a frame a line, as glibc's backtrace_symbols_fd writes them
// (file(symbol+offset) [address]; addr2line turns an offset into a line).
// THREAD is the name that the thread's crash_stack gave it ("the main
// thread" for the caller's), or "a thread that a library started". The
// process then dies of the signal, as it would have without the report:
// its parent sees the same status, and a core file is written where the
// system keeps one. Call it in the process that may crash, in its main
// thread, before it starts any other; WHAT is copied, up to 200 bytes.
void report_crashes(const char* what);

// A stack for the report in the thread that makes one, so that a crash
// that overflows the thread's own stack is reported too, and the name
// that the report gives the thread (up to 63 bytes). Made at the start of
// the thread's function, kept until its end.
class crash_stack {
 public:
  explicit crash_stack(const char* thread_name);
  ~crash_stack();
  crash_stack(const crash_stack&) = delete;
  crash_stack& operator=(const crash_stack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
  bool installed_ = false;
  char name_[64];
};

}  // namespace process
