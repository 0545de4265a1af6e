// The scaling curves as an SVG chart: images per second against K on
// power-of-two axes, a line per back end, mode and setting with each
// point's range, and the linear scaling from each K = 1.
#include <algorithm>
#include <cmath>

#include "plot/svg_chart.h"
#include "scaling/figure_text.h"
#include "scaling/formats.h"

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

class svg : public scaling_exporter {
 public:
  std::string render(const scaling_data& data) const override {
    plot::chart c;
    c.title = "Images per second against the number of workers K";
    c.subtitle = std::to_string(data.images) + " images per worker after its first; the median of " +
                 std::to_string(data.runs) + (data.runs == 1 ? " run" : " runs") +
                 (data.runs == 1 ? "" : " and their range") + "; " +
                 std::to_string(data.cpu_count) + " CPUs; both axes in powers of two";
    c.x.title = "workers K";
    c.x.log2 = true;
    c.y.title = "images per second";
    c.y.log2 = true;
    c.width = 900;
    c.height = 600;

    // Colour and marker tell the configurations apart, the line's pattern
    // the modes, so that the chart reads in grey too; the legend says so
    // once for each rather than once for every line.
    const std::vector<plot::shape>& shapes = plot::shapes();
    const auto marker_of = [&](std::size_t config) { return shapes[config % shapes.size()]; };
    for (std::size_t k = 0; k < data.configs.size(); ++k) {
      c.all.push_back(key(data.configs[k].label(), plot::look::markers, static_cast<int>(k),
                          marker_of(k)));
      c.all.back().marker_radius = marker_size;
    }
    for (mode m : modes_measured(data))
      c.all.push_back(key(mode_name(m), plot::look::line, neutral, plot::shape::circle,
                          pattern_of(m)));
    c.all.push_back(key("linear scaling from K = 1", plot::look::line, neutral,
                        plot::shape::circle, plot::pattern::dotted));
    c.all.back().line_width = 1.5;
    if (data.runs > 1) c.all.push_back(key("range of the runs", plot::look::range, neutral));

    // A line per configuration and mode, with its ideal and the rings
    // around its points that have a warning.
    struct curve {
      plot::series line, ideal, rings;
    };
    std::vector<curve> curves;
    for (std::size_t k = 0; k < data.configs.size(); ++k)
      for (mode m : {mode::threads, mode::processes}) {
        curve cv;
        cv.line.style = plot::look::line_with_markers;
        cv.line.css_class = "measured";
        cv.line.colour = static_cast<int>(k);
        cv.line.marker = marker_of(k);
        cv.line.stroke = pattern_of(m);
        cv.line.marker_radius = marker_size;
        cv.rings = key("", plot::look::markers, neutral, plot::shape::ring);
        cv.rings.css_class = "warning";
        cv.rings.marker_radius = marker_size;
        double one = no_figure;
        int largest = 1;
        for (const point& p : data.points) {
          if (p.config != k || p.how != m) continue;
          const point_figures& f = p.figures;
          plot::point at{static_cast<double>(p.workers), f.median};
          if (data.runs > 1) {
            at.low = f.min;
            at.high = f.max;
          }
          cv.line.points.push_back(at);
          if (p.workers == 1) one = f.median;
          largest = std::max(largest, p.workers);
          for (const finding& w : p.findings)
            if (w.is_warning()) {
              cv.rings.points.push_back({at.x, at.y});
              break;
            }
        }
        if (cv.line.points.empty()) continue;
        if (one > 0) {
          // On power-of-two axes linear scaling is a straight line, so its
          // two ends draw it exactly. It may leave the plot: rather than
          // stretch the axis (the ideal of 15 workers lies far above what
          // they reach, and would squeeze the measured lines into the lower
          // part), the line is cut off at the plot's edge.
          cv.ideal = cv.line;
          cv.ideal.style = plot::look::line;
          cv.ideal.css_class = "ideal";
          cv.ideal.stroke = plot::pattern::dotted;
          cv.ideal.line_width = 1.5;
          cv.ideal.opacity = 0.7;
          cv.ideal.extends_axes = false;
          cv.ideal.points = {{1, one}, {static_cast<double>(largest), one * largest}};
        }
        curves.push_back(cv);
      }
    bool any_ring = false;
    for (const curve& cv : curves) any_ring = any_ring || !cv.rings.points.empty();
    if (any_ring)
      c.all.push_back(key("ringed: a warning, see the text", plot::look::markers, neutral,
                          plot::shape::ring));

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

std::unique_ptr<const scaling_exporter> svg_format() { return std::make_unique<svg>(); }

}  // namespace scaling
