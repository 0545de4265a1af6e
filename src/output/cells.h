// The cells of export files: CSV fields, Markdown table cells, numbers, and
// text padded to a column of a plain-text table; text from outside (a path,
// a setting, a string of Mesa's) as a terminal or a reader may be shown it.
#pragma once

#include <cstddef>
#include <string>

namespace output {

// A CSV field as RFC 4180 has it: in double quotes, with its quotes doubled,
// when it holds a comma, a double quote or a line break; otherwise as it is,
// byte for byte. Text that starts with '=', '+', '-', '@', a tab or a CR,
// which a spreadsheet would run as a formula, starts with a single quote
// first ("'=2+5"); a negative number ("-1.5", "-2e3") stays as it is.
std::string csv_field(const std::string& text);

// Text that can neither drive a terminal nor break the lines around it:
// each control character (U+0000 to U+001F, U+007F) in caret notation, as
// cat -v and less show it ("^[" for ESC, "^J" for a line feed, "^I" for a
// tab, "^?" for DEL), a C1 control (U+0080 to U+009F) and each byte that is
// not UTF-8 as U+FFFD; everything else as it is. Carets rather than
// backslash escapes, which a configuration's label already uses for its own
// characters ("A=two\ words"), so that neither can be read as the other;
// ASCII, which every font can show.
std::string visible_text(const std::string& text);
// The same with line feeds kept, for a message of several lines.
std::string visible_lines(const std::string& text);

// A Markdown cell, also good in a heading or a list item, that shows the
// text as it is and nothing else: as visible_text(), with '<', '>' and '&'
// as HTML entities, so that nothing reads as HTML, and '\\', '|', '`', '*',
// '~', '[', ']', '#', and '_' but between letters or digits, escaped, so
// that nothing ends the row or makes a [text](target) link, an image, code,
// emphasis or the end of a heading. (A viewer may still link a bare URL,
// which shows where it goes.)
std::string markdown_cell(const std::string& text);

// The length of the well-formed UTF-8 sequence at text[at], with its code
// point in code; 0 where the bytes there are no UTF-8 (overlong forms,
// surrogates, values beyond U+10FFFF, a sequence cut short). The one
// decoder of the text the programs show, in a terminal, a page or a chart.
std::size_t utf8_char_at(const std::string& text, std::size_t at, unsigned& code);

// How many columns UTF-8 text takes on a terminal: "…", "×" and "–" take
// one each but several bytes.
std::size_t columns(const std::string& text);
// text followed, or preceded, by spaces to width columns; as it is when it
// is as wide already.
std::string left_aligned(const std::string& text, std::size_t width);
std::string right_aligned(const std::string& text, std::size_t width);

}  // namespace output
