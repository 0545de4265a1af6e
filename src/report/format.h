// The report as text for the terminal, as JSON and as Markdown.
#pragma once

#include <string>

#include "report/results.h"

namespace report {

std::string text_report(const report_data& data);
std::string json_report(const report_data& data);
std::string markdown_report(const report_data& data);

// A JSON string literal, quotes included: '"', '\\' and every control
// character escaped, bytes of 0x80 and above passed through, since the input
// is taken to be UTF-8.
std::string json_string(const std::string& text);
// A JSON number with up to 6 significant digits, or null for NaN and
// infinities, which JSON cannot express.
std::string json_number(double value);

// A Markdown table cell: '|', '\\', '`' and '*' escaped, line breaks turned
// into spaces.
std::string markdown_cell(const std::string& text);

}  // namespace report
