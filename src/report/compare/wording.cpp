#include "report/compare/wording.h"

#include <cmath>

#include "common/number_text.h"
#include "report/export/wording.h"

namespace report::compare {

std::string files_line(const comparison_data& data) {
  return std::to_string(data.files.size()) + " exports of " + program_of(data.kind);
}

std::string method_text(const comparison_data& data) {
  const std::string common =
      "Each figure is the median of a file's runs; its ratio is to file 1's, this file / file "
      "1, with the 95% percentile bootstrap interval of the ratio of the medians, each side "
      "resampled on its own";
  if (data.kind == export_kind::report)
    return common +
           " and widened to every ratio that the rounding of the times leaves "
           "possible, as --baseline gives it; no interval with fewer than " +
           std::to_string(stats::min_interval_runs) + " runs on a side.";
  return common + "; no interval with fewer than " + std::to_string(stats::min_interval_runs) +
         " runs on a side. The speed-up is a figure of medians (K's over K = 1's): its ratio "
         "has no interval.";
}

std::vector<std::pair<std::string, std::string>> file_facts(const saved_export& file) {
  auto known = [](const std::string& text) { return text.empty() ? std::string("unknown") : text; };
  std::string renderers;
  for (const std::string& r : file.renderers) renderers += (renderers.empty() ? "" : "; ") + r;
  std::vector<std::pair<std::string, std::string>> facts = {
      {"started", known(file.started)},
      {"host", known(file.host_name)},
      {"CPUs", file.cpu_count < 0 ? "unknown" : std::to_string(file.cpu_count)}};
  facts.push_back({"Mesa", known(file.mesa_version)});
  facts.push_back({"renderer", known(renderers)});
  return facts;
}

figure_cells cells_of(const comparison_data& data, const row& r, std::size_t file,
                      std::size_t which) {
  const measure& m = data.measures[which];
  const figure& f = r.files[file].figures[which];
  figure_cells cells;
  cells.value = std::isnan(f.value) ? common::missing_figure : fixed(f.value, m.decimals) + m.unit;
  if (file == 0) {
    cells.ratio = "reference";
    return cells;
  }
  if (!r.files[0].present) {
    cells.ratio = common::missing_figure;
    cells.interval = "not in file 1";
    return cells;
  }
  cells.ratio = fixed(f.vs_first.ratio.ratio, 2);
  if (!m.has_interval) return cells;
  if (f.vs_first.withheld == no_interval::none)
    cells.interval = interval_text(f.vs_first.ratio) + ", " + verdict_text(f.vs_first, m.is_time);
  else
    cells.interval = verdict_text(f.vs_first, m.is_time);
  return cells;
}

}  // namespace report::compare
