// Charts as self-contained SVG 1.1 documents: points, lines and median bars
// against numeric, power-of-two or labelled category axes. A pure function
// of its description, shared by the commands that draw their figures.
//
// The document has no scripts and no external references, names fonts by
// their generic families only, escapes every text, and replaces bytes that
// are not valid UTF-8 (and control characters, which XML forbids) with
// U+FFFD, so that it always parses as XML whatever the labels hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plot {

struct point {
  double x, y;
};

enum class look {
  markers,            // one circle per point
  line,               // one path through the points, in their order
  dashed_line,        // the same, dashed
  line_with_markers,  // one path, and one circle per point
  tick,               // one short horizontal bar per point, e.g. a median
};

struct series {
  std::string label;  // legend text ("" keeps it out of the legend)
  look style = look::markers;
  // Points with a coordinate that is not finite (or not above 0 on a
  // power-of-two axis) are not drawn; a line is broken there.
  std::vector<point> points;
  // The class attribute of every mark (circle, bar, path), such as "run" or
  // "median", so that readers and tests can pick them out.
  std::string css_class;
  int colour = -1;  // index into the palette; -1: the next unused one
};

struct axis {
  std::string title;      // e.g. "seconds", "images per second"
  bool from_zero = true;  // the range includes 0 (ignored on a log2 axis)
  bool log2 = false;      // powers of two equally spaced, for worker counts
  // Non-empty: labelled ticks at these positions instead of numbers, for
  // categories at 1, 2, 3, ...; long labels are wrapped at spaces.
  std::vector<std::pair<double, std::string>> categories;
};

struct chart {
  std::string title, subtitle;
  axis x, y;
  std::vector<series> all;
  int width = 800, height = 480;  // pixels, also the viewBox
};

// The chart as an SVG document: the title and subtitle, the legend above the
// plot, gridlines at "nice" ticks (1, 2 or 5 times a power of ten), the axes
// with their titles, and the series in their order.
std::string render_svg(const chart& c);

// The palette: colours told apart with every common kind of colour
// blindness (Okabe and Ito's), darkest first; index i % size is used.
const std::vector<std::string>& palette();

// Ticks covering [low, high]: multiples of a step of 1, 2 or 5 × 10^k chosen
// so that there are about `target` of them, the first at or below low and
// the last at or above high.
std::vector<double> nice_ticks(double low, double high, int target = 6);

// Text as XML character data or attribute value: &, <, >, " and ' escaped,
// invalid UTF-8 and characters that XML 1.0 forbids replaced by U+FFFD.
std::string xml_text(const std::string& text);

}  // namespace plot
