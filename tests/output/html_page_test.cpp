// The parts of the exports' HTML pages: text from outside shown as text, a
// command line as a shell reads it back, tables whose headers a screen
// reader can follow, and a page that is HTML5 and nests.
#include "output/html_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_structure.h"
#include "output/shell_words.h"
#include "text.h"

namespace {

using namespace output;

// U+FFFD in UTF-8, the character shown for what cannot be decoded or shown.
const std::string replacement = "\xef\xbf\xbd";

TEST(html_page, outside_text_never_reads_as_markup) {
  // In the case of broken bytes, \xff can start no sequence, and \xc3 needs a continuation byte
  // that "(" is not, so each gives one replacement and "(" stays. \xc2\x9b is well formed but
  // encodes a C1 control, so its two bytes give a single replacement.
  const struct {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"a script", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"an entity", "a&amp;b", "a&amp;amp;b"},
      {"quotes that would end an attribute", "x\" onload='y'", "x&quot; onload=&#39;y&#39;"},
      {"a terminal's escape and a line break", "a\x1b[2J\nb", "a^[[2J^Jb"},
      {"bytes that are not UTF-8, and a C1 control", "ab\xff\xc3(\xc2\x9b",
       "ab" + replacement + replacement + "(" + replacement},
      {"UTF-8 kept", "μ × …", "μ × …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(html_text(c.text), c.shown);
  }
}

TEST(html_page, a_command_line_reads_back_in_a_shell) {
  EXPECT_EQ(shell_words({"offscreen-bench-report", "-n", "10", "--json=out/r.json"}),
            "offscreen-bench-report -n 10 --json=out/r.json");
  // The empty word needs quotes or the shell would drop it. A single quote cannot stand inside
  // single quotes, so it's closes the quotes, adds an escaped one and opens them again. The
  // backslash stays single, being literal there.
  EXPECT_EQ(shell_words({"r", "--config", "backend=egl A=two\\ words", "", "it's"}),
            "r --config 'backend=egl A=two\\ words' '' 'it'\\''s'");
  // Escaped for the page: the quotes and the angle brackets are text.
  EXPECT_EQ(html_command({"r", "--env", "A=<b>"}),
            "<pre class=\"command\"><code>r --env &#39;A=&lt;b&gt;&#39;</code></pre>\n");
}

TEST(html_page, tables_name_their_headers_for_a_screen_reader) {
  html_table t;
  t.caption = "Figures & <more>";
  t.headers = {"#", "Configuration", "Median"};
  t.numeric = {false, false, true};
  // The first two cells of a row become row headers, and the third stays a plain cell.
  t.row_headers = 2;
  // The spans add up to the three columns, 2 + 1. A group without a name becomes a plain cell, so
  // that no empty header is read out.
  t.groups = {{"", 2}, {"threads", 1}};
  t.rows = {{"1", "A=<x>", "0.45 s"}};
  const std::string markup = html_table_markup(t);
  EXPECT_TRUE(has(markup, "<caption>Figures &amp; &lt;more&gt;</caption>")) << markup;
  EXPECT_TRUE(
      has(markup, "<td colspan=\"2\"></td><th scope=\"colgroup\" colspan=\"1\">threads</th>"))
      << markup;
  EXPECT_TRUE(has(markup, "<th scope=\"col\">#</th><th scope=\"col\">Configuration</th>"))
      << markup;
  EXPECT_TRUE(has(markup, "<tr><th scope=\"row\">1</th><th scope=\"row\">A=&lt;x&gt;</th>"
                          "<td class=\"num\">0.45 s</td></tr>"))
      << markup;
  EXPECT_EQ(html_nesting_fault(markup), "");
}

TEST(html_page, a_page_is_html5_and_its_charts_inline) {
  // Begins with an XML declaration, which has no place inside HTML; the figure must drop it and
  // keep the svg element.
  const std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">"
      "<title id=\"c-title\">T</title></svg>\n";
  const std::string page =
      html_page("Report <1>", html_figure(svg, "a chart") + html_facts({{"Host", "h&s"}}) +
                                  html_list({"Warning: <w>"}, "findings"));
  // Searching backwards from position 0 can match only there, so this checks how the page starts.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">", 0),
            0u)
      << page;
  EXPECT_TRUE(has(page, "<title>Report &lt;1&gt;</title>")) << page;
  EXPECT_TRUE(has(page, "@media print")) << page;
  EXPECT_FALSE(has(page, "<?xml")) << page;
  EXPECT_TRUE(has(page, "<figure>\n<svg xmlns")) << page;
  EXPECT_TRUE(has(page, "<dt>Host</dt><dd>h&amp;s</dd>")) << page;
  EXPECT_TRUE(has(page, "<ul class=\"findings\">\n<li>Warning: &lt;w&gt;</li>")) << page;
  // Nothing to fetch: no script, no link, no source elsewhere.
  for (const char* outside : {"<script", "<link", "src=", "href=", "@import", "url("})
    EXPECT_FALSE(has(page, outside)) << outside;
  // An empty string means that no fault was found in how the elements nest.
  EXPECT_EQ(html_nesting_fault(page), "");
}

}  // namespace
