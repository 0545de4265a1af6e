/*
 * Builds HTML by joining strings: each function returns a finished fragment, and html_page() sets
 * the fragments that a caller has joined between the head, with the styles inline, and the closing
 * tags. Text goes through html_text() on its way into markup. Two arguments are taken as markup
 * already and go in unescaped, the svg of html_figure() and the body of html_page(), so a caller
 * must not put raw text into either. Nothing is kept between calls, and the fragments appear in
 * the order in which the caller appends them.
 */
#include "output/html_page.h"

#include "output/cells.h"
#include "output/shell_words.h"

namespace output {

namespace {

// Kept plain so that the page prints well: the tables keep their rules and
// the charts their size on paper, and nothing relies on colour alone.
const char* const styles = R"(
:root { color-scheme: light; }
body { font-family: system-ui, sans-serif; line-height: 1.4; margin: 1.5rem auto;
       max-width: 72rem; padding: 0 1rem; color: #1a1a1a; background: #ffffff; }
h1 { font-size: 1.6rem; margin-bottom: 0.2rem; }
h2 { font-size: 1.25rem; margin-top: 2rem; border-bottom: 1px solid #cccccc; }
h3 { font-size: 1.05rem; margin-top: 1.4rem; }
table { border-collapse: collapse; margin: 0.6rem 0; font-size: 0.92rem; }
div.table { overflow-x: auto; }
caption { text-align: left; padding-bottom: 0.3rem; color: #333333; }
th, td { border: 1px solid #bbbbbb; padding: 0.15rem 0.4rem; vertical-align: top; }
thead th { background: #eeeeee; text-align: left; }
thead th[scope="colgroup"] { text-align: center; }
thead td { border: none; }
tbody th { text-align: left; font-weight: normal; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 0.1rem 1rem; }
dl.facts dt { font-weight: 600; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
pre.command { background: #f4f4f4; padding: 0.5rem; white-space: pre-wrap;
              overflow-wrap: anywhere; border: 1px solid #dddddd; }
div.verdict { border: 2px solid #555555; padding: 0.2rem 0.8rem; margin: 1rem 0; }
div.verdict.failed { border: 4px double #b00020; }
div.verdict ul { margin: 0.2rem 0 0.4rem; }
figure { margin: 1rem 0; overflow-x: auto; }
figure svg { height: auto; }
figcaption { font-size: 0.9rem; color: #444444; }
@media print {
  body { margin: 0; max-width: none; font-size: 10pt; }
  div.table { overflow: visible; }
  h2 { break-after: avoid; }
  table, figure, dl { break-inside: avoid; }
  pre.command { border: none; }
  figure { overflow: visible; }
  figure svg { width: 100%; }
}
)";

}  // namespace

// visible_text() runs first, on the raw bytes, and its result is then escaped in one pass into a
// second string, so the ampersand of a reference just written is not escaped again. A second call
// on the result would do that, and the reader would see the references themselves: text must come
// here exactly once.
std::string html_text(const std::string& text) {
  const std::string shown = visible_text(text);
  std::string out;
  out.reserve(shown.size());
  for (char c : shown) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_table_markup(const html_table& table) {
  // The bound is tested before the index, as numeric may be shorter than a row, or empty.
  auto numeric = [&](std::size_t column) {
    return column < table.numeric.size() && table.numeric[column];
  };
  std::string o = "<div class=\"table\"><table>\n";
  if (!table.caption.empty()) o += "<caption>" + html_text(table.caption) + "</caption>\n";
  o += "<thead>";
  if (!table.groups.empty()) {
    o += "<tr>";
    // The spans are written as given, not checked against the headers: they should add up to the
    // number of columns, as a blank group of 1 and a labelled one of 2 do over three headers. A
    // blank group is a td, so that no empty header is announced, and the styles take the border
    // off it.
    for (const auto& [label, span] : table.groups) {
      const std::string columns = " colspan=\"" + std::to_string(span) + "\"";
      o += label.empty() ? "<td" + columns + "></td>"
                         : "<th scope=\"colgroup\"" + columns + ">" + html_text(label) + "</th>";
    }
    o += "</tr>\n";
  }
  o += "<tr>";
  for (const std::string& h : table.headers) o += "<th scope=\"col\">" + html_text(h) + "</th>";
  o += "</tr></thead>\n<tbody>\n";
  for (const std::vector<std::string>& row : table.rows) {
    o += "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Both tests count from the row's first cell, so with row_headers at 1 a mark in numeric[0]
      // has no effect and numeric[1] is the first that aligns a cell.
      if (i < table.row_headers)
        o += "<th scope=\"row\">" + html_text(row[i]) + "</th>";
      else
        o += std::string(numeric(i) ? "<td class=\"num\">" : "<td>") + html_text(row[i]) + "</td>";
    }
    o += "</tr>\n";
  }
  return o + "</tbody>\n</table></div>\n";
}

std::string html_progress(const progress& p) {
  if (p.now == progress::state::finished) return "";
  return "<p class=\"progress\"><strong>" + html_text(progress_text(p)) + "</strong></p>\n";
}

// Without facts the list element is still written, empty, where html_list() gives "".
std::string html_facts(const std::vector<std::pair<std::string, std::string>>& facts) {
  std::string o = "<dl class=\"facts\">\n";
  for (const auto& [name, value] : facts)
    o += "<dt>" + html_text(name) + "</dt><dd>" + html_text(value) + "</dd>\n";
  return o + "</dl>\n";
}

std::string html_list(const std::vector<std::string>& items, const std::string& class_name) {
  // html_verdict() passes its details here unchecked and relies on this to leave no empty list in
  // the box.
  if (items.empty()) return "";
  std::string o = class_name.empty() ? "<ul>\n" : "<ul class=\"" + html_text(class_name) + "\">\n";
  for (const std::string& item : items) o += "<li>" + html_text(item) + "</li>\n";
  return o + "</ul>\n";
}

std::string html_verdict(const std::string& headline, const std::vector<std::string>& details,
                         bool failed) {
  // A failure adds a second class beside "verdict" rather than another name, so the box keeps the
  // common rules and the failed ones override its border.
  return std::string("<div class=\"verdict") + (failed ? " failed" : "") +
         "\" role=\"status\">\n<p><strong>" + html_text(headline) + "</strong></p>\n" +
         html_list(details) + "</div>\n";
}

std::string html_figure(const std::string& svg, const std::string& caption) {
  std::string element = svg;
  if (element.compare(0, 5, "<?xml") == 0) {
    const std::size_t end = element.find("?>");
    // The 2 takes in the closing mark itself: with that mark at position 19, 21 characters go. A
    // declaration that is never closed takes the whole text with it, which leaves a figure with
    // only its caption.
    element.erase(0, end == std::string::npos ? element.size() : end + 2);
    while (!element.empty() && element.front() == '\n') element.erase(0, 1);
  }
  return "<figure>\n" + element + "<figcaption>" + html_text(caption) +
         "</figcaption>\n</figure>\n";
}

std::string html_command(const std::vector<std::string>& command_line) {
  // Quoting for the shell comes before escaping for HTML: the quotes that shell_words() adds
  // become references, which a browser shows as quotes again.
  return html_command(shell_words(command_line));
}

std::string html_command(const std::string& shell_line) {
  return "<pre class=\"command\"><code>" + html_text(shell_line) + "</code></pre>\n";
}

std::string html_page(const std::string& title, const std::string& body) {
  // The charset stands before the title, the first text that may hold bytes beyond ASCII.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         html_text(title) + "</title>\n<style>" + styles +
         "</style>\n</head>\n"
         "<body>\n" +
         body + "</body>\n</html>\n";
}

}  // namespace output
