/*
 * Settles a command's end from two outside states, the stdout stream with the descriptor's state
 * at the start, and the stop signal recorded by process, and reports through the console.
 */
#include "cli/ending.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "process/interrupts.h"

namespace cli {

bool stdout_complete(const process::standard_descriptors& standard, console& out) {
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int error = standard.stdout_closed() ? EBADF : errno;
  if (flushed && !standard.stdout_closed()) return true;
  out.error(std::string("cannot write to standard output: ") + std::strerror(error));
  return false;
}

int stopped_status(console& out) {
  const int sig = process::interrupt_signal();
  if (sig == 0) return 1;
  out.error("interrupted");
  // SIGINT, signal 2, gives 130.
  return 128 + sig;
}

}  // namespace cli
