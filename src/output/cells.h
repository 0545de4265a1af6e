// The cells of export files: CSV fields, Markdown table cells, numbers, and
// text padded to a column of a plain-text table.
#pragma once

#include <cstddef>
#include <string>

namespace output {

// A CSV field as RFC 4180 has it: in double quotes, with its quotes doubled,
// when it holds a comma, a double quote or a line break; otherwise as it is.
std::string csv_field(const std::string& text);

// A Markdown table cell: '|', '\\', '`' and '*' escaped, line breaks turned
// into spaces.
std::string markdown_cell(const std::string& text);

// value with the given number of decimals, "%.*f": "0.45".
std::string decimal(double value, int decimals);

// How many columns UTF-8 text takes on a terminal: "…", "×" and "–" take
// one each but several bytes.
std::size_t columns(const std::string& text);
// text followed, or preceded, by spaces to width columns; as it is when it
// is as wide already.
std::string left_aligned(const std::string& text, std::size_t width);
std::string right_aligned(const std::string& text, std::size_t width);

}  // namespace output
