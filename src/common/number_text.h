// Numbers as the programs write and read them: the same text whatever the
// locale. printf("%f") and strtod() follow LC_NUMERIC, and a library that
// calls setlocale(LC_ALL, "") in the process (a toolkit, a driver) would
// turn "0.45" into "0,45" in every export and in the benchmark's lines that
// the report parses; std::to_chars and std::from_chars never look at it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// What a table, a text or a page shows where a figure is missing or not a
// number.
constexpr const char* missing_figure = "n/a";

// value with `decimals` digits after the point, as printf's "%.*f" writes
// it in the C locale: "0.45", "-3", "nan", "inf".
std::string decimal_text(double value, int decimals);

// value with at most `digits` significant digits, as printf's "%.*g" writes
// it in the C locale: "1.23457", "1e+07", "0.0001".
std::string significant_text(double value, int digits);

// The number that significant_text() writes, read back: value rounded to
// `digits` significant digits, for a JSON number as precise as the figure.
double rounded_significant(double value, int digits);

// A number as the help and the messages show it, seconds, percents or
// milliseconds: at most 6 significant digits, no trailing zeros ("300",
// "0.5", "2.5e+06").
std::string short_number(double value);

// decimal_text(), or missing_figure for NaN and infinities.
std::string figure_text(double value, int decimals);

// The number that the whole text spells in the C locale's form ("0.45",
// "-2", "1e-3", "inf"), or nothing: no space, no leading '+', no decimal
// comma, nothing after it.
std::optional<double> read_number(std::string_view text);

}  // namespace common
