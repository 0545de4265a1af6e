#include "plot/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "common/number_text.h"
#include "output/cells.h"

namespace plot {

namespace {

constexpr const char* replacement = "\xef\xbf\xbd";  // U+FFFD
constexpr const char* font = "sans-serif";
constexpr double title_size = 16, subtitle_size = 12, label_size = 11;
constexpr double axis_title_size = 12, legend_size = 12;
constexpr double range_cap = 3;  // half the width of a range bar's caps
constexpr double pad = 12;       // around the whole chart

// The length in bytes of the valid UTF-8 sequence at text[i] of a character
// that XML allows, or 0: no control character but tab, line feed and
// carriage return, and no U+FFFE or U+FFFF.
std::size_t xml_char_at(const std::string& text, std::size_t i) {
  unsigned code = 0;
  const std::size_t length = output::utf8_char_at(text, i, code);
  if (length == 0) return 0;
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r' ? 1 : 0;
  return code == 0xfffe || code == 0xffff ? 0 : length;
}

// A sans-serif font's average advance is a little over half its size.
double text_width(const std::string& text, double size) {
  return static_cast<double>(output::columns(text)) * size * 0.6;
}

std::string num(double v) { return common::decimal_text(v, 2); }

bool finite(double v) { return std::isfinite(v); }

// How one axis maps values to pixels.
struct scale {
  double low = 0, high = 1;       // in axis units (log2 of the value on a log2 axis)
  double from_px = 0, to_px = 1;  // where low and high are drawn
  bool log2 = false;

