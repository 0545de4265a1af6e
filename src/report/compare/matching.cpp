// The rows of saved exports matched across files, and their ratios to the
// first file.
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "report/compare/comparison.h"
#include "stats/median_ratio.h"
#include "stats/summary.h"

namespace report::compare {

namespace {

// A row's key in every file: its settings (the back end always named), and
// for the scaling command its mode and K.
using row_key = std::tuple<configuration_settings::key_type, std::string, int>;

// The runs behind one file's row, whatever the kind.
struct row_runs {
  std::vector<runtimes> times;  // the report's
  std::vector<double> rates;    // the scaling command's images per second
  double speedup = std::numeric_limits<double>::quiet_NaN();  // the scaling command's
};

std::vector<measure> measures_of(export_kind kind) {
  if (kind == export_kind::report)
    return {{"single thread", true, true, 3, " s"},
            {"multithreaded", true, true, 3, " s"},
            {"speed-up", false, true, 2, ""}};
  return {{"images per second", false, true, 1, ""}, {"speed-up", false, false, 2, ""}};
}

// Figures known exactly: bounds that widen nothing.
std::vector<stats::bounds> exact(const std::vector<double>& figures) {
  std::vector<stats::bounds> found;
  for (double f : figures) found.push_back({f, f});
  return found;
}

// The scaling command's images per second, now against before: the same
// comparison as the report's, with nothing to widen, as its times are in
// nanoseconds.
measure_comparison compare_rates(const std::vector<double>& now,
                                 const std::vector<double>& before) {
  return compare_figures(now, before, exact(now), exact(before));
}

// A figure of medians: the ratio alone.
measure_comparison compare_values(double now, double before) {
  measure_comparison m;
  m.baseline_median = before;
  m.withheld =
      std::isfinite(now) && before > 0 ? no_interval::too_few_runs : no_interval::no_figures;
  if (m.withheld == no_interval::too_few_runs) m.ratio.ratio = now / before;
  return m;
}

std::vector<figure> figures_of(export_kind kind, const row_runs& now, const row_runs& first) {
  std::vector<figure> out;
  if (kind == export_kind::report) {
    const std::vector<double> single = phase_times(now.times, phase_id::single);
    const std::vector<double> threaded = phase_times(now.times, phase_id::threaded);
    const std::vector<double> speedup = speedups(now.times);
    const std::vector<double>* values[] = {&single, &threaded, &speedup};
    const measure_id ids[] = {measure_id::single, measure_id::threaded, measure_id::speedup};
    for (int i = 0; i < 3; ++i) {
      figure f;
      f.runs = values[i]->size();
      if (!values[i]->empty()) f.value = stats::median(*values[i]);
      f.vs_first = compare_runs(now.times, first.times, ids[i]);
      out.push_back(f);
    }
    return out;
  }
  figure rate;
  rate.runs = now.rates.size();
  if (!now.rates.empty()) rate.value = stats::median(now.rates);
  rate.vs_first = compare_rates(now.rates, first.rates);
  figure speedup;
  speedup.value = now.speedup;
  speedup.vs_first = compare_values(now.speedup, first.speedup);
  return {rate, speedup};
}

// Each file's rows by their keys, and the names of each row as the first
// file that has it calls it.
struct indexed {
  std::vector<std::map<row_key, row_runs>> by_file;
  std::vector<std::pair<row_key, std::vector<std::string>>> order;
};

indexed index_rows(const std::vector<saved_export>& files) {
  indexed ix;
  std::map<row_key, bool> seen;
  auto add = [&](std::size_t f, row_key key, std::vector<std::string> names, row_runs runs) {
    ix.by_file[f].emplace(key, std::move(runs));
    if (seen.emplace(key, true).second) ix.order.emplace_back(std::move(key), std::move(names));
  };
  ix.by_file.resize(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const baseline_configuration& c : files[f].configurations) {
      row_runs runs;
      runs.times = c.runs;
      add(f, {c.as_run().key(), "", 0}, {c.label, c.backend}, std::move(runs));
    }
    for (const saved_point& p : files[f].points) {
      row_runs runs;
      runs.rates = p.images_per_second;
      runs.speedup = p.speedup;
      add(f, {p.settings.key(), p.mode, p.workers},
          {p.label, p.settings.backend.value_or(""), p.mode, std::to_string(p.workers)},
          std::move(runs));
    }
  }
  return ix;
}

}  // namespace

std::vector<std::string> comparison_data::missing_from(std::size_t f) const {
  std::vector<std::string> names;
  for (const row& r : rows)
    if (!r.files[f].present) names.push_back(row_name(r));
  return names;
}

std::string row_name(const row& r) { return row_name(r.keys); }

std::string row_name(const std::vector<std::string>& keys) {
  std::string name;
  // The scaling command names a point's back end first, as its tables do.
  if (keys.size() == 4) return keys[1] + ", " + keys[0] + ", " + keys[2] + ", K=" + keys[3];
  for (const std::string& k : keys) name += (name.empty() ? "" : ", ") + k;
  return name;
}

std::vector<std::string> key_names_of(export_kind kind) {
  if (kind == export_kind::report) return {"configuration", "back end"};
  return {"configuration", "back end", "mode", "K"};
}

comparison_data compare_exports(std::vector<saved_export> files) {
  comparison_data data;
  data.kind = files.empty() ? export_kind::report : files[0].kind;
  data.measures = measures_of(data.kind);
  data.key_names = key_names_of(data.kind);
  const indexed ix = index_rows(files);
  for (const auto& [key, names] : ix.order) {
    row r;
    r.keys = names;
    const auto first = ix.by_file[0].find(key);
    for (std::size_t f = 0; f < files.size(); ++f) {
      cell c;
      const auto here = ix.by_file[f].find(key);
      c.present = here != ix.by_file[f].end();
      const row_runs none;
      c.figures = figures_of(data.kind, c.present ? here->second : none,
                             first != ix.by_file[0].end() ? first->second : none);
      // The first file is the reference: its ratio to itself would only
      // show the bootstrap's own noise.
      if (f == 0)
        for (figure& fig : c.figures) fig.vs_first = measure_comparison();
      r.files.push_back(std::move(c));
    }
    data.rows.push_back(std::move(r));
  }
  for (saved_export& f : files) {
    f.configurations.clear();
    f.points.clear();
  }
  data.files = std::move(files);
  return data;
}

}  // namespace report::compare
