/*
 * Reads the monotonic and the process CPU clock as whole nanoseconds, and sleeps until a given
 * moment on the monotonic one.
 */
#include "common/clock.h"

#include <time.h>

#include <cerrno>

namespace common {

std::int64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t process_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double monotonic_seconds() { return static_cast<double>(monotonic_ns()) * 1e-9; }

void sleep_until_ns(std::int64_t at_ns) {
  timespec t;
  t.tv_sec = static_cast<time_t>(at_ns / 1000000000);
  t.tv_nsec = static_cast<long>(at_ns % 1000000000);
  // The deadline is absolute, so a sleep that a signal cuts short resumes with the same t and ends
  // no later for it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

}  // namespace common
