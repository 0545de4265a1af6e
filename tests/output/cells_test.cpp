// The cells of the export formats: what a CSV field and a Markdown cell
// must escape for the row around them to stay one row, and the width of
// text in terminal columns, which is not its length in bytes.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "output/cells.h"

namespace {

using namespace output;

TEST(export_cells, csv_fields_are_quoted_only_where_rfc_4180_needs_it) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},   {"", ""},
      {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\rb", "\"a\rb\""}, {"a\nb", "\"a\nb\""},
      {"A=x|y", "A=x|y"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

TEST(export_cells, csv_fields_that_a_spreadsheet_would_run_start_with_a_quote) {
  const std::pair<const char*, const char*> cases[] = {
      {"=2+5", "'=2+5"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"-", "'-"},
      {"-e3", "'-e3"},
      {"-1e", "'-1e"},
      {"-.", "'-."},
      // Negative numbers stay numbers; the sign elsewhere is no formula.
      {"-12", "-12"},
      {"-0.5", "-0.5"},
      {"-.5", "-.5"},
      {"-1e-3", "-1e-3"},
      {"-2E+4", "-2E+4"},
      {"LP_NUM_THREADS=1", "LP_NUM_THREADS=1"},
      {"a=b+c", "a=b+c"},
      {" =1", " =1"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

TEST(export_cells, markdown_cells_escape_what_would_end_or_mark_them) {
  const std::pair<const char*, const char*> cases[] = {
      {"A=x|y\\z`*\nw", "A=x\\|y\\\\z\\`\\*^Jw"},
      {"a\r\nb", "a^M^Jb"},
      // Nothing reads as HTML, an entity, a link or an image.
      {"B=<script>&amp;", "B=&lt;script&gt;&amp;amp;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"![x](http://example.com/)", "!\\[x\\](http://example.com/)"},
      {"<http://example.com/>", "&lt;http://example.com/&gt;"},
      // Nor as emphasis, a strike-through or the end of a heading; '_' within
      // a word marks nothing and stays.
      {"LP_NUM_THREADS=_1_ ~~a~~ #", "LP_NUM_THREADS=\\_1\\_ \\~\\~a\\~\\~ \\#"},
      {"_a", "\\_a"},
      {"a_", "a\\_"},
      {"A=\x1b[31m", "A=^\\[\\[31m"},
  };
  for (const auto& [text, cell] : cases) EXPECT_EQ(markdown_cell(text), cell) << text;
}

// Control characters in caret notation, whatever is around them; what is
// not UTF-8, and C1 controls, as U+FFFD; the rest, accents, symbols and
// emoji included, untouched.
TEST(export_cells, visible_text_shows_every_control_character) {
  const std::pair<std::string, const char*> cases[] = {
      {"plain: /tmp/a b.json", "plain: /tmp/a b.json"},
      {"A=\x1b[2J\x1b]0;title\x07", "A=^[[2J^[]0;title^G"},
      {std::string("nul\0tab\tcr\rlf\ndel\x7f", 18), "nul^@tab^Icr^Mlf^Jdel^?"},
      {"\x01\x1f", "^A^_"},
      {"C1 \xc2\x9b"
       "31m \xc2\x85",
       "C1 \xef\xbf\xbd"
       "31m \xef\xbf\xbd"},
      {"Latin-1 caf\xe9, cut \xe2\x80", "Latin-1 caf\xef\xbf\xbd, cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80",
       "overlong \xef\xbf\xbd\xef\xbf\xbd, surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"café × … – \xf0\x9f\x98\x80 \xc2\xa0", "café × … – \xf0\x9f\x98\x80 \xc2\xa0"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(visible_text(text), shown) << text;
  // Tables align what is shown.
  EXPECT_EQ(columns(visible_text("a\x1b"
                                 "b")),
            4u);
  EXPECT_EQ(visible_lines("first\n  \x1b[1mnext\r\n"), "first\n  ^[[1mnext^M\n");
}

// The decoder of every text shown: each sequence at the edges of what
// UTF-8 allows gives its length and code point, and each beyond them 0.
TEST(export_cells, utf8_is_decoded_to_the_edges_of_what_it_allows) {
  const struct {
    std::string bytes;
    std::size_t length;
    unsigned code;
  } cases[] = {
      {"A", 1, 0x41},
      {"\x7f", 1, 0x7f},
      {"\xc2\x80", 2, 0x80},
      {"\xdf\xbf", 2, 0x7ff},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xed\x9f\xbf", 3, 0xd7ff},
      {"\xee\x80\x80", 3, 0xe000},
      {"\xef\xbf\xbf", 3, 0xffff},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xc1\xbf", 0, 0},          // overlong
      {"\xe0\x9f\xbf", 0, 0},      // overlong
      {"\xed\xa0\x80", 0, 0},      // a surrogate
      {"\xf0\x8f\xbf\xbf", 0, 0},  // overlong
      {"\xf4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xe2\x80", 0, 0},      // cut short
      {"\xe2\x28\xa1", 0, 0},  // a second byte that is no continuation
  };
  for (const auto& c : cases) {
    unsigned code = 0;
    EXPECT_EQ(utf8_char_at(c.bytes, 0, code), c.length) << visible_text(c.bytes);
    if (c.length > 0) {
      EXPECT_EQ(code, c.code) << visible_text(c.bytes);
    }
  }
  // At an offset, reading no further than the text's end.
  unsigned code = 0;
  EXPECT_EQ(utf8_char_at("a\xc3\xa9", 1, code), 2u);
  EXPECT_EQ(code, 0xe9u);
  EXPECT_EQ(utf8_char_at(std::string("a\xc3"), 1, code), 0u);
}

TEST(export_cells, text_is_aligned_by_its_columns_not_its_bytes) {
  EXPECT_EQ(columns("0.20 … 0.30"), 11u);
  EXPECT_EQ(columns("× 1"), 3u);
  EXPECT_EQ(left_aligned("× 1", 5), "× 1  ");
  EXPECT_EQ(right_aligned("–", 3), "  –");
  // Text as wide as the column, or wider, is left as it is.
  EXPECT_EQ(left_aligned("speed-up", 8), "speed-up");
  EXPECT_EQ(right_aligned("multithreaded", 4), "multithreaded");
}

}  // namespace
