/*
 * Writes messages and a self-overwriting progress line to stderr; shown_ records whether that line
 * is on screen, so that an error first erases it and starts on a clean line.
 */
#include "report/console.h"

#include <unistd.h>

#include <cstdio>

namespace report {

console::console() : terminal_(isatty(STDERR_FILENO) == 1) {}

void console::progress(const std::string& text) {
  if (!terminal_) return;
  // The carriage return goes back to the line's start and the escape sequence erases to its end,
  // so a shorter text leaves no tail of a longer one.
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void console::clear_progress() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

void console::error(const std::string& text) {
  clear_progress();
  std::fprintf(stderr, "%s: %s\n", program_name, text.c_str());
}

}  // namespace report
