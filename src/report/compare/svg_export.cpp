// A comparison as an SVG chart: for each row, the ratio of each later file
// to file 1 with its 95% interval, a colour per file and a marker per
// measure, around a line at 1.
#include <algorithm>
#include <cmath>

#include "plot/svg_chart.h"
#include "report/compare/exporters.h"
#include "report/compare/wording.h"
#include "report/export/wording.h"

namespace report::compare {

namespace {

// Pixels between the markers of one row, so that their intervals stand apart.
constexpr double nudge_step = 9;

// The measures that the chart shows: those that have intervals.
std::vector<std::size_t> charted(const comparison_data& data) {
  std::vector<std::size_t> found;
  for (std::size_t m = 0; m < data.measures.size(); ++m)
    if (data.measures[m].has_interval) found.push_back(m);
  return found;
}

class svg_export : public comparison_exporter {
 public:
  std::string render(const comparison_data& data) const override {
    plot::chart chart;
    chart.id = "compare";
    chart.title = "Ratios to file 1, with their 95% intervals";
    chart.subtitle = files_line(data) + "; above 1: more than in file 1";
    chart.y.title = "ratio to file 1";
    chart.x.title = data.kind == export_kind::report ? "configuration" : "point";
    chart.width = std::max(800, 120 + 100 * static_cast<int>(data.rows.size()));
    chart.height = 520;
    chart.description = "The ratio of each file's median to file 1's, per " + chart.x.title + ":";
    for (std::size_t i = 0; i < data.rows.size(); ++i)
      chart.x.categories.push_back({static_cast<double>(i + 1), row_name(data.rows[i])});

    plot::series one;
    one.label = "1: as file 1";
    one.style = plot::look::line;
    one.css_class = "reference";
    one.colour = 6;
    one.stroke = plot::pattern::dotted;
    one.line_width = 1.5;
    one.points = {{0.5, 1}, {static_cast<double>(data.rows.size()) + 0.5, 1}};
    chart.all.push_back(one);

    const std::vector<std::size_t> measures = charted(data);
    const std::size_t lines = (data.files.size() - 1) * measures.size();
    std::size_t line = 0;
    for (std::size_t f = 1; f < data.files.size(); ++f)
      for (std::size_t mi = 0; mi < measures.size(); ++mi, ++line) {
        const std::size_t m = measures[mi];
        plot::series s;
        s.label = "file " + std::to_string(f + 1) + ": " + data.measures[m].name;
        s.css_class = "ratio";
        s.colour = static_cast<int>((f - 1) % 6);
        s.marker = plot::shapes()[mi % plot::shapes().size()];
        s.marker_radius = 4.5;
        s.nudge = (static_cast<double>(line) - (static_cast<double>(lines) - 1) / 2) * nudge_step;
        for (std::size_t i = 0; i < data.rows.size(); ++i) {
          const row& r = data.rows[i];
          if (!r.files[f].present || !r.files[0].present) continue;
          const measure_comparison& c = r.files[f].figures[m].vs_first;
          if (!std::isfinite(c.ratio.ratio)) continue;
          plot::point p{static_cast<double>(i + 1), c.ratio.ratio};
          if (c.withheld == no_interval::none && std::isfinite(c.ratio.high)) {
            p.low = c.ratio.low;
            p.high = c.ratio.high;
          }
          s.points.push_back(p);
          chart.description += " " + row_name(r) + ", " + s.label + " " + fixed(c.ratio.ratio, 2) +
                               (c.withheld == no_interval::none
                                    ? " (" + interval_text(c.ratio) + ")"
                                    : "") +
                               ";";
        }
        chart.all.push_back(s);
      }
    return plot::render_svg(chart);
  }
};

}  // namespace

std::unique_ptr<const comparison_exporter> svg_exporter() {
  return std::make_unique<svg_export>();
}

}  // namespace report::compare
