// The SVG chart module on fixed charts: read back by a real XML parser, one
// mark per point with its class, nothing external, any label bytes safe,
// and ticks and positions that can be worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "plot/svg_chart.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using namespace plot;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The numbers of one attribute of every element that has the class.
std::vector<double> attribute_of(const std::string& svg, const std::string& tag,
                                 const std::string& cls, const std::string& name) {
  const std::regex element("<" + tag + " class=\"" + cls + "\"[^>]* " + name +
                           "=\"([-0-9.]+)\"");
  std::vector<double> values;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it)
    values.push_back(std::stod((*it)[1]));
  return values;
}

TEST(svg_chart, one_mark_per_point_in_every_look) {
  chart c;
  c.title = "Runs";
  c.subtitle = "a subtitle";
  c.x.title = "worker count K";
  c.y.title = "seconds";
  c.all = {
      {"runs", look::markers, {{1, 0.2}, {2, 0.3}, {3, nan}, {4, 0.25}}, "run"},
      {"medians", look::tick, {{1, 0.22}, {2, 0.28}}, "median"},
      {"measured", look::line, {{1, 1}, {2, 2}, {4, 3.5}}, "curve"},
      {"ideal", look::dashed_line, {{1, 1}, {2, 2}, {4, 4}}, "ideal"},
      {"", look::line_with_markers, {{1, 0.5}, {2, 0.6}, {4, 0.7}}, "both"},
  };
  const std::string svg = render_svg(c);
  const svg_reading r = read_svg(svg);
  ASSERT_TRUE(r.parsed) << r.error << svg;
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  EXPECT_EQ(r.count("circle.run"), 3);  // the point without a y is left out
  EXPECT_EQ(r.count("line.median"), 2);
  EXPECT_EQ(r.count("path.curve"), 1);
  EXPECT_EQ(r.count("path.ideal"), 1);
  EXPECT_EQ(r.count("path.both"), 1);
  EXPECT_EQ(r.count("circle.both"), 3);
  EXPECT_TRUE(std::regex_search(svg, std::regex("<path class=\"ideal\"[^>]*stroke-dasharray")));
  EXPECT_FALSE(std::regex_search(svg, std::regex("<path class=\"curve\"[^>]*stroke-dasharray")));
  // Four legend entries: the unlabelled series has none.
  for (const char* text : {"runs", "medians", "measured", "ideal", "Runs", "a subtitle",
                           "seconds", "worker count K"})
    EXPECT_NE(std::find(r.texts.begin(), r.texts.end(), text), r.texts.end()) << text;
  EXPECT_TRUE(has(svg, "viewBox=\"0 0 800 480\"")) << svg;
}

TEST(svg_chart, labels_cannot_break_the_document) {
  chart c;
  c.title = "<script>alert(1)</script> & \"quotes\" 'too'";
  c.subtitle = std::string("bad bytes: \xff\xc3( and a control \x01 char, ") +
               "overlong \xc0\xaf, surrogate \xed\xa0\x80, μ kept";
  c.x.categories = {{1, "A=1 </text>"}, {2, "B=\x02"}};
  c.all = {{"class \" quote", look::markers, {{1, 1}, {2, 2}}, "run\" onload=\"x"}};
  const svg_reading r = read_svg(render_svg(c));
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  const std::string fffd = "\xef\xbf\xbd";
  ASSERT_FALSE(r.texts.empty());
  EXPECT_EQ(r.texts[0], c.title);  // the text as it was, not markup
  EXPECT_EQ(r.texts[1].rfind("bad bytes: " + fffd + fffd + "( and", 0), 0u) << r.texts[1];
  EXPECT_TRUE(has(r.texts[1], "control " + fffd + " char")) << r.texts[1];
  EXPECT_TRUE(has(r.texts[1], "overlong " + fffd + fffd)) << r.texts[1];
  EXPECT_TRUE(has(r.texts[1] + (r.texts.size() > 2 ? r.texts[2] : ""), "μ kept"));
  EXPECT_NE(std::find(r.texts.begin(), r.texts.end(), "A=1 </text>"), r.texts.end());
  EXPECT_NE(std::find(r.texts.begin(), r.texts.end(), "B=" + fffd), r.texts.end());
  EXPECT_EQ(xml_text("a<b>&\"'\n"), "a&lt;b&gt;&amp;&quot;&apos;&#10;");
}

struct ticks_case {
  double low, high;
  std::vector<double> expected;
};

