// The SVG chart module on fixed charts: read back by a real XML parser, one
// mark per point with its class, nothing external, any label bytes safe,
// and ticks and positions that can be worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "plot/svg_chart.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using namespace plot;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string num_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v == 0 ? 0 : v);
  return text;
}

// The numbers of one attribute of every element that has the class.
std::vector<double> attribute_of(const std::string& svg, const std::string& tag,
                                 const std::string& cls, const std::string& name) {
  const std::regex element("<" + tag + " class=\"" + cls + "\"[^>]* " + name + "=\"([-0-9.]+)\"");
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
      {"ideal", look::line, {{1, 1}, {2, 2}, {4, 4}}, "ideal"},
      {"", look::line_with_markers, {{1, 0.5}, {2, 0.6}, {4, 0.7}}, "both"},
  };
  c.all[3].stroke = pattern::dashed;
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
  for (const char* text :
       {"runs", "medians", "measured", "ideal", "Runs", "a subtitle", "seconds", "worker count K"})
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
    const std::regex path(std::string("<path class=\"") + cls +
                          "\"[^>]* stroke=\"(#[0-9A-Fa-f]{6})\"");
    return std::regex_search(svg, m, path) ? m[1].str() : "";
  };
  EXPECT_EQ(stroke_of("a"), colours[1]);  // asked for
  EXPECT_EQ(stroke_of("b"), colours[0]);  // the first one free
  EXPECT_EQ(stroke_of("c"), colours[2]);  // 1 is taken
}

// The plot's rectangle, from the axes' path: left, top, right, bottom.
struct plot_box {
  double left = 0, top = 0, right = 0, bottom = 0;
};
plot_box box_of(const std::string& svg) {
  std::smatch m;
  const std::regex axes("<path d=\"M([-0-9.]+) ([-0-9.]+) L[-0-9.]+ ([-0-9.]+) L([-0-9.]+) "
                        "[-0-9.]+\" fill=\"none\" stroke=\"#333333\"");
  plot_box b;
  if (std::regex_search(svg, m, axes)) {
    b.left = std::stod(m[1]);
    b.top = std::stod(m[2]);
    b.bottom = std::stod(m[3]);
    b.right = std::stod(m[4]);
  }
  return b;
}

// Every number of the d attributes of the paths with the class, as x, y.
std::vector<point> path_points(const std::string& svg, const std::string& cls) {
  std::vector<point> found;
  const std::regex path("<path class=\"" + cls + "\" d=\"([^\"]*)\"");
  const std::regex pair("([-0-9.]+) ([-0-9.]+)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it) {
    const std::string d = (*it)[1];
    for (auto p = std::sregex_iterator(d.begin(), d.end(), pair); p != std::sregex_iterator(); ++p)
      found.push_back({std::stod((*p)[1]), std::stod((*p)[2])});
  }
  return found;
}

// The (x, y) of each legend label, in the legend's order.
std::vector<point> legend_places(const std::string& svg, const std::vector<std::string>& labels) {
  std::vector<point> places;
  for (const std::string& label : labels) {
    std::smatch m;
    const std::regex text("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*>" + label + "</text>");
    if (std::regex_search(svg, m, text)) places.push_back({std::stod(m[1]), std::stod(m[2])});
  }
  return places;
}

