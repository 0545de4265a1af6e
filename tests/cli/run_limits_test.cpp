// The one reader of whole numbers that the commands' counts use.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "cli/run_limits.h"

namespace {

TEST(whole_number, digits_alone_from_1_to_the_bound) {
  const struct {
    const char* text;
    int max;
    int value;  // -1: refused
  } cases[] = {
      {"7", 10, 7},
      {"10", 10, 10},
      {"007", 10, 7},
      {"11", 10, -1},
      {"0", 10, -1},
      {"000", 10, -1},
      {"", 10, -1},
      {"+5", 10, -1},
      {"-5", 10, -1},
      {" 5", 10, -1},
      {"5 ", 10, -1},
      {"5\n", 10, -1},
      {"0x5", 10, -1},
      {"5.0", 10, -1},
      {"1e1", 10, -1},
      {"2147483647", INT_MAX, INT_MAX},
      {"2147483648", INT_MAX, -1},
      // Far past any integer type: refused, not wrapped round to a small one.
      {"18446744073709551621", INT_MAX, -1},
      {"99999999999999999999999999999999", 10000, -1},
      {"00000000000000000000000000000001", 10000, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cli::whole_number(c.text, c.max), c.value) << "'" << c.text << "'";
}

}  // namespace
