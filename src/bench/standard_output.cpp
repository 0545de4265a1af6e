#include "bench/standard_output.h"

#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/messages.h"

namespace bench {

namespace {

int first_error = 0;
bool pipe_signal_default = true;

// After a call to stdio that may have written: errno was cleared before it,
// so that a stale value is not taken for its reason.
void note_result(bool failed) {
  if (first_error == 0 && (failed || std::ferror(stdout))) first_error = errno != 0 ? errno : EIO;
}

}  // namespace

void standard_output_was_closed() {
  if (first_error == 0) first_error = EBADF;
}

void print_out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errno = 0;
  const int n = std::vprintf(format, args);
  va_end(args);
  note_result(n < 0);
}

void flush_out() {
  errno = 0;
  note_result(std::fflush(stdout) != 0);
}

bool standard_output_complete() {
  flush_out();
  if (first_error == 0) return true;
  if (!broken_pipe_ends_it())
    common::report_error("cannot write to standard output: %s", std::strerror(first_error));
  return false;
}

void note_broken_pipe_disposition() {
  struct sigaction now;
  pipe_signal_default = sigaction(SIGPIPE, nullptr, &now) != 0 || now.sa_handler != SIG_IGN;
}

bool broken_pipe_ends_it() { return first_error == EPIPE && pipe_signal_default; }

}  // namespace bench
