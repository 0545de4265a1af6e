/*
 * Converts doubles to text and back through std::to_chars and std::from_chars. The formatters meet
 * in chars(), which sets the buffer size and the fallback for a figure that does not fit. Rounding
 * goes out through the text and comes back in through read_number().
 */
#include "common/number_text.h"

#include <charconv>
#include <cmath>

namespace common {

namespace {

// Room for the longest "%.*f" of a double that the programs write: 309
// digits before the point, up to 17 after it.
constexpr std::size_t room = 400;

std::string chars(double value, std::chars_format format, int precision) {
  char text[room];
  const std::to_chars_result r = std::to_chars(text, text + room, value, format, precision);
  // A text longer than the buffer is not cut short: 1e300 with 200 decimals needs 502 characters,
  // so it gives missing_figure.
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string(missing_figure);
}

}  // namespace

std::string decimal_text(double value, int decimals) {
  return chars(value, std::chars_format::fixed, decimals);
}

std::string significant_text(double value, int digits) {
  return chars(value, std::chars_format::general, digits);
}

double rounded_significant(double value, int digits) {
  // 123456 to 2 digits is written "1.2e+05" and read back as 120000; a text that does not parse
  // leaves value unrounded.
  return read_number(significant_text(value, digits)).value_or(value);
}

std::string short_number(double value) { return significant_text(value, 6); }

std::string figure_text(double value, int decimals) {
  return std::isfinite(value) ? decimal_text(value, decimals) : std::string(missing_figure);
}

std::optional<double> read_number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, value);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return value;
}

}  // namespace common