  bool usable(double v) const { return finite(v) && (!log2 || v > 0); }
  double unit(double v) const { return log2 ? std::log2(v) : v; }
  double px(double v) const { return from_px + (unit(v) - low) / (high - low) * (to_px - from_px); }
};

struct tick {
  double value;
  std::vector<std::string> lines;  // its label, one or more lines
};

std::string tick_text(double value, double step) {
  int decimals = 0;
  if (step < 1) decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(value) < step * 1e-6) value = 0;  // no "-0.00"
  return common::decimal_text(value, decimals);
}

// The values along one axis of the points drawn, and of their ranges, of
// the series that extend the axes.
std::vector<double> values_along(const chart& c, bool x_axis, bool log2) {
  std::vector<double> values;
  const auto usable = [&](double v) { return finite(v) && (!log2 || v > 0); };
  for (const series& s : c.all) {
    if (!s.extends_axes) continue;
    for (const point& p : s.points) {
      if (!finite(p.x) || !finite(p.y)) continue;
      if (x_axis) {
        if (usable(p.x)) values.push_back(p.x);
        continue;
      }
      for (double v : {p.y, p.low, p.high})
        if (usable(v)) values.push_back(v);
    }
  }
  return values;
}

// The range of a numeric or power-of-two axis and its ticks.
void numeric_axis(const axis& a, std::vector<double> values, scale& s, std::vector<tick>& ticks) {
  s.log2 = a.log2;
  if (a.log2) {
    double low = 0, high = 1;
    if (!values.empty()) {
      low = std::floor(std::log2(*std::min_element(values.begin(), values.end())) + 1e-9);
      high = std::ceil(std::log2(*std::max_element(values.begin(), values.end())) - 1e-9);
    }
    if (high <= low) high = low + 1;
    const int every = static_cast<int>(std::ceil((high - low) / 10));
    for (double k = low; k <= high + 1e-9; k += every) {
      ticks.push_back({std::exp2(k), {common::significant_text(std::exp2(k), 6)}});
    }
    s.low = low;
    s.high = high;
    return;
  }
  if (a.from_zero) values.push_back(0);
  double low = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  double high = values.empty() ? 1 : *std::max_element(values.begin(), values.end());
  if (high - low <= std::fabs(high) * 1e-12) {
    // One value only: a range around it.
    const double half = high == 0 ? 1 : std::fabs(high) * 0.1;
    low = a.from_zero && high > 0 ? 0 : high - half;
    high = a.from_zero && high < 0 ? 0 : high + half;
  }
  const std::vector<double> at = nice_ticks(low, high);
  const double step = at.size() > 1 ? at[1] - at[0] : 1;
  for (double v : at) ticks.push_back({v, {tick_text(v, step)}});
  s.low = at.front();
  s.high = at.back();
}

// Words of a label on lines no wider than `width` pixels; a word longer than
// that is cut. At most `max_lines`, the last ending in "…" if some is left.
std::vector<std::string> wrapped(const std::string& text, double width, double size,
                                 std::size_t max_lines = 5) {
  const std::size_t fits = std::max<std::size_t>(4, static_cast<std::size_t>(width / (size * 0.6)));
  std::vector<std::string> words, lines;
  std::string word;
  auto cut = [&](const std::string& w) {
    // Split on character boundaries into pieces of at most `fits`.
    std::string piece;
    std::size_t n = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const bool starts = (static_cast<unsigned char>(w[i]) & 0xc0) != 0x80;
      if (starts && n == fits) {
        words.push_back(piece);
        piece.clear();
        n = 0;
      }
      piece += w[i];
      n += starts ? 1 : 0;
    }
    if (!piece.empty()) words.push_back(piece);
  };
  for (char ch : text + " ") {
    if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r') {
      if (!word.empty()) cut(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty() && output::columns(line) + 1 + output::columns(w) > fits) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + w;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  if (lines.size() > max_lines) {
    lines.resize(max_lines);
    lines.back() += "…";
  }
  return lines;
}

void category_axis(const axis& a, double plot_width, scale& s, std::vector<tick>& ticks) {
  double low = a.categories.front().first, high = low;
  for (const auto& [position, label] : a.categories) {
    low = std::min(low, position);
    high = std::max(high, position);
  }
  s.low = low - 0.5;
  s.high = high + 0.5;
  // The narrowest gap between neighbours is the room for each label.
  std::vector<double> at;
  for (const auto& category : a.categories) at.push_back(category.first);
  std::sort(at.begin(), at.end());
  double gap = s.high - s.low;
  for (std::size_t i = 1; i < at.size(); ++i)
    if (at[i] > at[i - 1]) gap = std::min(gap, at[i] - at[i - 1]);
  const double room = gap / (s.high - s.low) * plot_width * 0.92;
  for (const auto& [position, label] : a.categories)
    ticks.push_back({position, wrapped(label, room, label_size)});
}

std::string text_element(double x, double y, double size, const char* anchor,
                         const std::string& text, const std::string& extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-family=\"" + font +
         "\" font-size=\"" + num(size) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
         xml_text(text) + "</text>\n";
}

std::string class_attribute(const series& s) {
  return s.css_class.empty() ? "" : " class=\"" + xml_text(s.css_class) + "\"";
}

std::string range_class(const series& s) {
  return " class=\"" + (s.css_class.empty() ? "range" : xml_text(s.css_class) + "-range") + "\"";
}

bool has_line(look l) { return l == look::line || l == look::line_with_markers; }
bool has_markers(look l) { return l == look::markers || l == look::line_with_markers; }

std::string dash(pattern p) {
  switch (p) {
    case pattern::solid: return "";
    case pattern::dashed: return " stroke-dasharray=\"7 4\"";
    case pattern::dotted: return " stroke-dasharray=\"1.5 3.5\" stroke-linecap=\"round\"";
  }
  return "";
}

std::string points_attribute(const std::vector<point>& corners) {
  std::string out;
  for (const point& p : corners) out += (out.empty() ? "" : " ") + num(p.x) + "," + num(p.y);
  return out;
}

// One marker of radius r centred on (x, y). The filled shapes have about the
// area of the circle, so that none looks weightier than another; a thin
// white edge keeps overlapping markers apart.
std::string marker_element(shape form, double r, bool hollow, double x, double y,
                           const std::string& colour, const std::string& cls) {
  const std::string fill =
      hollow ? "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.25\"/>\n"
             : "\" fill=\"" + colour +
                   "\" fill-opacity=\"0.8\" stroke=\"#ffffff\" stroke-width=\"0.75\"/>\n";
  switch (form) {
    case shape::circle:
      return "<circle" + cls + " cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) + fill;
    case shape::ring:
      return "<circle" + cls + " cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(2 * r) +
             "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
    case shape::square: {
      const double h = r * 0.89;
      return "<polygon" + cls + " points=\"" +
             points_attribute({{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}}) +
             fill;
    }
    case shape::diamond: {
      const double h = r * 1.25;
      return "<polygon" + cls + " points=\"" +
             points_attribute({{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}}) + fill;
    }
    case shape::triangle:
    case shape::triangle_down: {
      // An equilateral triangle about its centroid.
      const double h = r * 1.55, up = form == shape::triangle ? 1 : -1;
      return "<polygon" + cls + " points=\"" +
             points_attribute({{x, y - up * h},
                               {x + h * 0.866, y + up * h / 2},
                               {x - h * 0.866, y + up * h / 2}}) +
             fill;
    }
  }
  return "";
}

std::string line_element(const std::string& cls, double x1, double y1, double x2, double y2,
                         const std::string& colour, double width, pattern p) {
  return "<line" + cls + " x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) +
         "\" y2=\"" + num(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + num(width) + "\"" +
         dash(p) + "/>\n";
}

// A vertical bar from y1 to y2 at x, with caps.
std::string range_element(const std::string& cls, double x, double y1, double y2,
                          const std::string& colour) {
  return "<path" + cls + " d=\"M" + num(x) + " " + num(y1) + " L" + num(x) + " " + num(y2) + " M" +
         num(x - range_cap) + " " + num(y1) + " L" + num(x + range_cap) + " " + num(y1) + " M" +
         num(x - range_cap) + " " + num(y2) + " L" + num(x + range_cap) + " " + num(y2) +
         "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.25\"/>\n";
}

// The legend's sample of a series, centred on (x, y).
std::string swatch(const series& s, const std::string& colour, double x, double y) {
  const std::string cls = " class=\"legend\"";
  std::string out;
  if (has_line(s.style))
    out += line_element(cls, x - 11, y, x + 11, y, colour, s.line_width, s.stroke);
  if (s.style == look::range) out += range_element(cls, x, y - 6, y + 6, colour);
  // A ring as large as in the plot would not fit the row.
  const double r = s.marker == shape::ring ? std::min(s.marker_radius, 3.5) : s.marker_radius;
  if (has_markers(s.style)) out += marker_element(s.marker, r, s.hollow, x, y, colour, cls);
  if (s.style == look::tick) out += line_element(cls, x - 9, y, x + 9, y, colour, 3, s.stroke);
  return out;
}

struct legend_entry {
  const series* s;
  std::string colour;
  double x, y;
};

// The part of the segment from a to b inside the rectangle [x0, x1] ×
// [y0, y1] (Liang and Barsky's clipping); false when none is.
bool clip(point& a, point& b, double x0, double x1, double y0, double y1) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  const point from{a.x + t0 * dx, a.y + t0 * dy}, to{a.x + t1 * dx, a.y + t1 * dy};
  a = from;
  b = to;
  return true;
}

// The legend as a grid: entries of the given widths, row by row, in as few
// rows as fit `room`, each row as full as the first or one short (so that
// none is left alone on a line), and the entries of a column aligned.
struct legend_grid {
  std::size_t columns = 1;
  std::vector<double> column_x;  // from the legend's left edge
};
legend_grid grid_for(const std::vector<double>& widths, double room) {
  const std::size_t n = widths.size();
  legend_grid g;
  for (std::size_t rows = 1; rows <= n; ++rows) {
    g.columns = (n + rows - 1) / rows;
    // Rows of `columns` entries that would leave the last one short by
    // more than one entry (or empty) are tried with more rows.
    if (rows > 1 && (g.columns * (rows - 1) >= n || n - g.columns * (rows - 1) + 1 < g.columns))
      continue;
    std::vector<double> column_width(g.columns, 0);
    for (std::size_t i = 0; i < n; ++i)
      column_width[i % g.columns] = std::max(column_width[i % g.columns], widths[i]);
    double used = 0;
    g.column_x.clear();
    for (double w : column_width) {
      g.column_x.push_back(used);
      used += w;
    }
    // One column always fits: each entry has a row of its own.
    if (used <= room || g.columns == 1) return g;
  }
  return g;
}

// Each series' colour: its own index, or the next one that no series has
// asked for.
std::vector<std::string> series_colours(const chart& c, const std::vector<std::string>& colours) {
  std::vector<std::string> colour_of;
  std::vector<bool> taken(colours.size(), false);
  for (const series& s : c.all)
    if (s.colour >= 0) taken[static_cast<std::size_t>(s.colour) % colours.size()] = true;
  std::size_t next = 0;
  for (const series& s : c.all) {
    if (s.colour >= 0) {
      colour_of.push_back(colours[static_cast<std::size_t>(s.colour) % colours.size()]);
      continue;
    }
    std::size_t tries = 0;
    while (taken[next % colours.size()] && tries++ < colours.size()) ++next;
    colour_of.push_back(colours[next % colours.size()]);
    taken[next % colours.size()] = true;
    ++next;
  }
  return colour_of;
}

// The title and the subtitle's lines into head, from the top; returns where
// the next part may start.
double heading(const chart& c, double width, std::ostringstream& head) {
  double top = pad;
  if (!c.title.empty()) {
    top += title_size;
    head << text_element(width / 2, top, title_size, "middle", c.title,
                         " font-weight=\"bold\" fill=\"#000000\"");
    top += 6;
  }
  if (!c.subtitle.empty()) {
    for (const std::string& line : wrapped(c.subtitle, width - 2 * pad, subtitle_size, 3)) {
      top += subtitle_size + 2;
      head << text_element(width / 2, top, subtitle_size, "middle", line, " fill=\"#444444\"");
    }
    top += 6;
  }
  return top;
}

// The legend's entries in their grid below top, which moves below them.
std::vector<legend_entry> lay_out_legend(const chart& c, const std::vector<std::string>& colour_of,
                                         double width, double& top) {
  std::vector<std::size_t> labelled;
  std::vector<double> widths;
  for (std::size_t i = 0; i < c.all.size(); ++i) {
    if (c.all[i].label.empty()) continue;
    labelled.push_back(i);
    widths.push_back(30 + text_width(c.all[i].label, legend_size) + 18);
  }
  const legend_grid grid = grid_for(widths, width - 2 * pad);
  std::vector<legend_entry> legend;
  for (std::size_t i = 0; i < labelled.size(); ++i) {
    const double row_y =
        top + legend_size + static_cast<double>(i / grid.columns) * (legend_size + 8);
    legend.push_back({&c.all[labelled[i]], colour_of[labelled[i]],
                      pad + grid.column_x[i % grid.columns], row_y});
  }
  if (!legend.empty()) top = legend.back().y + 10;
  return legend;
}

// Where the plot goes: its edges in pixels, its two scales and their ticks.
struct frame {
  double left = 0, right = 0, top = 0, bottom = 0;
  scale xs, ys;
  std::vector<tick> xticks, yticks;