TEST(svg_chart, series_differ_in_shape_and_pattern_not_only_in_colour) {
  // Each series' marks carry its shape and its line's pattern, whatever its
  // colour: the same colour for all of them here.
  chart c;
  const std::vector<point> pts = {{1, 1}, {2, 2}};
  struct mark_case {
    shape form;
    pattern stroke;
    const char* element;  // of the marker
    const char* dash;     // the line's stroke-dasharray, "" for none
  };
  const mark_case cases[] = {
      {shape::circle, pattern::solid, "circle", ""},
      {shape::square, pattern::dashed, "polygon", "7 4"},
      {shape::triangle, pattern::dotted, "polygon", "1.5 3.5"},
      {shape::diamond, pattern::solid, "polygon", ""},
      {shape::triangle_down, pattern::dashed, "polygon", "7 4"},
      {shape::ring, pattern::dotted, "circle", "1.5 3.5"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    series s{"s" + std::to_string(i), look::line_with_markers, pts, "s" + std::to_string(i), 0};
    s.marker = cases[i].form;
    s.stroke = cases[i].stroke;
    c.all.push_back(s);
  }
  const std::string svg = render_svg(c);
  const svg_reading r = read_svg(svg);
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  std::vector<std::string> polygons;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string cls = "s" + std::to_string(i);
    SCOPED_TRACE(cls);
    EXPECT_EQ(r.count(std::string(cases[i].element) + "." + cls), 2);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("<path class=\"" + cls + "\"[^>]*>")));
    const std::string line = m[0];
    EXPECT_EQ(has(line, "stroke-dasharray"), *cases[i].dash != '\0') << line;
    if (*cases[i].dash) {
      EXPECT_TRUE(has(line, std::string("\"") + cases[i].dash + "\"")) << line;
    }
    // The polygons' corners, relative to the first one: the shape itself.
    if (std::regex_search(svg, m,
                          std::regex("<polygon class=\"" + cls + "\" points=\"([^\"]*)\""))) {
      const std::string corners = m[1];
      std::vector<double> v;
      const std::regex number("[-0-9.]+");
      for (auto it = std::sregex_iterator(corners.begin(), corners.end(), number);
           it != std::sregex_iterator(); ++it)
        v.push_back(std::stod(it->str()));
      std::string shape_text;
      for (std::size_t k = 0; k < v.size(); ++k) shape_text += num_text(v[k] - v[k % 2]) + " ";
      polygons.push_back(shape_text);
    }
  }
  // Four polygon shapes, none the same as another.
  ASSERT_EQ(polygons.size(), 4u);
  for (std::size_t a = 0; a < polygons.size(); ++a)
    for (std::size_t b = a + 1; b < polygons.size(); ++b) EXPECT_NE(polygons[a], polygons[b]);
  // A ring is an outline; hollow markers are too.
  EXPECT_TRUE(std::regex_search(svg, std::regex("<circle class=\"s5\"[^>]*fill=\"none\"")));
  c.all[0].hollow = true;
  EXPECT_TRUE(
      std::regex_search(render_svg(c), std::regex("<circle class=\"s0\"[^>]*fill=\"none\"")));
}

TEST(svg_chart, a_range_is_drawn_and_widens_the_axis) {
  chart c;
  c.x.log2 = true;
  series s{"medians", look::line_with_markers, {{1, 10}, {2, 20}, {4, nan}}, "m"};
  s.points[0].low = 6;
  s.points[0].high = 12;
  s.points[1].low = 15;
  s.points[1].high = 47;        // above every median: the axis must reach it
  s.points.push_back({8, 30});  // no range
  c.all = {s};
  const std::string svg = render_svg(c);
  const svg_reading r = read_svg(svg);
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_EQ(r.count("path.m-range"), 2);
  const plot_box box = box_of(svg);
  const std::vector<double> cy = attribute_of(svg, "circle", "m", "cy");
  ASSERT_EQ(cy.size(), 3u);
  // The y axis runs from 0 to 50 (ticks of 10): its pixels per unit from the
  // medians, then where the range's ends must lie.
  const double per_unit = (cy[0] - cy[1]) / 10;
  const double zero = cy[0] + 10 * per_unit;
  EXPECT_NEAR(zero, box.bottom, 0.05);
  EXPECT_NEAR(box.bottom - 50 * per_unit, box.top, 0.05);
  const std::vector<point> ends = path_points(svg, "m-range");
  ASSERT_GE(ends.size(), 2u * 6);
  EXPECT_NEAR(ends[0].y, zero - 6 * per_unit, 0.02);   // low of the first
  EXPECT_NEAR(ends[1].y, zero - 12 * per_unit, 0.02);  // its high
  EXPECT_NEAR(ends[7].y, zero - 47 * per_unit, 0.02);  // high of the second
  EXPECT_NEAR(ends[0].x, ends[1].x, 1e-9);             // vertical
  // A range-only series draws no marker and no line.
  c.all[0].style = look::range;
  const svg_reading only = read_svg(render_svg(c));
  EXPECT_EQ(only.count("path.m-range"), 2);
  EXPECT_EQ(only.count("circle.m"), 0);
  EXPECT_EQ(only.count("path.m"), 0);
}

