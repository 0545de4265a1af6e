#include "plot/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>

#include "output/cells.h"

namespace plot {

namespace {

constexpr const char* replacement = "\xef\xbf\xbd";  // U+FFFD
constexpr const char* font = "sans-serif";
constexpr double title_size = 16, subtitle_size = 12, label_size = 11;
constexpr double axis_title_size = 12, legend_size = 12;
constexpr double marker_radius = 3.5;
constexpr double pad = 12;  // around the whole chart

// The length in bytes of the valid UTF-8 sequence at text[i] of a character
// that XML allows, or 0.
std::size_t xml_char_at(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' ? 1 : 0;
  std::size_t length;
  std::uint32_t cp;
  if (b >= 0xc2 && b <= 0xdf) {
    length = 2;
    cp = b & 0x1f;
  } else if (b >= 0xe0 && b <= 0xef) {
    length = 3;
    cp = b & 0x0f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    length = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[length] || cp > 0x10ffff) return 0;       // overlong, too big
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;                 // surrogates
  if (cp == 0xfffe || cp == 0xffff) return 0;                 // not characters in XML
  return length;
}

// A sans-serif font's average advance is a little over half its size.
double text_width(const std::string& text, double size) {
  return static_cast<double>(output::columns(text)) * size * 0.6;
}

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

bool finite(double v) { return std::isfinite(v); }

// How one axis maps values to pixels.
struct scale {
  double low = 0, high = 1;       // in axis units (log2 of the value on a log2 axis)
  double from_px = 0, to_px = 1;  // where low and high are drawn
  bool log2 = false;