  bool inside(double x, double y) const {
    return x >= left - 1e-6 && x <= right + 1e-6 && y >= top - 1e-6 && y <= bottom + 1e-6;
  }
};

// Room at both ends of a numeric x axis, so that a point at the first or
// last tick does not sit on the y axis or the chart's edge, and room for
// the nudged series' markers beside the first and last.
void widen_numeric_x(const chart& c, frame& f) {
  double reach = 0;
  for (const series& s : c.all)
    if (!s.points.empty() && has_markers(s.style))
      reach = std::max(
          reach, std::fabs(s.nudge) + s.marker_radius * (s.marker == shape::ring ? 2 : 1.4) + 2);
  const double span = f.xs.high - f.xs.low, room = f.right - f.left;
  const double margin =
      std::max(span * 0.03, room > 2 * reach ? reach * span / (room - 2 * reach) : 0);
  f.xs.low -= margin;
  f.xs.high += margin;
}

// The plot below top: the y axis first, since its tick labels set the left
// margin, then the x axis, whose label lines set the bottom one.
frame lay_out_plot(const chart& c, double width, double height, double top) {
  frame f;
  numeric_axis(c.y, values_along(c, false, c.y.log2), f.ys, f.yticks);
  double widest = 0;
  for (const tick& t : f.yticks) widest = std::max(widest, text_width(t.lines[0], label_size));
  f.left = pad + (c.y.title.empty() ? 0 : axis_title_size + 8) + widest + 8;
  f.right = width - pad - 8;
  if (c.x.categories.empty()) {
    numeric_axis(c.x, values_along(c, true, c.x.log2), f.xs, f.xticks);
    widen_numeric_x(c, f);
  } else {
    category_axis(c.x, f.right - f.left, f.xs, f.xticks);
  }
  std::size_t label_lines = 1;
  for (const tick& t : f.xticks) label_lines = std::max(label_lines, t.lines.size());
  const double bottom = height - pad - (c.x.title.empty() ? 0 : axis_title_size + 8) -
                        static_cast<double>(label_lines) * (label_size + 3) - 8;
  f.top = top;
  f.bottom = std::max(bottom, top + 40);
  f.xs.from_px = f.left;
  f.xs.to_px = f.right;
  f.ys.from_px = f.bottom;
  f.ys.to_px = f.top;
  return f;
}

void draw_legend(std::ostringstream& o, const std::vector<legend_entry>& legend) {
  for (const legend_entry& e : legend) {
    o << swatch(*e.s, e.colour, e.x + 12, e.y - legend_size * 0.35)
      << text_element(e.x + 30, e.y, legend_size, "start", e.s->label, " fill=\"#222222\"");
  }
}

// Gridlines and tick labels, the axes and their titles.
void draw_axes(std::ostringstream& o, const chart& c, const frame& f, double height) {
  for (const tick& t : f.yticks) {
    const double y = f.ys.px(t.value);
    o << "<line class=\"grid\" x1=\"" << num(f.left) << "\" y1=\"" << num(y) << "\" x2=\""
      << num(f.right) << "\" y2=\"" << num(y) << "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n"
      << text_element(f.left - 6, y + label_size * 0.35, label_size, "end", t.lines[0],
                      " fill=\"#333333\"");
  }
  for (const tick& t : f.xticks) {
    const double x = f.xs.px(t.value);
    if (c.x.categories.empty())
      o << "<line class=\"grid\" x1=\"" << num(x) << "\" y1=\"" << num(f.top) << "\" x2=\""
        << num(x) << "\" y2=\"" << num(f.bottom) << "\" stroke=\"#eeeeee\" stroke-width=\"1\"/>\n";
    o << "<line x1=\"" << num(x) << "\" y1=\"" << num(f.bottom) << "\" x2=\"" << num(x)
      << "\" y2=\"" << num(f.bottom + 4) << "\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    double y = f.bottom + 6 + label_size;
    for (const std::string& line : t.lines) {
      o << text_element(x, y, label_size, "middle", line, " fill=\"#333333\"");
      y += label_size + 3;
    }
  }
  o << "<path d=\"M" << num(f.left) << " " << num(f.top) << " L" << num(f.left) << " "
    << num(f.bottom) << " L" << num(f.right) << " " << num(f.bottom)
    << "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
  if (!c.y.title.empty()) {
    const double x = pad + axis_title_size, y = (f.top + f.bottom) / 2;
    o << text_element(x, y, axis_title_size, "middle", c.y.title,
                      " fill=\"#222222\" transform=\"rotate(-90 " + num(x) + " " + num(y) + ")\"");
  }
  if (!c.x.title.empty())
    o << text_element((f.left + f.right) / 2, height - pad, axis_title_size, "middle", c.x.title,
                      " fill=\"#222222\"");
}

// The bottom layer: every range bar.
void draw_ranges(std::ostringstream& o, const chart& c, const std::vector<std::string>& colour_of,
                 const frame& f) {
  for (std::size_t i = 0; i < c.all.size(); ++i) {
    const series& s = c.all[i];
    if (s.style == look::tick) continue;
    for (const point& p : s.points) {
      if (!f.xs.usable(p.x) || !f.ys.usable(p.y) || !f.ys.usable(p.low) || !f.ys.usable(p.high))
        continue;
      const double x = f.xs.px(p.x) + s.nudge, low = f.ys.px(p.low), high = f.ys.px(p.high);
      if (s.extends_axes || (f.inside(x, low) && f.inside(x, high)))
        o << range_element(range_class(s), x, low, high, colour_of[i]);
    }
  }
}

// A line's path data: broken where a point cannot be drawn, and, for a
// series that does not extend the axes, cut at the plot's edge.
std::string line_path(const series& s, const frame& f) {
  std::string d;
  bool have_last = false, pen_down = false;
  point last{0, 0}, pen{0, 0};
  for (const point& p : s.points) {
    if (!f.xs.usable(p.x) || !f.ys.usable(p.y)) {
      have_last = pen_down = false;
      continue;
    }
    const point here{f.xs.px(p.x) + s.nudge, f.ys.px(p.y)};
    if (!have_last) {
      last = here;
      have_last = true;
      if (s.extends_axes) {
        d += (d.empty() ? "M" : " M") + num(here.x) + " " + num(here.y);
        pen = here;
        pen_down = true;
      }
      continue;
    }
    point a = last, b = here;
    last = here;
    if (!s.extends_axes && !clip(a, b, f.left, f.right, f.top, f.bottom)) {
      pen_down = false;
      continue;
    }
    if (!pen_down || a.x != pen.x || a.y != pen.y)
      d += (d.empty() ? "M" : " M") + num(a.x) + " " + num(a.y);
    d += " L" + num(b.x) + " " + num(b.y);
    pen = b;
    pen_down = true;
  }
  return d;
}

// The middle layer: every line.
void draw_lines(std::ostringstream& o, const chart& c, const std::vector<std::string>& colour_of,
                const frame& f) {
  for (std::size_t i = 0; i < c.all.size(); ++i) {
    const series& s = c.all[i];
    if (!has_line(s.style)) continue;
    const std::string d = line_path(s, f);
    if (!d.empty())
      o << "<path" << class_attribute(s) << " d=\"" << d << "\" fill=\"none\" stroke=\""
        << colour_of[i] << "\" stroke-width=\"" << num(s.line_width)
        << "\" stroke-linejoin=\"round\"" << dash(s.stroke)
        << (s.opacity < 1 ? " stroke-opacity=\"" + num(s.opacity) + "\"" : "") << "/>\n";
  }
}

// The top layer: every marker and tick. A tick is a fraction of the room a
// category has, at most 14 px, unless the series gives its width.
// The points' labels, class "point-label", beside their markers: at each
// x, from the top down, each at least a line below the one above it.
void draw_labels(std::ostringstream& o, const chart& c, const frame& f) {
  struct placed {
    double x, y;
    std::string text;
  };
  constexpr double size = 10, line = 11;
  std::vector<placed> labels;
  for (const series& s : c.all)
    for (const point& p : s.points) {
      if (p.label.empty() || !has_markers(s.style) || !f.xs.usable(p.x) || !f.ys.usable(p.y))
        continue;
      const double x = f.xs.px(p.x) + s.nudge, y = f.ys.px(p.y);
      if (!s.extends_axes && !f.inside(x, y)) continue;
      // Clear of a ring drawn around the marker too, twice its size.
      labels.push_back({x + 2 * s.marker_radius + 3, y + size * 0.35, p.label});
    }
  std::stable_sort(labels.begin(), labels.end(), [](const placed& a, const placed& b) {
    return std::round(a.x) != std::round(b.x) ? a.x < b.x : a.y < b.y;
  });
  for (std::size_t i = 1; i < labels.size(); ++i)
    if (std::round(labels[i].x) == std::round(labels[i - 1].x))
      labels[i].y = std::max(labels[i].y, labels[i - 1].y + line);
  for (const placed& l : labels)
    o << text_element(l.x, l.y, size, "start", l.text, " class=\"point-label\" fill=\"#333333\"");
}

void draw_marks(std::ostringstream& o, const chart& c, const std::vector<std::string>& colour_of,
                const frame& f) {
  const double px_per_unit = (f.right - f.left) / (f.xs.high - f.xs.low);
  const double default_half = c.x.categories.empty() ? 10 : std::min(14.0, px_per_unit * 0.1);
  for (std::size_t i = 0; i < c.all.size(); ++i) {
    const series& s = c.all[i];
    const std::string cls = class_attribute(s);
    double half = default_half;
    if (std::isfinite(s.tick_half_width) && s.tick_half_width > 0)
      half = px_per_unit * s.tick_half_width;
    for (const point& p : s.points) {
      if (!f.xs.usable(p.x) || !f.ys.usable(p.y)) continue;
      const double x = f.xs.px(p.x) + s.nudge, y = f.ys.px(p.y);
      if (!s.extends_axes && !f.inside(x, y)) continue;
      if (has_markers(s.style))
        o << marker_element(s.marker, s.marker_radius, s.hollow, x, y, colour_of[i], cls);
      else if (s.style == look::tick)
        o << line_element(cls, x - half, y, x + half, y, colour_of[i], 3, s.stroke);
    }
  }
}

}  // namespace

