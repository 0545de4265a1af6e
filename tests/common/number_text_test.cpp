// Numbers written and read as the exports write and read them, in the C
// locale and under one whose decimal mark is a comma, which printf and
// strtod would follow.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/number_text.h"

namespace {

using common::decimal_text;
using common::figure_text;
using common::read_number;
using common::significant_text;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Sets the locale for one test and puts "C" back after it.
class under_locale {
 public:
  explicit under_locale(const char* name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~under_locale() { std::setlocale(LC_ALL, "C"); }
  under_locale(const under_locale&) = delete;
  under_locale& operator=(const under_locale&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Every case is checked in the C locale and again under a decimal comma.
void expect_written_as_printf_would_in_c() {
  struct written {
    double value;
    int precision;
    const char* decimal;      // "%.*f"
    const char* significant;  // "%.*g"
  };
  const written cases[] = {
      {0.45, 2, "0.45", "0.45"},
      {0.125, 2, "0.12", "0.12"},  // the exact tie rounds to even, as printf does
      {0.375, 2, "0.38", "0.38"},
      {2.5, 0, "2", "2"},
      {-3.14159, 3, "-3.142", "-3.14"},
      {1234567.0, 1, "1234567.0", "1e+06"},
      {1234567.0, 6, "1234567.000000", "1.23457e+06"},
      {0.0001, 6, "0.000100", "0.0001"},
      {0.00001, 6, "0.000010", "1e-05"},
      {-0.0, 2, "-0.00", "-0"},
      {nan, 2, "nan", "nan"},
      {inf, 2, "inf", "inf"},
      {-inf, 1, "-inf", "-inf"},
  };
  for (const written& c : cases) {
    EXPECT_EQ(decimal_text(c.value, c.precision), c.decimal) << c.value;
    EXPECT_EQ(significant_text(c.value, c.precision), c.significant) << c.value;
  }
  EXPECT_EQ(decimal_text(1e300, 2).size(), 304u) << "a long number is written whole";
  EXPECT_EQ(figure_text(0.456, 1), "0.5");
  for (double missing : {nan, inf, -inf}) EXPECT_EQ(figure_text(missing, 1), "n/a") << missing;
}

void expect_read_in_the_c_form_only() {
  struct read {
    const char* text;
    std::optional<double> value;
  };
  const read cases[] = {
      {"0.45", 0.45}, {"300", 300.0}, {"-2", -2.0}, {"1e-3", 0.001}, {".5", 0.5}, {"5.", 5.0},
      {"0,45", {}},   {"1.5s", {}},   {" 1", {}},   {"1 ", {}},      {"+1", {}},  {"", {}},
      {"0x10", {}},   {"1.2.3", {}},  {",", {}},    {"٣", {}},
  };
  for (const read& c : cases) EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
  // What is written reads back as the same number.
  for (double v : {0.1, 1.0 / 3, 6.02214076e23, 5e-324, -1234.5678})
    EXPECT_EQ(read_number(significant_text(v, 17)), v);
  EXPECT_TRUE(std::isinf(*read_number("inf")));
  EXPECT_EQ(common::rounded_significant(0.123456789, 6), 0.123457);
  EXPECT_EQ(common::rounded_significant(1234567.0, 3), 1230000.0);
}

TEST(number_text, written_as_printf_writes_in_the_c_locale) {
  expect_written_as_printf_would_in_c();
}

TEST(number_text, read_in_the_c_form_only) { expect_read_in_the_c_form_only(); }

TEST(number_text, the_same_under_a_decimal_comma) {
  under_locale german("de_DE.UTF-8");
  if (!german.ok())
    GTEST_SKIP() << "no locale de_DE.UTF-8 here: Debian's locales package and "
                    "'localedef -i de_DE -f UTF-8 de_DE.UTF-8' make it";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 0.45);
  ASSERT_STREQ(printed, "0,45") << "the locale must be one that printf would follow";
  expect_written_as_printf_would_in_c();
  expect_read_in_the_c_form_only();
}

}  // namespace
