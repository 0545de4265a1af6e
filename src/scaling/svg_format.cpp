// The scaling curves as an SVG chart: images per second against K, a line
// per back end, mode and setting, and the linear scaling from each K = 1.
#include <algorithm>
#include <cmath>

#include "plot/svg_chart.h"
#include "scaling/formats.h"

namespace scaling {

namespace {

// Room above the highest measured figure, where the ideal lines end.
constexpr double headroom = 1.15;

// Linear scaling from K = 1 to the largest K, or to where it leaves the
// chart at the top.
std::vector<plot::point> ideal_from(double one, int largest, double top) {
  const double last = std::min(static_cast<double>(largest), top / one);
  return {{1, one}, {last, one * last}};
}

class svg : public scaling_exporter {
 public:
  std::string render(const scaling_data& data) const override {
    plot::chart c;
    c.title = "Images per second against the number of workers K";
    c.subtitle = std::to_string(data.images) + " images per worker after its first, median of " +
                 std::to_string(data.runs) + (data.runs == 1 ? " run" : " runs") + ", " +
                 std::to_string(data.cpu_count) +
                 " CPUs; dashed: linear scaling from K = 1";
    c.x.title = "workers K";
    c.x.from_zero = false;
    c.y.title = "images per second";
    c.width = 900;
    c.height = 560;

    double highest = 0;
    int largest = 1;
    for (const point& p : data.points) {
      if (std::isfinite(p.figures.median)) highest = std::max(highest, p.figures.median);
      largest = std::max(largest, p.workers);
    }
    // The ideal lines end at the top of the y axis, a tick of its own.
    const double top = plot::nice_ticks(0, highest * headroom).back();

    // A line per configuration and mode, in the order of the points.
    int colour = 0;
    for (std::size_t k = 0; k < data.configs.size(); ++k) {
      for (mode m : {mode::threads, mode::processes}) {
        plot::series measured;
        double one = no_figure;
        for (const point& p : data.points) {
          if (p.config != k || p.how != m) continue;
          measured.points.push_back({static_cast<double>(p.workers), p.figures.median});
          if (p.workers == 1) one = p.figures.median;
        }
        if (measured.points.empty()) continue;
        measured.label = data.configs[k].backend + ", " + mode_name(m) + ", " +
                         data.configs[k].setting.label();
        measured.style = plot::look::line_with_markers;
        measured.css_class = "measured";
        measured.colour = colour;
        c.all.push_back(measured);
        if (one > 0) {
          plot::series ideal;
          ideal.style = plot::look::dashed_line;
          ideal.points = ideal_from(one, largest, top);
          ideal.css_class = "ideal";
          ideal.colour = colour;
          c.all.push_back(ideal);
        }
        ++colour;
      }
    }
    return plot::render_svg(c);
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> svg_format() { return std::make_unique<svg>(); }

}  // namespace scaling
