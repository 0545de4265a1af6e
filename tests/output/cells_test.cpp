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
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\rb", "\"a\rb\""},
      {"a\nb", "\"a\nb\""},
      {"A=x|y", "A=x|y"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

TEST(export_cells, markdown_cells_escape_what_would_end_or_mark_them) {
  EXPECT_EQ(markdown_cell("A=x|y\\z`*\nw"), "A=x\\|y\\\\z\\`\\* w");
  EXPECT_EQ(markdown_cell("a\r\nb"), "a  b");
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
