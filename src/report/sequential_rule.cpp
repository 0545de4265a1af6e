#include "report/sequential_rule.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

std::size_t fewest_runs(const report_data& data) {
  std::size_t fewest = SIZE_MAX;
  for (const configuration& c : data.configurations) fewest = std::min(fewest, c.runs.size());
  return fewest;
}

}  // namespace

std::size_t compared_configurations(const report_data& data) {
  // Without a baseline: each configuration after the first against the
  // first, or a lone configuration's own figures.
  if (!data.base) return std::max<std::size_t>(1, data.configurations.size() - 1);
  std::size_t matched = 0;
  for (const configuration& c : data.configurations) matched += c.vs_baseline ? 1 : 0;
  return std::max<std::size_t>(1, matched);
}

std::vector<compared_figure> decided_figures(const report_data& data) {
  if (data.base || data.configurations.size() > 1) return compared_figures(data);
  std::vector<compared_figure> found;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    for (gated_figure figure : figures_gated(data.opts.metric))
      found.push_back(
          {k, figure,
           stats::interval_at(stats::newey_west_mean(stats::logs_of(run_figures(c.runs, figure))),
                              data.gate.boundary)});
  }
  return found;
}

sequential_rule::sequential_rule(double budget_seconds, std::size_t compared)
    : looks_(stats::look_times(budget_seconds)) {
  std::vector<double> fractions;
  for (double t : looks_) fractions.push_back(t / budget_seconds);
  bounds_ = stats::group_sequential_bounds(fractions, stats::alpha / static_cast<double>(compared));
}

bool sequential_rule::look_and_stop(report_data& data, double elapsed, double next_round) {
  sequential_state& g = data.gate;
  g.elapsed_seconds = elapsed;
  g.planned_looks = looks_.size();
  // The last look is the last round that ends within the budget: one more
  // round, as long as the longest so far, would end after it.
  const bool last = elapsed + next_round >= g.budget_seconds;
  if (!last && (next_ >= looks_.size() || elapsed < looks_[next_] ||
                fewest_runs(data) < min_sequential_runs))
    return false;
  // The planned fraction of each look, as the study simulated it: a look
  // comes at the end of the round after its time, a fraction of a round late.
  while (next_ + 1 < looks_.size() && (last || elapsed >= looks_[next_ + 1])) ++next_;
  g.boundary = bounds_[std::min(next_, bounds_.size() - 1)];
  ++next_;
  ++g.looks;
  compare_with_baseline(data);
  compare_interleaved(data);
  const std::vector<compared_figure> figures = decided_figures(data);
  const double gate = data.opts.fail_if_slower_percent;
  if (!std::isnan(gate) && !figures.empty()) {
    const double limit = 1 + gate / 100;
    bool all_within = true;
    for (const compared_figure& f : figures) {
      const stats::gate_verdict v = stats::verdict_against(f.ratio, limit);
      if (v == stats::gate_verdict::slower) {
        g.end = sequential_end::slower;
        return true;
      }
      all_within = all_within && v == stats::gate_verdict::not_slower;
    }
    if (all_within) {
      g.end = sequential_end::not_slower;
      return true;
    }
  }
  if (!std::isnan(data.opts.precision_percent) && !figures.empty()) {
    bool precise = true;
    for (const compared_figure& f : figures)
      precise = precise && std::expm1(f.ratio.half_width) <= data.opts.precision_percent / 100;
    if (precise) {
      g.end = sequential_end::precise;
      return true;
    }
  }
  g.end = sequential_end::budget;
  return last;
}

}  // namespace report
