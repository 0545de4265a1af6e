// The comparison of a report with its baseline, and the gate on it.
#include <cmath>

#include "report/results.h"

namespace report {

namespace {

measure_comparison compare(const std::vector<double>& now,
                           const std::vector<double>& before) {
  measure_comparison m;
  m.ratio = median_ratio(now, before);
  m.verdict = change_of(m.ratio);
  m.baseline_median = median(before);
  m.baseline_runs = before.size();
  return m;
}

// The settings a configuration runs, with its back end always named.
configuration_settings as_run(const configuration& c) { return {c.backend, c.given.settings}; }

}  // namespace

std::vector<runtimes> times_of(const std::vector<run_record>& runs) {
  std::vector<runtimes> times;
  for (const run_record& r : runs) times.push_back(r.times);
  return times;
}

std::vector<double> phase_times(const std::vector<runtimes>& runs, phase_id phase) {
  std::vector<double> seconds;
  for (const runtimes& t : runs)
    seconds.push_back(phase == phase_id::single ? t.single_seconds() : t.threaded_seconds());
  return seconds;
}

std::vector<double> speedups(const std::vector<runtimes>& runs) {
  return ratios(phase_times(runs, phase_id::single), phase_times(runs, phase_id::threaded))
      .ratios;
}

void compare_with_baseline(report_data& data) {
  data.baseline_only.clear();
  if (!data.base) return;
  std::vector<bool> matched(data.base->configs.size(), false);
  for (configuration& c : data.configs) {
    c.vs_baseline.reset();
    for (std::size_t b = 0; b < data.base->configs.size(); ++b) {
      const baseline_configuration& old = data.base->configs[b];
      if (!old.as_run().same_as(as_run(c))) continue;
      matched[b] = true;
      const std::vector<runtimes> now = times_of(c.runs);
      baseline_match m;
      m.number = old.number;
      m.label = old.label;
      m.single = compare(phase_times(now, phase_id::single),
                         phase_times(old.runs, phase_id::single));
      m.threaded = compare(phase_times(now, phase_id::threaded),
                           phase_times(old.runs, phase_id::threaded));
      m.speedup = compare(speedups(now), speedups(old.runs));
      m.image_known = !c.image_hash.empty() && !old.image_hash.empty();
      m.image_changed = m.image_known && c.image_hash != old.image_hash;
      c.vs_baseline = m;
      break;
    }
  }
  for (std::size_t b = 0; b < matched.size(); ++b)
    if (!matched[b]) data.baseline_only.push_back(data.base->configs[b].number);
}

std::vector<gate_breach> slower_than_allowed(const report_data& data) {
  std::vector<gate_breach> breaches;
  if (std::isnan(data.fail_if_slower_percent)) return breaches;
  const double limit = 1 + data.fail_if_slower_percent / 100;
  for (std::size_t k = 0; k < data.configs.size(); ++k) {
    const std::optional<baseline_match>& m = data.configs[k].vs_baseline;
    if (!m) continue;
    const std::pair<phase_id, const measure_comparison*> phases[] = {
        {phase_id::single, &m->single}, {phase_id::threaded, &m->threaded}};
    for (const auto& [phase, figure] : phases)
      // The slack keeps an interval that ends exactly at the limit in.
      if (!std::isnan(figure->ratio.low) && figure->ratio.low > limit * (1 + 1e-9))
        breaches.push_back({k, phase, figure->ratio});
  }
  return breaches;
}

}  // namespace report
