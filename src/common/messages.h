// Messages on stderr in the form "<program>: <what>: <reason>".
#pragma once

#include <string>

// The name that starts every message; "offscreen-bench" until set.
void set_program_name(const char* name);
const char* program_name();

// Prints "<program>: <printf-formatted message>\n" on stderr with a single
// write, whatever its length, so that messages from concurrent threads do
// not interleave.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_error_text(const std::string& message);

// printf into a std::string of whatever length it takes.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
