/*
 * Reads run counts and time limits strictly and words the messages about a limit; the two number
 * readers answer -1 for text they refuse, which read_time_limit() turns into a complaint.
 */
#include "cli/run_limits.h"

#include <algorithm>

#include "common/number_text.h"

namespace cli {

int whole_number(const std::string& text, int max) {
  if (text.empty()) return -1;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    // Stops before the product could overflow, however long the text.
    if (value > max) return -1;
  }
  // Zero passes the loop, as "0" or "000", and is refused only here.
  return value >= 1 ? static_cast<int>(value) : -1;
}

double decimal_number(const std::string& text) {
  // Each test catches what the others let by: "1.2.3" fails on the count of points, and a lone "."
  // only on the last test, for want of a digit.
  const bool digits_and_a_point = !text.empty() && text.size() <= 12 &&
                                  text.find_first_not_of("0123456789.") == std::string::npos &&
                                  std::count(text.begin(), text.end(), '.') <= 1 &&
                                  text.find_first_of("0123456789") != std::string::npos;
  return digits_and_a_point ? common::read_number(text).value_or(-1) : -1;
}

std::string read_time_limit(const std::string& text, double& seconds) {
  const double value = decimal_number(text);
  // The -1 for unreadable text falls under this test as well, so "abc" and "0" get the same
  // complaint, and seconds keeps its old value.
  if (value <= 0 || value > max_timeout_seconds)
    return "invalid time limit '" + text + "' (use seconds above 0, at most " +
           common::short_number(max_timeout_seconds) + ")";
  seconds = value;
  return "";
}

std::string time_limit_text(double seconds) {
  return "the time limit of " + common::short_number(seconds) + " s (--timeout)";
}

std::string stopped_at_limit_text(double seconds, bool killed) {
  return "did not end within " + time_limit_text(seconds) + " and was stopped" +
         (killed ? " with SIGKILL" : "");
}

}  // namespace cli
