/*
 * Makes text fit for CSV, Markdown, a terminal or a padded column. visible() walks the text
 * through utf8_char_at() and replaces control characters and malformed bytes; its two wrappers
 * differ only in whether line feeds survive. markdown_cell() escapes what visible_text() returns,
 * whereas csv_field() works on the raw bytes and keeps control characters.
 */
#include "output/cells.h"

namespace output {

namespace {

// "-12", "-0.5", "-1e-3": a negative number as a spreadsheet reads it,
// which no formula can hide in.
bool is_negative_number(const std::string& text) {
  // Starts past the sign, which the last line checks. "-1e-3" is read to its end, while "-1+cmd"
  // stops at the '+' and is refused; a lone "-" has no digits.
  std::size_t i = 1, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == exponent) return false;
  }
  return i == text.size() && text[0] == '-';
}

}  // namespace

std::string csv_field(const std::string& text) {
  // A spreadsheet runs a cell that starts with one of these as a formula
  // (=HYPERLINK(...), +cmd|...): text from another machine's export gets a
  // quote before it, which shows it as text.
  const bool formula = !text.empty() &&
                       std::string("=+-@\t\r").find(text[0]) != std::string::npos &&
                       !is_negative_number(text);
  const std::string cell = formula ? "'" + text : text;
  // Tested after the single quote is added, so that quote ends up inside the double quotes.
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The index must be below text.size(). When 0 is returned, code may be untouched or half built, so
// test the length first.
std::size_t utf8_char_at(const std::string& text, std::size_t at, unsigned& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  // E0 and F0 raise the lower bound against overlong forms; ED lowers the upper one against
  // surrogates, and F4 to stay within U+10FFFF.
  unsigned low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  // Keeps the lead byte's payload bits: the mask is 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. E2
  // 80 A6 gives 0x2, then 0x80, then 0x2026.
  code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned b = byte(at + i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf)) return 0;
    code = (code << 6) | (b & 0x3f);
  }
  return length;
}

namespace {

const char replacement[] = "\xef\xbf\xbd";  // U+FFFD

std::string visible(const std::string& text, bool keep_line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    unsigned code = 0;
    const std::size_t length = utf8_char_at(text, at, code);
    if (length == 0) {
      out += replacement;
      // Skips one byte only, so that a valid character right after a bad byte is still decoded.
      ++at;
      continue;
    }
    if (code == '\n' && keep_line_feeds) {
      out += '\n';
    } else if (code < 0x20 || code == 0x7f) {
      out += '^';
      out += static_cast<char>(code ^ 0x40);  // "^@" to "^_", and "^?" for DEL
    } else if (code >= 0x80 && code <= 0x9f) {
      out += replacement;
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

bool letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string visible_text(const std::string& text) { return visible(text, false); }

std::string visible_lines(const std::string& text) { return visible(text, true); }

std::string markdown_cell(const std::string& text) {
  // Line feeds are already "^J" here, so the cell stays on one row. Going byte by byte works
  // because the bytes of a multi-byte character are 0x80 or above and match no test below.
  const std::string shown = visible_text(text);
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '_' && i > 0 && i + 1 < shown.size() && letter_or_digit(shown[i - 1]) &&
               letter_or_digit(shown[i + 1])) {
      out += c;  // within a word, as in LP_NUM_THREADS, it marks nothing
    } else if (c == '\\' || c == '|' || c == '`' || c == '*' || c == '~' || c == '[' || c == ']' ||
               c == '#' || c == '_') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t columns(const std::string& text) {
  std::size_t shown = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted: the three bytes of "…" add 1.
  for (unsigned char c : text) shown += (c & 0xc0) != 0x80 ? 1 : 0;
  return shown;
}

std::string left_aligned(const std::string& text, std::size_t width) {
  const std::size_t shown = columns(text);
  // The comparison also keeps the unsigned subtraction from wrapping round.
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string right_aligned(const std::string& text, std::size_t width) {
  const std::size_t shown = columns(text);
  return shown >= width ? text : std::string(width - shown, ' ') + text;
}

}  // namespace output
