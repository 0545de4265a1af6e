#include "report.h"

#include <cstdarg>
#include <cstdio>

void report_error(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // One fprintf, so that messages from concurrent workers do not interleave.
  std::fprintf(stderr, "%s: %s\n", program_name, message);
}
