#include "output/cells.h"

#include <cstdio>

namespace output {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string markdown_cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|' || c == '\\' || c == '`' || c == '*') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string decimal(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::size_t columns(const std::string& text) {
  std::size_t shown = 0;
  for (unsigned char c : text) shown += (c & 0xc0) != 0x80 ? 1 : 0;
  return shown;
}

std::string left_aligned(const std::string& text, std::size_t width) {
  const std::size_t shown = columns(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string right_aligned(const std::string& text, std::size_t width) {
  const std::size_t shown = columns(text);
  return shown >= width ? text : std::string(width - shown, ' ') + text;
}

}  // namespace output
