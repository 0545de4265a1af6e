// Charts as self-contained SVG 1.1 documents: points with their ranges,
// lines and median bars against numeric, power-of-two or labelled category
// axes. A pure function of its description, shared by the commands that draw
// their figures. Every series can be told from the others without its
// colour, by the shape of its markers and the pattern of its line, so that a
// chart printed in grey or seen with any colour vision still reads.
//
// The document has no scripts and no external references, names fonts by
// their generic families only, escapes every text, and replaces bytes that
// are not valid UTF-8 (and control characters, which XML forbids) with
// U+FFFD, so that it always parses as XML whatever the labels hold.
#pragma once

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace plot {

struct point {
  double x, y;
  // The range around y, such as the lowest and highest of the runs whose
  // median y is, drawn as a vertical bar with caps; NaN: none.
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = std::numeric_limits<double>::quiet_NaN();
  // A short text beside the point's marker, at its right (clear of a ring
  // around it), such as "2x4"
  // for points that share an x and a marker; "" for none. Labels that
  // would overlap at one x are moved apart up and down.
  std::string label = "";
};

enum class look {
  markers,            // one marker per point
  line,               // one path through the points, in their order
  line_with_markers,  // one path, and one marker per point
  tick,               // one short horizontal bar per point, e.g. a median
  range,              // only the points' ranges
};

// The shape of a series' markers; ring is a hollow circle, larger than the
// others, to draw around a point that needs a second look.
enum class shape { circle, square, triangle, diamond, triangle_down, ring };
// The shapes in the order in which they tell series apart.
const std::vector<shape>& shapes();

// How a line, a tick or a legend sample is stroked.
enum class pattern { solid, dashed, dotted };

struct series {
  // Legend text ("" keeps it out of the legend). A labelled series without
  // points is a legend entry only, e.g. to explain a shape or a pattern
  // that several series share.
  std::string label;
  look style = look::markers;
  // Points with a coordinate that is not finite (or not above 0 on a
  // power-of-two axis) are not drawn; a line is broken there.
  std::vector<point> points;
  // The class attribute of every mark (marker, bar, path), such as "run" or
  // "median", so that readers and tests can pick them out; a range bar has
  // this class with "-range" after it ("range" alone when it is empty).
  std::string css_class;
  int colour = -1;  // index into the palette; -1: the next unused one
  shape marker = shape::circle;
  double marker_radius = 3.5;  // pixels; a ring is twice as large
  // Markers drawn as outlines, so that a tick or a line under many of them
  // still shows through.
  bool hollow = false;
  pattern stroke = pattern::solid;
  double line_width = 2;  // pixels
  double opacity = 1;     // of the line
  // false: the series does not widen the axes, and what of it falls outside
  // the plot is cut off at its edge (a guide such as an ideal line, which
  // would otherwise squeeze the measured figures into a corner).
  bool extends_axes = true;
  // A tick's half width in units of the x axis (octaves on a power-of-two
  // axis); NaN: a tenth of a category, at most 14 px, or 10 px on a numeric
  // axis.
  double tick_half_width = std::numeric_limits<double>::quiet_NaN();
  // Pixels by which every mark of the series is moved to the right, so that
  // series with points at the same x keep their ranges apart; the axes do
  // not change.
  double nudge = 0;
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
  // What the chart shows, in words, for a reader who cannot see it: the
  // document's <desc>, which a screen reader reads with its <title>.
  std::string description;
  // The ids of the title and the description are this with "-title" and
  // "-desc" after it: distinct for each chart of one HTML page.
  std::string id = "chart";
  axis x, y;
  std::vector<series> all;
  int width = 800, height = 480;  // pixels, also the viewBox
};

// The chart as an SVG document: the title and subtitle, the legend above the
// plot as a grid whose rows are as full as the first or one short, gridlines at "nice" ticks (1, 2
// or 5 times a power of ten), the axes with their titles, and the series: first every range, then
// every line, then every marker and tick, each layer in the order of the series.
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