TEST(svg_chart, a_guide_that_does_not_extend_the_axes_is_cut_at_the_plot) {
  // An ideal line far above the measured one: the axes stay those of the
  // measured points, and the guide ends at the plot's edge.
  chart c;
  c.x.log2 = c.y.log2 = true;
  const series measured{"measured", look::line_with_markers, {{1, 10}, {2, 18}, {16, 60}}, "m"};
  series ideal{"ideal", look::line, {{1, 10}, {16, 160}}, "ideal"};
  ideal.extends_axes = false;
  c.all = {measured};
  const std::string alone = render_svg(c);
  c.all.push_back(ideal);
  const std::string svg = render_svg(c);
  EXPECT_EQ(attribute_of(alone, "circle", "m", "cy"), attribute_of(svg, "circle", "m", "cy"));
  const plot_box box = box_of(svg);
  const std::vector<point> line = path_points(svg, "ideal");
  ASSERT_EQ(line.size(), 2u) << svg;
  for (const point& p : line) {
    EXPECT_GE(p.x, box.left - 0.01);
    EXPECT_LE(p.x, box.right + 0.01);
    EXPECT_GE(p.y, box.top - 0.01);
    EXPECT_LE(p.y, box.bottom + 0.01);
  }
  // It starts at the first point and leaves at the top (64 is the last
  // tick), at 6.4 workers: log2(6.4) of the way along a log2 axis to 16.
  const std::vector<double> cx = attribute_of(svg, "circle", "m", "cx");
  const std::vector<double> cy = attribute_of(svg, "circle", "m", "cy");
  EXPECT_NEAR(line[0].x, cx[0], 0.02);
  EXPECT_NEAR(line[0].y, cy[0], 0.02);
  EXPECT_NEAR(line[1].y, box.top, 0.02);
  EXPECT_NEAR(line[1].x, cx[0] + (cx[2] - cx[0]) * std::log2(6.4) / 4, 0.05);
  // Wholly outside: nothing drawn, not even a mark at its ends.
  c.all[1].points = {{1, 1000}, {16, 16000}};
  c.all[1].style = look::line_with_markers;
  const svg_reading r = read_svg(render_svg(c));
  EXPECT_EQ(r.count("path.ideal"), 0);
  EXPECT_EQ(r.count("circle.ideal"), 0);
}

TEST(svg_chart, the_legend_leaves_no_entry_alone_on_a_row) {
  // Entries of about 190 px on a chart of 800: four fit a row, but five
  // give rows of three and two, seven of four and three, aligned in columns.
  for (std::size_t n : {2u, 5u, 7u, 9u}) {
    SCOPED_TRACE(n);
    chart c;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; ++i) {
      labels.push_back("entry number " + std::to_string(i) + " here");
      c.all.push_back({labels.back(), look::markers, {{double(i), 1}}, "e"});
    }
    const std::string svg = render_svg(c);
    const std::vector<point> at = legend_places(svg, labels);
    ASSERT_EQ(at.size(), n);
    std::map<double, std::size_t> per_row;
    for (const point& p : at) ++per_row[p.y];
    std::size_t most = 0, fewest = n;
    for (const auto& [y, count] : per_row) {
      most = std::max(most, count);
      fewest = std::min(fewest, count);
    }
    EXPECT_LE(most, 4u);
    EXPECT_LE(most - fewest, 1u);
    if (n > 1) {
      EXPECT_GE(fewest, 2u);
    }
    // Columns: the k-th entry of every row starts where the k-th of the first does.
    for (std::size_t i = most; i < n; ++i) EXPECT_NEAR(at[i].x, at[i % most].x, 1e-9) << i;
  }
}