const std::vector<shape>& shapes() {
  static const std::vector<shape> all = {shape::circle, shape::square, shape::triangle,
                                         shape::diamond, shape::triangle_down};
  return all;
}

const std::vector<std::string>& palette() {
  static const std::vector<std::string> colours = {
      "#0072B2",  // blue
      "#D55E00",  // vermilion
      "#009E73",  // bluish green
      "#CC79A7",  // reddish purple
      "#E69F00",  // orange
      "#56B4E9",  // sky blue
      "#000000",  // black
      "#B8A400",  // Okabe and Ito's yellow, darkened to be seen on white
  };
  return colours;
}

std::vector<double> nice_ticks(double low, double high, int target) {
  if (!finite(low) || !finite(high)) return {0, 1};
  if (high < low) std::swap(low, high);
  double span = high - low;
  if (span <= 0) span = low == 0 ? 1 : std::fabs(low);
  const double raw = span / std::max(1, target - 1);
  const double magnitude = std::pow(10, std::floor(std::log10(raw)));
  const double normalised = raw / magnitude;
  const double step = (normalised < 1.5   ? 1
                       : normalised < 3.5 ? 2
                       : normalised < 7.5 ? 5
                                          : 10) *
                      magnitude;
  const double first = std::floor(low / step + 1e-9);
  const double last = std::max(first + 1, std::ceil(high / step - 1e-9));
  std::vector<double> ticks;
  for (double k = first; k <= last + 0.5; ++k) ticks.push_back(k * step);
  return ticks;
}

