// Every measured run as a point on an SVG chart: one column of points per
// configuration and phase, the medians as bars beside the baseline's.
#include <algorithm>
#include <string>

#include "plot/svg_chart.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"

namespace report {

namespace {

// Within a configuration's category, the single-thread column sits left of
// its centre and the multithreaded one right; the runs spread across the
// column in their order, so that equal times (the benchmark prints
// hundredths) do not hide one another and a drift over the rounds shows.
constexpr double column_offset = 0.2;
constexpr double column_half_width = 0.12;
constexpr double median_half_width = column_half_width + 0.04;
constexpr double baseline_half_width = median_half_width + 0.03;

double spread_x(double centre, std::size_t i, std::size_t n) {
  if (n < 2) return centre;
  return centre +
         (static_cast<double>(i) / static_cast<double>(n - 1) - 0.5) * 2 * column_half_width;
}

// The steady-state image of each configuration, from the figures in ns,
// which the seconds of this chart would show too small to read.
std::string steady_text(const report_data& data) {
  std::string text;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const image_timings& t = data.configurations[k].timed;
    if (!t.known) continue;
    text += (text.empty() ? "; steady-state image: " : ", ") + std::to_string(k + 1) + ": " +
            ms(t.steady.mean.ratio);
  }
  return text;
}

// The chart's titles and axes: seconds against configurations.
plot::chart frame_of(const report_data& data) {
  plot::chart chart;
  chart.title = "offscreen-bench-report: every run's times";
  chart.subtitle = std::to_string(data.rounds()) + " measured runs per configuration, " +
                   data.machine.started + "; bars: medians" +
                   (data.base ? ", dashed: the baseline's" : "") + steady_text(data);
  chart.y.title = "seconds";
  chart.x.title = "configuration";
  chart.width = std::max(800, 120 + 200 * static_cast<int>(data.configurations.size()));
  return chart;
}

// Each phase has a marker of its own besides its colour and its side, and
// its runs are outlines with the median bar wider than their column, so
// that the bar shows even when every run lies on it. The baseline's bar is
// wider still and dashed: where it equals the new median, its ends show
// beside it.
struct phase_series {
  plot::series single{"single thread: runs", plot::look::markers, {}, "run", 0};
  plot::series threaded{"multithreaded: runs", plot::look::markers, {}, "run", 1};
  plot::series single_median{"single thread: median", plot::look::tick, {}, "median", 0};
  plot::series threaded_median{"multithreaded: median", plot::look::tick, {}, "median", 1};
  plot::series baseline_median{"baseline median", plot::look::tick, {}, "baseline-median", 6};

  phase_series() {
    threaded.marker = plot::shape::square;
    single.hollow = threaded.hollow = true;
    single_median.tick_half_width = threaded_median.tick_half_width = median_half_width;
    baseline_median.tick_half_width = baseline_half_width;
    baseline_median.stroke = plot::pattern::dashed;
  }

  // A configuration's runs, medians and baseline medians in its category.
  void add(const configuration& c, double at) {
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      single.points.push_back(
          {spread_x(at - column_offset, i, c.runs.size()), c.runs[i].times.single_seconds()});
      threaded.points.push_back(
          {spread_x(at + column_offset, i, c.runs.size()), c.runs[i].times.threaded_seconds()});
    }
    single_median.points.push_back({at - column_offset, c.single.stats.median});
    threaded_median.points.push_back({at + column_offset, c.threaded.stats.median});
    if (!c.vs_baseline) return;
    baseline_median.points.push_back({at - column_offset, c.vs_baseline->single.baseline_median});
    baseline_median.points.push_back({at + column_offset, c.vs_baseline->threaded.baseline_median});
  }
};

class svg_export : public report_exporter {
 public:
  std::string text(const report_data& data) const override {
    plot::chart chart = frame_of(data);
    chart.id = "runs";
    if (data.progress.now != output::progress::state::finished)
      chart.subtitle = output::progress_text(data.progress) + " " + chart.subtitle;
    chart.description = "Seconds of every measured run, per configuration: single thread "
                        "on the left, multithreaded on the right. Medians:";
    phase_series phases;
    for (std::size_t k = 0; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      chart.description += (k == 0 ? " " : "; ") + std::to_string(k + 1) + ", " + c.label() + ": " +
                           secs(c.single.stats.median) + " and " + secs(c.threaded.stats.median);
      const double at = static_cast<double>(k + 1);
      chart.x.categories.push_back({at, std::to_string(k + 1) + ": " + c.label()});
      phases.add(c, at);
    }
    // The baseline's bars first, so that a median equal to it stays visible.
    chart.all = {phases.single, phases.threaded};
    if (data.base) chart.all.push_back(phases.baseline_median);
    chart.all.push_back(phases.single_median);
    chart.all.push_back(phases.threaded_median);
    return plot::render_svg(chart);
  }
};

}  // namespace

std::unique_ptr<const report_exporter> svg_exporter() { return std::make_unique<svg_export>(); }

}  // namespace report
