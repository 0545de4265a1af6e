/*
 * Writes a command's words to stderr, and on a terminal keeps track of the progress line that is
 * still showing there. progress() sets shown_, and error() goes through clear_progress() first so
 * that its message does not land on the end of that line. Off a terminal shown_ stays false, so
 * clearing writes nothing, and next_line_ spaces the lines out.
 */
#include "cli/console.h"

#include <unistd.h>

#include <cmath>

#include "common/clock.h"
#include "common/messages.h"
#include "common/number_text.h"
#include "output/cells.h"

namespace cli {

console::console(const char* program)
    : program_(program),
      terminal_(isatty(STDERR_FILENO) == 1),
      start_(common::monotonic_seconds()),
      next_line_(start_ + pipe_progress_seconds) {}

void console::progress(const std::string& text, double done) {
  if (terminal_) {
    common::write_stderr("\r\033[K" + output::visible_text(text));
    shown_ = true;
    return;
  }
  const double now = common::monotonic_seconds();
  if (now < next_line_) return;
  next_line_ = now + pipe_progress_seconds;
  const double elapsed = now - start_;
  std::string line = std::string(program_) + ": progress: " + output::visible_text(text) + "; " +
                     common::short_number(std::round(elapsed)) + " s in";
  // Time set aside leaves the pace before it is projected: 40 s in with 10 s aside and done at
  // 0.25 gives 30 * 0.75 / 0.25, about 90 s left.
  const double paced = elapsed - aside_;
  if (done > 0 && done <= 1 && paced > 0)
    line += ", about " + common::short_number(std::round(paced * (1 - done) / done)) + " s left";
  common::write_stderr(line + "\n");
}

void console::set_aside(double seconds) {
  if (seconds > 0) aside_ += seconds;
}

void console::clear_progress() {
  if (!shown_) return;
  common::write_stderr("\r\033[K");
  shown_ = false;
}

void console::error(const std::string& text) {
  clear_progress();
  common::write_stderr(std::string(program_) + ": " + output::visible_lines(text) + "\n");
}

std::string indented(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += (at == 0 ? "    " : "\n    ") + text.substr(at, end - at);
    at = end + 1;
  }
  return out;
}

}  // namespace cli