TEST(svg_chart, ticks_and_nudges_take_the_given_widths) {
  chart c;
  c.x.categories = {{1, "a"}, {2, "b"}};
  series wide{"wide", look::tick, {{1, 1}, {2, 2}}, "wide"};
  wide.tick_half_width = 0.25;
  series moved{"moved", look::markers, {{1, 1}, {2, 2}}, "moved"};
  const series still{"still", look::markers, {{1, 1}, {2, 2}}, "still"};
  moved.nudge = 5;
  c.all = {wide, moved, still};
  const std::string svg = render_svg(c);
  const std::vector<double> x1 = attribute_of(svg, "line", "wide", "x1");
  const std::vector<double> x2 = attribute_of(svg, "line", "wide", "x2");
  const std::vector<double> a = attribute_of(svg, "circle", "still", "cx");
  const std::vector<double> b = attribute_of(svg, "circle", "moved", "cx");
  ASSERT_EQ(x1.size(), 2u);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  // Half a category wide, a category being the distance between the two.
  EXPECT_NEAR(x2[0] - x1[0], (a[1] - a[0]) * 0.5, 0.02);
  EXPECT_NEAR(b[0] - a[0], 5, 1e-9);
  EXPECT_NEAR(b[1] - a[1], 5, 1e-9);
}

// Points that share an x and a marker are told apart by their labels:
// beside each marker, never one over another, and text whatever they hold.
TEST(svg_chart, labels_of_points_at_one_x_stand_apart) {
  chart c;
  c.x.log2 = c.y.log2 = true;
  series s{"", look::markers, {{8, 100}, {8, 101}, {8, 100}, {2, 50}, {4, 70}}, "hybrid"};
  s.points[0].label = "2x4";
  s.points[1].label = "4x2";
  s.points[2].label = "<8x1>";
  s.points[3].label = "2x1";
  c.all = {s};
  const std::string svg = render_svg(c);
  ASSERT_TRUE(read_svg(svg).parsed);
  const std::regex label("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]* class=\"point-label\"[^>]*>"
                         "([^<]*)</text>");
  const std::vector<double> cx = attribute_of(svg, "circle", "hybrid", "cx");
  ASSERT_EQ(cx.size(), 5u);
  std::map<std::string, std::pair<double, double>> at;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it)
    at[(*it)[3]] = {std::stod((*it)[1]), std::stod((*it)[2])};
  ASSERT_EQ(at.size(), 4u) << svg;  // the point without a label has none
  EXPECT_TRUE(at.count("&lt;8x1&gt;")) << svg;
  // Right of the markers at x = 8, one line apart at the least.
  for (const char* name : {"2x4", "4x2", "&lt;8x1&gt;"}) EXPECT_GT(at[name].first, cx[0]) << name;
  std::vector<double> ys = {at["2x4"].second, at["4x2"].second, at["&lt;8x1&gt;"].second};
  std::sort(ys.begin(), ys.end());
  EXPECT_GE(ys[1] - ys[0], 11 - 1e-9);
  EXPECT_GE(ys[2] - ys[1], 11 - 1e-9);
  // Alone at its x, a label stays beside its marker.
  EXPECT_NEAR(at["2x1"].first, cx[3] + 2 * s.marker_radius + 3, 1e-6);
}

TEST(svg_chart, an_empty_chart_is_still_a_document) {
  chart c;
  c.width = 10;  // too small to hold anything: a minimum applies
  const svg_reading r = read_svg(render_svg(c));
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_TRUE(r.problems.empty());
}

}  // namespace
