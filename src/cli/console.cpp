/*
 * Puts a rewritable progress line and error messages on one stderr without mixing them: shown_
 * remembers whether a progress line is up, and an error erases it first.
 */
#include "cli/console.h"

#include <unistd.h>

#include "common/messages.h"
#include "output/cells.h"

namespace cli {

console::console(const char* program)
    : program_(program), terminal_(isatty(STDERR_FILENO) == 1) {}

void console::progress(const std::string& text) {
  if (!terminal_) return;
  // "\r" goes back to the first column and "\033[K" erases from there, so a shorter text leaves no
  // tail of a longer one.
  common::write_stderr("\r\033[K" + output::visible_text(text));
  shown_ = true;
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
    // Stepping past the line feed ends the loop after "a\n", which therefore gets no empty last
    // line.
    at = end + 1;
  }
  return out;
}

}  // namespace cli