TEST(svg_chart, nice_ticks_are_one_two_or_five_times_a_power_of_ten) {
  const ticks_case cases[] = {
      {0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {0, 0.93, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {0.26, 0.31, {0.26, 0.27, 0.28, 0.29, 0.30, 0.31}},
      {0, 47, {0, 10, 20, 30, 40, 50}},
      {-1.2, 3.7, {-2, -1, 0, 1, 2, 3, 4}},
      {0, 2400, {0, 500, 1000, 1500, 2000, 2500}},
  };
  for (const ticks_case& c : cases) {
    const std::vector<double> ticks = nice_ticks(c.low, c.high);
    ASSERT_EQ(ticks.size(), c.expected.size()) << c.low << " … " << c.high;
    for (std::size_t i = 0; i < ticks.size(); ++i)
      EXPECT_NEAR(ticks[i], c.expected[i], 1e-9) << c.low << " … " << c.high;
  }
}

TEST(svg_chart, positions_follow_the_axis) {
  // On a power-of-two axis 1, 2, 4 and 8 are equally spaced, and y from zero
  // puts 0 on the x axis and the double twice as high above it.
  chart c;
  c.x.log2 = true;
  c.all = {{"", look::markers, {{1, 0}, {2, 1}, {4, 2}, {8, 4}}, "run"}};
  const std::string svg = render_svg(c);
  const std::vector<double> cx = attribute_of(svg, "circle", "run", "cx");
  const std::vector<double> cy = attribute_of(svg, "circle", "run", "cy");
  ASSERT_EQ(cx.size(), 4u) << svg;
  EXPECT_NEAR(cx[1] - cx[0], cx[2] - cx[1], 0.02);
  EXPECT_NEAR(cx[3] - cx[2], cx[2] - cx[1], 0.02);
  EXPECT_NEAR(cy[0] - cy[2], 2 * (cy[0] - cy[1]), 0.02);
  EXPECT_NEAR(cy[0] - cy[3], 2 * (cy[0] - cy[2]), 0.02);
  // Non-positive x has no place on a power-of-two axis.
  c.all[0].points.push_back({0, 1});
  EXPECT_EQ(attribute_of(render_svg(c), "circle", "run", "cx").size(), 4u);
}

TEST(svg_chart, long_category_labels_are_wrapped_within_their_room) {
  chart c;
  const std::string label =
      "backend=egl LP_NUM_THREADS=1 GALLIUM_DRIVER=softpipe A_VERY_LONG_VARIABLE_NAME=1";
  for (int k = 1; k <= 4; ++k) c.x.categories.push_back({k, label});
  c.all = {{"runs", look::markers, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, "run"}};
  const svg_reading r = read_svg(render_svg(c));
  ASSERT_TRUE(r.parsed) << r.error;
  // Four categories on 800 px leave under 200 px each: 11 px text of about
  // 6.6 px a character gives lines of at most 26 characters.
  std::string joined;
  int lines = 0;
  for (const std::string& t : r.texts) {
    if (!has(label, t) || t.size() < 4) continue;
    EXPECT_LE(t.size(), 26u) << t;
    if (lines++ < 6) joined += t;
  }
  EXPECT_GE(lines, 4 * 3);
  EXPECT_TRUE(has(joined, "backend=egl")) << joined;
}

TEST(svg_chart, colours_come_from_the_palette_and_differ) {
  chart c;
  c.all = {{"a", look::line, {{0, 0}, {1, 1}}, "a", 1},
           {"b", look::line, {{0, 0}, {1, 2}}, "b"},
           {"c", look::line, {{0, 0}, {1, 3}}, "c"}};
  const std::string svg = render_svg(c);
  const std::vector<std::string>& colours = palette();
  auto stroke_of = [&](const char* cls) {
    std::smatch m;
    const std::regex path(std::string("<path class=\"") + cls + "\"[^>]* stroke=\"(#[0-9A-Fa-f]{6})\"");
    return std::regex_search(svg, m, path) ? m[1].str() : "";
  };
  EXPECT_EQ(stroke_of("a"), colours[1]);  // asked for
  EXPECT_EQ(stroke_of("b"), colours[0]);  // the first one free
  EXPECT_EQ(stroke_of("c"), colours[2]);  // 1 is taken
}

TEST(svg_chart, an_empty_chart_is_still_a_document) {
  chart c;
  c.width = 10;  // too small to hold anything: a minimum applies
  const svg_reading r = read_svg(render_svg(c));
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_TRUE(r.problems.empty());
}

}  // namespace
