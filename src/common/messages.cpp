/*
 * Formats messages and sends them to stderr. Both error reporters build the complete line, program
 * name first, before handing it to write_stderr(), which passes it on through write_all().
 */
#include "common/messages.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "common/write_all.h"

namespace common {

namespace {

// Holds only the pointer, so a string given to set_program_name() must live as long as messages
// may be printed.
std::atomic<const char*> name{"offscreen-bench"};

std::string vformatted(const char* format, va_list args) {
  // The first vsnprintf uses up args, so a second pass needs a copy taken beforehand.
  va_list again;
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n < 0) {
    text = format;
  } else if (static_cast<std::size_t>(n) < sizeof small) {
    // n leaves out the terminating zero: 255 characters still fit in small, 256 do not.
    text.assign(small, static_cast<std::size_t>(n));
  } else {
    // One more for the zero that vsnprintf writes, cut off again afterwards: 300 characters take
    // 301 bytes, then 300.
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace

void set_program_name(const char* program) { name = program; }
const char* program_name() { return name; }

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformatted(format, args);
  va_end(args);
  return text;
}

void write_stderr(const std::string& text) {
  // write(2) rather than stdio: one call for the whole text, however long,
  // and no buffer shared with other threads.
  const int saved = errno;
  // The result is dropped, and errno put back so that a caller can still report its own failure.
  write_all(STDERR_FILENO, text);
  errno = saved;
}

void report_error_text(const std::string& message) {
  write_stderr(std::string(program_name()) + ": " + message + "\n");
}

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = vformatted(format, args);
  va_end(args);
  report_error_text(message);
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string comma_list(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

std::string unknown_backend_message(const std::string& name,
                                    const std::vector<std::string>& built) {
  return "unknown back end '" + name + "' (built: " + comma_list(built) + ")";
}

}  // namespace common