std::string xml_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = xml_char_at(text, i);
    if (length == 0) {
      out += replacement;
      ++i;
      continue;
    }
    if (length == 1) {
      switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Kept as characters, not folded into spaces by the parser.
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += text[i];
      }
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string render_svg(const chart& c) {
  const double width = std::max(c.width, 200), height = std::max(c.height, 150);
  const std::vector<std::string> colour_of = series_colours(c, palette());

  // From the top: title, subtitle, legend rows, then the plot.
  std::ostringstream head;
  double top = heading(c, width, head);
  const std::vector<legend_entry> legend = lay_out_legend(c, colour_of, width, top);
  const frame f = lay_out_plot(c, width, height, top + 8);

  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << width
    << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
    << "\" role=\"img\" aria-labelledby=\"" << xml_text(c.id) << "-title"
    << (c.description.empty() ? "" : " " + xml_text(c.id) + "-desc") << "\">\n"
    << "<title id=\"" << xml_text(c.id) << "-title\">" << xml_text(c.title) << "</title>\n";
  if (!c.description.empty())
    o << "<desc id=\"" << xml_text(c.id) << "-desc\">" << xml_text(c.description) << "</desc>\n";
  o << "<rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
    << "\" fill=\"#ffffff\"/>\n"
    << head.str();
  draw_legend(o, legend);
  draw_axes(o, c, f, height);
  // The series in layers, so that a range or a line never hides a point.
  draw_ranges(o, c, colour_of, f);
  draw_lines(o, c, colour_of, f);
  draw_marks(o, c, colour_of, f);
  draw_labels(o, c, f);
  o << "</svg>\n";
  return o.str();
}

}  // namespace plot
