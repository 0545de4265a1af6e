#include "cli/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// One write for the whole text where the terminal or pipe takes it, so that
// the lines of a worker's messages do not interleave with it; the stop
// signals interrupt a write that blocks (they do not restart calls), and
// the rest is written after.
void write_stderr(const std::string& text) {
  const int saved = errno;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  errno = saved;
}

}  // namespace

console::console(const char* program)
    : program_(program), terminal_(isatty(STDERR_FILENO) == 1) {}

void console::progress(const std::string& text) {
  if (!terminal_) return;
  write_stderr("\r\033[K" + text);
  shown_ = true;
}

void console::clear_progress() {
  if (!shown_) return;
  write_stderr("\r\033[K");
  shown_ = false;
}

void console::error(const std::string& text) {
  clear_progress();
  write_stderr(std::string(program_) + ": " + text + "\n");
}

bool stdout_complete(const process::standard_descriptors& standard, console& out) {
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int error = standard.stdout_closed() ? EBADF : errno;
  if (flushed && !standard.stdout_closed()) return true;
  out.error(std::string("cannot write to standard output: ") + std::strerror(error));
  return false;
}

}  // namespace cli
