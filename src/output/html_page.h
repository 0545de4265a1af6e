// The parts of a self-contained HTML page as the exports write it: text from
// outside escaped, tables with their headers marked for a screen reader,
// lists of facts, SVG charts inline, and the page around them with its
// styles, for the screen and for print. No script and no external resource:
// the page reads the same saved anywhere, offline or printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "output/wording.h"

namespace output {

// Text as HTML character data or attribute value: as visible_text() shows
// it (control characters in caret notation, bytes that are not UTF-8 and C1
// controls as U+FFFD), with '&', '<', '>', '"' and '\'' as references, so
// that nothing reads as markup whatever a label or a driver's string holds.
std::string html_text(const std::string& text);

// A table: cells are text, escaped here. The first row_headers cells of
// each row are the row's headers (<th scope="row">), the column headers
// <th scope="col">; a column marked numeric is aligned to the right.
struct html_table {
  std::string caption;
  std::vector<std::string> headers;
  std::vector<bool> numeric;  // per column; missing entries: not numeric
  std::vector<std::vector<std::string>> rows;
  std::size_t row_headers = 1;
  // A row above the headers that names groups of columns (<th
  // scope="colgroup">), each its label and how many columns it spans; a
  // group without a label is left blank. None when empty.
  std::vector<std::pair<std::string, std::size_t>> groups;
};
std::string html_table_markup(const html_table& table);

// Facts as a description list: each name and its value, both escaped.
// The paragraph that says how far an unfinished work had got
// (progress_text()), or "" for a finished one.
std::string html_progress(const progress& p);

std::string html_facts(const std::vector<std::pair<std::string, std::string>>& facts);

// Items as a list, each escaped; class_name, if not "", marks the list.
std::string html_list(const std::vector<std::string>& items, const std::string& class_name = "");

// The answer that a reader looks for first (a gate's verdict, a
// recommendation): the headline in bold in a box of its own, the details
// below it as a list, all escaped. A failure says so in words, and its box
// has a heavier border: nothing relies on colour alone.
std::string html_verdict(const std::string& headline, const std::vector<std::string>& details,
                         bool failed);

// An SVG document as an element of the page, in a figure with the caption
// given (escaped): without its XML declaration, which HTML does not read.
std::string html_figure(const std::string& svg, const std::string& caption);

// The command line as a block of code, escaped.
std::string html_command(const std::vector<std::string>& command_line);
// A command line already in a shell's words, the same way.
std::string html_command(const std::string& shell_line);

// The whole page: HTML5 in English, UTF-8, with title (escaped) and body
// (markup, as the functions above make it), and the styles for screen and
// print.
std::string html_page(const std::string& title, const std::string& body);

}  // namespace output
