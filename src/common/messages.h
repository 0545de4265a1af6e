// Messages on stderr in the form "<program>: <what>: <reason>", and the
// small pieces of text they are made of.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace common {

// The name that starts every message; "offscreen-bench" until set.
void set_program_name(const char* name);
const char* program_name();

// Prints "<program>: <printf-formatted message>\n" on stderr with a single
// write, whatever its length, so that messages from concurrent threads do
// not interleave.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_error_text(const std::string& message);

// Writes text on stderr with one write(2) where the terminal or pipe takes
// it all, so that it does not interleave with what other threads or child
// processes sharing this stderr write; a short write, or one that a signal
// interrupts, goes on with the rest. errno is kept.
void write_stderr(const std::string& text);

// printf into a std::string of whatever length it takes.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A count and the word for it: "1 pixel", "3 pixels".
std::string plural(std::size_t n, const char* one, const char* many);

// The names separated by ", ": "osmesa, egl".
std::string comma_list(const std::vector<std::string>& names);

// "unknown back end 'NAME' (built: osmesa, egl)".
std::string unknown_backend_message(const std::string& name, const std::vector<std::string>& built);

}  // namespace common
