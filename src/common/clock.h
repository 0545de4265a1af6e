// The clock of every timing and deadline that the programs keep themselves:
// CLOCK_MONOTONIC, which every process of the system shares, so that a time
// one process takes means the same in another. (The benchmark's own
// stopwatch is the toolkit's, read through the back end.)
#pragma once

#include <cstdint>

namespace common {

// The clock now, in nanoseconds.
std::int64_t monotonic_ns();

// The clock now, in seconds.
double monotonic_seconds();

// The process's CPU time now, in nanoseconds (CLOCK_PROCESS_CPUTIME_ID):
// every thread's, those of the libraries it loaded included. Not a clock
// of deadlines: it stands still while the process waits.
std::int64_t process_cpu_ns();

// Sleeps until the clock reads at_ns, however many signals interrupt it.
void sleep_until_ns(std::int64_t at_ns);

}  // namespace common
