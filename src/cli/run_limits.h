// The bounds that the commands' runs and time limits share, and the reading
// of a time limit.
#pragma once

#include <string>

namespace cli {

constexpr int max_runs = 10000;
// A run takes about a second here, a few with softpipe on two cores, and
// minutes only under valgrind: five minutes stops a hung run without
// cutting short a slow one.
constexpr double default_timeout_seconds = 300;
constexpr double max_timeout_seconds = 86400;

// A whole number from 1 to max in decimal digits alone ("7", "007"); -1
// otherwise: empty, a sign, a space, a point, hex, 0 or above max, however
// many digits it has.
int whole_number(const std::string& text, int max);

// Digits with at most one decimal point ("2", "0.5", "1.", ".5"), at most
// 12 characters; -1 otherwise, a sign or an exponent included.
double decimal_number(const std::string& text);

// A --timeout value: seconds above 0 and at most max_timeout_seconds.
// Returns "" with seconds set, or the complaint "invalid time limit 'TEXT'
// (use seconds above 0, at most 86400)".
std::string read_time_limit(const std::string& text, double& seconds);

// "the time limit of 300 s (--timeout)", as a message names it.
std::string time_limit_text(double seconds);

// What a child stopped at its time limit did: "did not end within the time
// limit of 300 s (--timeout) and was stopped", " with SIGKILL" added when
// SIGTERM was not enough.
std::string stopped_at_limit_text(double seconds, bool killed);

}  // namespace cli
