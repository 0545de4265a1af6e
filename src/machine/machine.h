// The facts of the machine that a measurement records beside its figures.
#pragma once

#include <string>

namespace machine {

// The time now in UTC, ISO 8601: "2026-12-21T10:29:00Z".
std::string utc_now();

// The 1-, 5- and 15-minute load averages now into load; known tells
// whether the system gave them.
void read_load(double load[3], bool& known);

// "0.52, 0.61, 0.70".
std::string load_text(const double load[3]);

}  // namespace machine
