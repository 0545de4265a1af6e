// The stopwatch's arithmetic and formatting; its clock is tested with the
// back ends, which read it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "bench/stopwatch.h"

namespace {

std::string shown(int first, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "%6.2f", bench::elapsed_seconds(first, second));
  return text;
}

TEST(stopwatch, prints_elapsed_milliseconds_as_seconds) {
  struct {
    int first, second;
    const char* text;
  } const cases[] = {
      {0, 1234, "  1.23"},
      {5000, 6234, "  1.23"},
      {0, 4, "  0.00"},
      {0, 0, "  0.00"},
      {1000, 1003, "  0.00"},
      {0, 123456, "123.46"},
      {0, 1234567, "1234.57"},
      // Readings on either side of the int's wrap-around.
      {INT_MAX - 100, INT_MIN + 1133, "  1.23"},
      {INT_MAX, INT_MIN, "  0.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(c.first, c.second), c.text) << "readings " << c.first << " and " << c.second;
}

}  // namespace
