/*
 * Keeps one status line on stderr, redrawn in place, and wipes it before an error message is
 * reported.
 */
#include "scaling/progress.h"

#include <unistd.h>

#include "common/messages.h"

namespace scaling {

namespace {

void write_all(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

progress::progress() : terminal_(isatty(STDERR_FILENO) == 1) {}

void progress::show(const std::string& text) {
  if (!terminal_) return;
  write_all("\r\033[K" + text);
  shown_ = true;
}

void progress::clear() {
  // shown_ turns true only on a terminal, so this also keeps the escape codes out of a redirected
  // stderr.
  if (!shown_) return;
  write_all("\r\033[K");
  shown_ = false;
}

void progress::error(const std::string& text) {
  clear();
  report_error_text(text);
}

}  // namespace scaling