  bool usable(double v) const { return finite(v) && (!log2 || v > 0); }
  double unit(double v) const { return log2 ? std::log2(v) : v; }
  double px(double v) const {
    return from_px + (unit(v) - low) / (high - low) * (to_px - from_px);
  }
};

struct tick {
  double value;
  std::vector<std::string> lines;  // its label, one or more lines
};

std::string tick_text(double value, double step) {
  int decimals = 0;
  if (step < 1) decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(value) < step * 1e-6) value = 0;  // no "-0.00"
  return output::decimal(value, decimals);
}

// The values of the points drawn along one axis.
std::vector<double> values_along(const chart& c, bool x_axis, bool log2) {
  std::vector<double> values;
  for (const series& s : c.all)
    for (const point& p : s.points) {
      const double v = x_axis ? p.x : p.y;
      const double other = x_axis ? p.y : p.x;
      if (finite(v) && finite(other) && (!log2 || v > 0)) values.push_back(v);
    }
  return values;
}

// The range of a numeric or power-of-two axis and its ticks.
void numeric_axis(const axis& a, std::vector<double> values, scale& s,
                  std::vector<tick>& ticks) {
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
      char text[32];
      std::snprintf(text, sizeof text, "%g", std::exp2(k));
      ticks.push_back({std::exp2(k), {text}});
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
  const std::size_t fits =
      std::max<std::size_t>(4, static_cast<std::size_t>(width / (size * 0.6)));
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
         "\" font-size=\"" + num(size) + "\" text-anchor=\"" + anchor + "\"" + extra +
         ">" + xml_text(text) + "</text>\n";
}

std::string class_attribute(const series& s) {
  return s.css_class.empty() ? "" : " class=\"" + xml_text(s.css_class) + "\"";
}

bool has_line(look l) {
  return l == look::line || l == look::dashed_line || l == look::line_with_markers;
}
bool has_markers(look l) { return l == look::markers || l == look::line_with_markers; }

std::string dash(look l) { return l == look::dashed_line ? " stroke-dasharray=\"6 4\"" : ""; }

// The legend's sample of a series, centred on (x, y).
std::string swatch(const series& s, const std::string& colour, double x, double y) {
  std::string out;
  if (has_line(s.style))
    out += "<line class=\"legend\" x1=\"" + num(x - 11) + "\" y1=\"" + num(y) +
           "\" x2=\"" + num(x + 11) + "\" y2=\"" + num(y) + "\" stroke=\"" + colour +
           "\" stroke-width=\"2\"" + dash(s.style) + "/>\n";
  if (has_markers(s.style))
    out += "<circle class=\"legend\" cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" +
           num(marker_radius) + "\" fill=\"" + colour + "\"/>\n";
  if (s.style == look::tick)
    out += "<line class=\"legend\" x1=\"" + num(x - 9) + "\" y1=\"" + num(y) + "\" x2=\"" +
           num(x + 9) + "\" y2=\"" + num(y) + "\" stroke=\"" + colour +
           "\" stroke-width=\"3\"/>\n";
  return out;
}

struct legend_entry {
  const series* s;
  std::string colour;
  double x, y;
};

}  // namespace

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
  const std::vector<std::string>& colours = palette();

  // Colours: a series' own index, or the next one no series has asked for.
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

  // From the top: title, subtitle, legend rows, then the plot.
  double top = pad;
  std::ostringstream head;
  if (!c.title.empty()) {
    top += title_size;
    head << text_element(width / 2, top, title_size, "middle", c.title,
                         " font-weight=\"bold\" fill=\"#000000\"");
    top += 6;
  }
  if (!c.subtitle.empty()) {
    for (const std::string& line : wrapped(c.subtitle, width - 2 * pad, subtitle_size, 3)) {
      top += subtitle_size + 2;
      head << text_element(width / 2, top, subtitle_size, "middle", line,
                           " fill=\"#444444\"");
    }
    top += 6;
  }
  std::vector<legend_entry> legend;
  {
    double x = pad, row_y = top + legend_size;
    bool any = false;
    for (std::size_t i = 0; i < c.all.size(); ++i) {
      const series& s = c.all[i];
      if (s.label.empty()) continue;
      const double entry = 30 + text_width(s.label, legend_size) + 18;
      if (x > pad && x + entry > width - pad) {
        x = pad;
        row_y += legend_size + 8;
      }
      legend.push_back({&s, colour_of[i], x, row_y});
      x += entry;
      any = true;
    }
    if (any) top = row_y + 10;
  }
  top += 8;

  // The y axis first: its tick labels set the left margin.
  scale ys, xs;
  std::vector<tick> yticks, xticks;
  numeric_axis(c.y, values_along(c, false, c.y.log2), ys, yticks);
  double widest = 0;
  for (const tick& t : yticks) widest = std::max(widest, text_width(t.lines[0], label_size));
  const double left = pad + (c.y.title.empty() ? 0 : axis_title_size + 8) + widest + 8;
  const double right = width - pad - 8;
  if (c.x.categories.empty()) {
    numeric_axis(c.x, values_along(c, true, c.x.log2), xs, xticks);
    // Room at both ends, so that a point at the first or last tick does not
    // sit on the y axis or the chart's edge.
    const double margin = (xs.high - xs.low) * 0.03;
    xs.low -= margin;
    xs.high += margin;
  } else {
    category_axis(c.x, right - left, xs, xticks);
  }
  std::size_t label_lines = 1;
  for (const tick& t : xticks) label_lines = std::max(label_lines, t.lines.size());
  const double bottom = height - pad - (c.x.title.empty() ? 0 : axis_title_size + 8) -
                        static_cast<double>(label_lines) * (label_size + 3) - 8;
  xs.from_px = left;
  xs.to_px = right;
  ys.from_px = std::max(bottom, top + 40);
  ys.to_px = top;
  const double plot_bottom = ys.from_px;

  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << width
    << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
    << "\">\n";
  if (!c.title.empty()) o << "<title>" << xml_text(c.title) << "</title>\n";
  o << "<rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
    << "\" fill=\"#ffffff\"/>\n"
    << head.str();
  for (const legend_entry& e : legend) {
    o << swatch(*e.s, e.colour, e.x + 12, e.y - legend_size * 0.35)
      << text_element(e.x + 30, e.y, legend_size, "start", e.s->label,
                      " fill=\"#222222\"");
  }

  // Gridlines and tick labels.
  for (const tick& t : yticks) {
    const double y = ys.px(t.value);
    o << "<line class=\"grid\" x1=\"" << num(left) << "\" y1=\"" << num(y) << "\" x2=\""
      << num(right) << "\" y2=\"" << num(y) << "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n"
      << text_element(left - 6, y + label_size * 0.35, label_size, "end", t.lines[0],
                      " fill=\"#333333\"");
  }
  for (const tick& t : xticks) {
    const double x = xs.px(t.value);
    if (c.x.categories.empty())
      o << "<line class=\"grid\" x1=\"" << num(x) << "\" y1=\"" << num(top) << "\" x2=\""
        << num(x) << "\" y2=\"" << num(plot_bottom)
        << "\" stroke=\"#eeeeee\" stroke-width=\"1\"/>\n";
    o << "<line x1=\"" << num(x) << "\" y1=\"" << num(plot_bottom) << "\" x2=\"" << num(x)
      << "\" y2=\"" << num(plot_bottom + 4) << "\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    double y = plot_bottom + 6 + label_size;
    for (const std::string& line : t.lines) {
      o << text_element(x, y, label_size, "middle", line, " fill=\"#333333\"");
      y += label_size + 3;
    }
  }
  // The axes.
  o << "<path d=\"M" << num(left) << " " << num(top) << " L" << num(left) << " "
    << num(plot_bottom) << " L" << num(right) << " " << num(plot_bottom)
    << "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
  if (!c.y.title.empty()) {
    const double x = pad + axis_title_size, y = (top + plot_bottom) / 2;
    o << text_element(x, y, axis_title_size, "middle", c.y.title,
                      " fill=\"#222222\" transform=\"rotate(-90 " + num(x) + " " +
                          num(y) + ")\"");
  }
  if (!c.x.title.empty())
    o << text_element((left + right) / 2, height - pad, axis_title_size, "middle",
                      c.x.title, " fill=\"#222222\"");

  // The series. A bar is a fraction of the room a category has, at most 14 px.
  double tick_half = 10;
  if (!c.x.categories.empty())
    tick_half = std::min(14.0, (right - left) / (xs.high - xs.low) * 0.1);
  for (std::size_t i = 0; i < c.all.size(); ++i) {
    const series& s = c.all[i];
    const std::string& colour = colour_of[i];
    const std::string cls = class_attribute(s);
    if (has_line(s.style)) {
      std::string d;
      bool pen_down = false;
      for (const point& p : s.points) {
        if (!xs.usable(p.x) || !ys.usable(p.y)) {
          pen_down = false;
          continue;
        }
        d += (d.empty() ? "" : " ") + std::string(pen_down ? "L" : "M") + num(xs.px(p.x)) +
             " " + num(ys.px(p.y));
        pen_down = true;
      }
      if (!d.empty())
        o << "<path" << cls << " d=\"" << d << "\" fill=\"none\" stroke=\"" << colour
          << "\" stroke-width=\"2\" stroke-linejoin=\"round\"" << dash(s.style) << "/>\n";
    }
    for (const point& p : s.points) {
      if (!xs.usable(p.x) || !ys.usable(p.y)) continue;
      const double x = xs.px(p.x), y = ys.px(p.y);
      if (has_markers(s.style))
        o << "<circle" << cls << " cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\""
          << num(marker_radius) << "\" fill=\"" << colour
          << "\" fill-opacity=\"0.75\"/>\n";
      else if (s.style == look::tick)
        o << "<line" << cls << " x1=\"" << num(x - tick_half) << "\" y1=\"" << num(y)
          << "\" x2=\"" << num(x + tick_half) << "\" y2=\"" << num(y) << "\" stroke=\""
          << colour << "\" stroke-width=\"3\"/>\n";
    }
  }
  o << "</svg>\n";
  return o.str();
}

}  // namespace plot
