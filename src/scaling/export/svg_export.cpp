// The scaling curves as an SVG chart: images per second against K on
// power-of-two axes, a line per configuration and mode with each point's
// range, and the linear scaling from each K = 1.
#include <algorithm>
#include <cmath>
#include <utility>

#include "plot/svg_chart.h"
#include "scaling/export/exporters.h"
#include "scaling/export/wording.h"

namespace scaling {

namespace {

// The palette's black, for legend entries that stand for every colour.
constexpr int neutral = 6;
// Pixels between the lines' points at one K, so that their ranges stand
// apart.
constexpr double nudge_step = 7;
// Large enough to tell the shapes apart.
constexpr double marker_size = 4.5;

plot::pattern pattern_of(mode m) {
  return m == mode::threads ? plot::pattern::solid : plot::pattern::dashed;
}

// A legend entry alone: what a colour and a marker, or a pattern, stand for.
plot::series key(const std::string& label, plot::look style, int colour,
                 plot::shape marker = plot::shape::circle,
                 plot::pattern stroke = plot::pattern::solid) {
  plot::series s;
  s.label = label;
  s.style = style;
  s.colour = colour;
  s.marker = marker;
  s.stroke = stroke;
  return s;
}

// Colour and marker tell the configurations apart, the line's pattern the
// modes, so that the chart reads in grey too.
plot::shape marker_of(std::size_t config) {
  const std::vector<plot::shape>& shapes = plot::shapes();
  return shapes[config % shapes.size()];
}

// The chart's titles and its two power-of-two axes.
plot::chart frame_of(const scaling_data& data) {
  plot::chart c;
  const int runs = data.opts.runs;
  c.title = "Images per second against the number of workers K";
  const std::string of_runs = data.recommended ? "the median of its runs and their range"
                                               : "the median of " + std::to_string(runs) +
                                                     (runs == 1 ? " run" : " runs and their range");
  c.subtitle = std::to_string(data.opts.images) + " images per worker after its first; " + of_runs +
               "; " + std::to_string(data.machine.cpu_count) + " CPUs; both axes in powers of two";
  c.x.title = "workers K";
  c.x.log2 = true;
  c.y.title = "images per second";
  c.y.log2 = true;
  c.width = 900;
  c.height = 600;
  return c;
}

// The legend says once what each colour and marker, and each pattern,
// stands for, rather than once for every line.
void add_keys(plot::chart& c, const scaling_data& data) {
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    c.all.push_back(key(data.configurations[k].label(), plot::look::markers, static_cast<int>(k),
                        marker_of(k)));
    c.all.back().marker_radius = marker_size;
  }
  for (mode m : modes_measured(data)) {
    if (m != mode::hybrid) {
      c.all.push_back(
          key(mode_name(m), plot::look::line, neutral, plot::shape::circle, pattern_of(m)));
      continue;
    }
    c.all.push_back(key("hybrid, P×T at K = P × T", plot::look::markers, neutral));
    c.all.back().hollow = true;
    c.all.back().marker_radius = marker_size;
  }
  c.all.push_back(key("linear scaling from K = 1", plot::look::line, neutral, plot::shape::circle,
                      plot::pattern::dotted));
  c.all.back().line_width = 1.5;
  if (data.opts.runs > 1 || data.recommended)
    c.all.push_back(key("range of the runs", plot::look::range, neutral));
}

// A configuration's line in one mode, with its ideal and the rings around
// its points that have a warning.
struct curve {
  plot::series line, ideal, rings;
};

// On power-of-two axes linear scaling is a straight line, so its two ends
// draw it exactly. It may leave the plot: rather than stretch the axis (the
// ideal of 15 workers lies far above what they reach, and would squeeze the
// measured lines into the lower part), the line is cut off at the plot's
// edge.
plot::series ideal_of(const plot::series& line, double one, int largest) {
  plot::series ideal = line;
  ideal.style = plot::look::line;
  ideal.css_class = "ideal";
  ideal.stroke = plot::pattern::dotted;
  ideal.line_width = 1.5;
  ideal.opacity = 0.7;
  ideal.extends_axes = false;
  ideal.points = {{1, one}, {static_cast<double>(largest), one * largest}};
  return ideal;
}

// The curve; its line has no points where the mode was not measured.
curve curve_of(const scaling_data& data, std::size_t config, mode m) {
  curve cv;
  cv.line.style = plot::look::line_with_markers;
  cv.line.css_class = "measured";
  cv.line.colour = static_cast<int>(config);
  cv.line.marker = marker_of(config);
  cv.line.stroke = pattern_of(m);
  cv.line.marker_radius = marker_size;
  cv.rings = key("", plot::look::markers, neutral, plot::shape::ring);
  cv.rings.css_class = "warning";
  cv.rings.marker_radius = marker_size;
  // The hybrid mode has several points at one K (2x4 and 4x2), which no
  // line joins: its markers stand alone, hollow, beside the lines.
  if (m == mode::hybrid) {
    cv.line.style = plot::look::markers;
    cv.line.css_class = "measured-hybrid";
    cv.line.hollow = true;
  }
  double one = no_figure;
  int largest = 1;
  for (const point& p : data.points) {
    if (p.config != config || p.how != m) continue;
    const point_figures& f = p.figures;
    plot::point at{static_cast<double>(p.workers), f.median};
    // Several hybrid points share a K and a marker: each says which it is.
    if (m == mode::hybrid) at.label = shape_text(p.shape());
    if (data.opts.runs > 1 || data.recommended) {
      at.low = f.min;
      at.high = f.max;
    }
    cv.line.points.push_back(at);
    if (p.workers == 1) one = f.median;
    largest = std::max(largest, p.workers);
    const bool warned = std::any_of(p.findings.begin(), p.findings.end(),
                                    [](const finding& w) { return w.is_warning(); });
    if (warned) cv.rings.points.push_back({at.x, at.y});
  }
  // --recommend measures the points in the order it finds them.
  std::stable_sort(cv.line.points.begin(), cv.line.points.end(),
                   [](const plot::point& a, const plot::point& b) { return a.x < b.x; });
  if (!cv.line.points.empty() && one > 0 && m != mode::hybrid)
    cv.ideal = ideal_of(cv.line, one, largest);
  return cv;
}

// The medians in words, a line and its points after another.
std::string description_of(const scaling_data& data) {
  std::string text = "Images per second, the median of the runs, against the number of workers K:";
  for (std::size_t k = 0; k < data.configurations.size(); ++k)
    for (mode m : {mode::threads, mode::processes, mode::hybrid}) {
      std::string points;
      for (const point& p : data.points)
        if (p.config == k && p.how == m)
          points += (points.empty() ? "" : ", ") + point_size(p) + " " + fixed(p.figures.median, 1);
      if (!points.empty())
        text += " " + data.configurations[k].label() + ", " + mode_name(m) + ": " + points + ".";
    }
  return text;
}

class svg_export : public scaling_exporter {
 public:
  std::string text(const scaling_data& data) const override {
    plot::chart c = frame_of(data);
    c.id = "scaling";
    if (data.progress.now != output::progress::state::finished)
      c.subtitle = output::progress_text(data.progress) + " " + c.subtitle;
    c.description = description_of(data);
    add_keys(c, data);
    std::vector<curve> curves;
    for (std::size_t k = 0; k < data.configurations.size(); ++k)
      for (mode m : {mode::threads, mode::processes, mode::hybrid}) {
        curve cv = curve_of(data, k, m);
        if (!cv.line.points.empty()) curves.push_back(std::move(cv));
      }
    const bool any_ring = std::any_of(curves.begin(), curves.end(),
                                      [](const curve& cv) { return !cv.rings.points.empty(); });
    if (any_ring)
      c.all.push_back(
          key("ringed: a warning, see the text", plot::look::markers, neutral, plot::shape::ring));

    // The lines' points side by side at each K, centred on it, and the ideal
    // lines under the measured ones.
    for (std::size_t i = 0; i < curves.size(); ++i) {
      const double nudge = (static_cast<double>(i) - (curves.size() - 1) / 2.0) * nudge_step;
      curves[i].line.nudge = curves[i].ideal.nudge = curves[i].rings.nudge = nudge;
    }
    for (const curve& cv : curves)
      if (!cv.ideal.points.empty()) c.all.push_back(cv.ideal);
    for (const curve& cv : curves) c.all.push_back(cv.line);
    for (const curve& cv : curves)
      if (!cv.rings.points.empty()) c.all.push_back(cv.rings);
    return plot::render_svg(c);
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> svg_exporter() { return std::make_unique<svg_export>(); }

}  // namespace scaling
