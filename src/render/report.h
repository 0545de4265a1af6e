// Error messages on stderr, in the form "offscreen-bench: <what>: <reason>".
#pragma once

constexpr const char* program_name = "offscreen-bench";

// Prints "offscreen-bench: <printf-formatted message>\n" on stderr in one write.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
