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

// Pixels between the markers of one row, so that their intervals stand
// apart, when the row's category is wide enough.
constexpr double nudge_step = 9;
// The palette's black, for the legend's measures, which every colour shares.
constexpr int neutral = 6;

// A file's colour: the palette but its black, which the legend gives the
// measures.
int colour_of(std::size_t file) { return static_cast<int>((file - 1) % 6); }
plot::shape shape_of(std::size_t measure) {
  return plot::shapes()[measure % plot::shapes().size()];
}

// A series of markers; with a label and no points, a legend entry alone.
plot::series key(const std::string& label, int colour, plot::shape marker) {
  plot::series s;
  s.label = label;
  s.style = plot::look::markers;
  s.colour = colour;
  s.marker = marker;
  s.marker_radius = 4.5;
  return s;
}

// The measures that the chart shows: those that have intervals.
std::vector<std::size_t> charted(const comparison_data& data) {
  std::vector<std::size_t> found;
  for (std::size_t m = 0; m < data.measures.size(); ++m)
    if (data.measures[m].has_interval) found.push_back(m);
  return found;
}

class svg_export : public comparison_exporter {
 public:
  std::string text(const comparison_data& data) const override {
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

    // The legend says once what each colour (a file) and each marker (a
    // measure) stands for, rather than once for every file and measure.
    const std::vector<std::size_t> measures = charted(data);
    for (std::size_t f = 1; f < data.files.size(); ++f)
      chart.all.push_back(key("file " + std::to_string(f + 1), colour_of(f), plot::shape::circle));
    for (std::size_t mi = 0; mi < measures.size(); ++mi)
      chart.all.push_back(key(data.measures[measures[mi]].name, neutral, shape_of(mi)));
    const std::size_t keys = chart.all.size();
    chart.height += 20 * static_cast<int>((keys + 5) / 6);

    // The markers of a row side by side, within its category.
    const std::size_t lines = (data.files.size() - 1) * measures.size();
    const double category =
        (chart.width - 120.0) / static_cast<double>(std::max<std::size_t>(data.rows.size(), 1));
    const double step =
        std::min(nudge_step, 0.8 * category / static_cast<double>(std::max<std::size_t>(lines, 1)));
    std::size_t line = 0;
    for (std::size_t f = 1; f < data.files.size(); ++f)
      for (std::size_t mi = 0; mi < measures.size(); ++mi, ++line) {
        const std::size_t m = measures[mi];
        plot::series s = key("", colour_of(f), shape_of(mi));
        s.css_class = "ratio";
        s.nudge = (static_cast<double>(line) - (static_cast<double>(lines) - 1) / 2) * step;
        const std::string name = "file " + std::to_string(f + 1) + " " + data.measures[m].name;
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
          chart.description +=
              " " + row_name(r) + ", " + name + " " + fixed(c.ratio.ratio, 2) +
              (c.withheld == no_interval::none ? " (" + interval_text(c.ratio) + ")" : "") + ";";
        }
        chart.all.push_back(s);
      }
    return plot::render_svg(chart);
  }
};

}  // namespace

std::unique_ptr<const comparison_exporter> svg_exporter() { return std::make_unique<svg_export>(); }

}  // namespace report::compare
