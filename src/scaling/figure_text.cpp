/*
 * Lays the analysed points out as table cells and writes the fixed sentences around them. A
 * renderer takes its column order from modes_measured, and table_of uses the same function, so the
 * cells of each row line up with the headings. The figures are only read here, so analyse must
 * have filled them before.
 */
#include "scaling/figure_text.h"

#include <algorithm>
#include <cmath>

#include "output/cells.h"

namespace scaling {

std::string fixed(double value, int decimals) {
  return std::isfinite(value) ? output::decimal(value, decimals) : "–";
}

std::vector<mode> modes_measured(const scaling_data& data) {
  std::vector<mode> modes;
  // The outer loop sets the order, whatever order the points come in, and the find keeps a mode
  // with many points from being listed again.
  for (mode m : {mode::threads, mode::processes})
    for (const point& p : data.points)
      if (p.how == m && std::find(modes.begin(), modes.end(), m) == modes.end())
        modes.push_back(m);
  return modes;
}

std::vector<table_row> table_of(const scaling_data& data, std::size_t config) {
  const std::vector<mode> modes = modes_measured(data);
  std::vector<int> counts;
  for (const point& p : data.points)
    if (p.config == config) counts.push_back(p.workers);
  // Sorting comes first because unique drops only neighbouring equals: 2, 1, 2, 1 becomes 1, 1, 2,
  // 2 and then 1, 2.
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());

  std::vector<table_row> rows;
  for (int k : counts) {
    table_row row;
    row.workers = k;
    for (mode m : modes) {
      // A mode without a point at this K still adds its cells, with measured false, so that later
      // modes stay in their own columns.
      mode_cells cells;
      for (const point& p : data.points) {
        if (p.config != config || p.how != m || p.workers != k) continue;
        const point_figures& f = p.figures;
        cells.measured = true;
        cells.images_per_second = fixed(f.median, 1);
        cells.range = fixed(f.min, 1) + " … " + fixed(f.max, 1);
        cells.speedup = fixed(f.speedup, 2);
        // The percent sign is added only to a finite figure: 0.934 gives "93%", no figure a bare
        // dash.
        cells.efficiency = std::isfinite(f.efficiency) ? fixed(100 * f.efficiency, 0) + "%" : "–";
        cells.first_image = fixed(1000 * f.first_image, 1) + " ms";
      }
      row.modes.push_back(cells);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string runs_line(const scaling_data& data) {
  return std::to_string(data.runs) + (data.runs == 1 ? " run" : " runs") +
         " per point, interleaved; " + std::to_string(data.images) +
         (data.images == 1 ? " image" : " images") + " per worker after its first";
}

std::string renderer_text(const configuration& c) {
  return c.gl_renderer + "; " + c.gl_version;
}

std::vector<std::string> column_notes(const scaling_data& data) {
  return {
      "images/s: K × " + std::to_string(data.images) +
          " images over the time from the common start to the end of the last, the "
          "median over the runs, and its range",
      "speed-up: that median over the median of K = 1 in the same mode; eff.: "
      "speed-up / K",
      "first: the median time of a worker's first image, which carries the first use "
      "of its context",
  };
}

}  // namespace scaling
