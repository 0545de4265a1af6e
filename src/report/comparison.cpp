// The comparison of a report with its baseline, and the gate on it.
#include <cmath>
#include <map>

#include "report/results.h"

namespace report {

namespace {

}  // namespace

// Tries the reasons to withhold an interval from the most basic on, so withheld names the first
// that applies. The medians and the run counts are filled in beforehand and are there in every
// case.
measure_comparison compare_figures(const std::vector<double>& now,
                                   const std::vector<double>& before,
                                   const std::vector<stats::bounds>& now_bounds,
                                   const std::vector<stats::bounds>& before_bounds) {
  measure_comparison m;
  m.baseline_median = stats::median(before);
  m.runs = now.size();
  m.baseline_runs = before.size();
  if (now.empty() || before.empty()) {
    m.withheld = no_interval::no_figures;
  } else if (!(m.baseline_median > 0)) {
    // The negated test also catches a NaN median, and it leaves a positive divisor for the
    // division in the next branch.
    m.withheld = no_interval::zero_baseline_median;
  } else if (now.size() < stats::min_interval_runs || before.size() < stats::min_interval_runs) {
    // The ratio stands; an interval from so few runs would claim more than
    // they show.
    m.withheld = no_interval::too_few_runs;
    m.ratio.ratio = stats::median(now) / m.baseline_median;
  } else {
    m.ratio = stats::widened_to_bounds(stats::median_ratio(now, before),
                                       stats::median_bounds(now_bounds),
                                       stats::median_bounds(before_bounds));
  }
  // Runs even when the interval was withheld and the ratio's bounds were never filled in, so a
  // reader of the verdict has to look at withheld as well.
  m.verdict = stats::change_of(m.ratio);
  return m;
}

namespace {

// Each run's speed-up as the rounding leaves it, where it has one: from the
// least single-thread time over the most multithreaded one to the other way
// round.
std::vector<stats::bounds> speedup_bounds(const std::vector<runtimes>& runs) {
  // Both lists must stay parallel to runs, as the loop pairs them by index. With a single-thread
  // time between 0.395 and 0.405 and a multithreaded one between 0.195 and 0.205, the speed-up
  // lies between 0.395 / 0.205 = 1.93 and 0.405 / 0.195 = 2.08. Runs whose multithreaded time is
  // zero are left out, so the result can be shorter than runs.
  const std::vector<stats::bounds> single =
      stats::rounded_times(phase_times(runs, phase_id::single));
  const std::vector<stats::bounds> threaded =
      stats::rounded_times(phase_times(runs, phase_id::threaded));
  std::vector<stats::bounds> found;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (runs[i].threaded_centis > 0)
      found.push_back({single[i].low / threaded[i].high, single[i].high / threaded[i].low});
  return found;
}

measure_comparison compare_phase(const std::vector<runtimes>& now,
                                 const std::vector<runtimes>& before, phase_id phase) {
  const std::vector<double> a = phase_times(now, phase), b = phase_times(before, phase);
  return compare_figures(a, b, stats::rounded_times(a), stats::rounded_times(b));
}

// The settings a configuration runs, with its back end always named.
configuration_settings as_run(const configuration& c) {
  return {c.backend, c.settings.device, c.settings.environment};
}

// The baseline's configurations by their settings, the first of each.
std::map<configuration_settings::key_type, std::size_t> by_settings(const baseline& base) {
  std::map<configuration_settings::key_type, std::size_t> found;
  // emplace leaves an existing key alone, which is what makes the first of several equal settings
  // win. A later duplicate is never matched and so ends up in baseline_only.
  for (std::size_t b = 0; b < base.configurations.size(); ++b)
    found.emplace(base.configurations[b].as_run().key(), b);
  return found;
}

}  // namespace

measure_comparison compare_runs(const std::vector<runtimes>& now,
                                const std::vector<runtimes>& before, measure_id measure) {
  switch (measure) {
    case measure_id::single: return compare_phase(now, before, phase_id::single);
    case measure_id::threaded: return compare_phase(now, before, phase_id::threaded);
    case measure_id::speedup: break;
  }
  // The speed-up is taken run by run and its median compared, which is not the same as dividing
  // the medians of the two phases.
  return compare_figures(speedups(now), speedups(before), speedup_bounds(now),
                         speedup_bounds(before));
}

std::vector<runtimes> times_of(const std::vector<run_record>& runs) {
  std::vector<runtimes> times;
  for (const run_record& r : runs) times.push_back(r.times);
  return times;
}

// Gives one entry per run in the order of the runs; speedups and speedup_bounds pair the two
// phases by that position.
std::vector<double> phase_times(const std::vector<runtimes>& runs, phase_id phase) {
  std::vector<double> seconds;
  for (const runtimes& t : runs)
    seconds.push_back(phase == phase_id::single ? t.single_seconds() : t.threaded_seconds());
  return seconds;
}

std::vector<double> speedups(const std::vector<runtimes>& runs) {
  return stats::ratios(phase_times(runs, phase_id::single), phase_times(runs, phase_id::threaded))
      .ratios;
}

void compare_with_baseline(report_data& data) {
  // Emptied first, so that a second call does not add to the numbers left by an earlier one.
  data.baseline_only.clear();
  if (!data.base) return;
  const auto index = by_settings(*data.base);
  // Indexed by position in the baseline, not by the configuration's number, which is looked up
  // only when the unmatched ones are listed.
  std::vector<bool> matched(data.base->configurations.size(), false);
  for (configuration& c : data.configurations) {
    c.vs_baseline.reset();
    const auto found = index.find(as_run(c).key());
    if (found == index.end()) continue;
    const baseline_configuration& old = data.base->configurations[found->second];
    matched[found->second] = true;
    const std::vector<runtimes> now = times_of(c.runs);
    baseline_match m;
    m.number = old.number;
    m.label = old.label;
    m.single = compare_runs(now, old.runs, measure_id::single);
    m.threaded = compare_runs(now, old.runs, measure_id::threaded);
    m.speedup = compare_runs(now, old.runs, measure_id::speedup);
    m.image_known = !c.image_hash.empty() && !old.image_hash.empty();
    // False also when either hash is missing, so it means "the same image" only together with
    // image_known.
    m.image_changed = m.image_known && c.image_hash != old.image_hash;
    c.vs_baseline = m;
  }
  for (std::size_t b = 0; b < matched.size(); ++b)
    if (!matched[b]) data.baseline_only.push_back(data.base->configurations[b].number);
}

// A phase breaches the gate when its whole interval lies above the limit. At 5 percent the limit
// is 1.05: an interval from 1.04 to 1.10 passes, one from 1.06 to 1.12 does not. NaN as the
// percentage means that no gate was set. The speed-up is not gated, and a configuration without a
// match in the baseline is skipped.
std::vector<gate_breach> gate_breaches(const report_data& data) {
  std::vector<gate_breach> breaches;
  if (std::isnan(data.opts.fail_if_slower_percent)) return breaches;
  const double limit = 1 + data.opts.fail_if_slower_percent / 100;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const std::optional<baseline_match>& m = data.configurations[k].vs_baseline;
    if (!m) continue;
    const std::pair<phase_id, const measure_comparison*> phases[] = {
        {phase_id::single, &m->single}, {phase_id::threaded, &m->threaded}};
    for (const auto& [phase, figure] : phases) {
      // A matched phase whose interval was withheld counts as a breach too, with the reason passed
      // along, so that too few runs cannot pass for a good result.
      if (figure->withheld != no_interval::none)
        breaches.push_back({k, phase, figure->ratio, figure->withheld});
      // The slack keeps an interval that ends exactly at the limit in.
      else if (figure->ratio.low > limit * (1 + 1e-9))
        breaches.push_back({k, phase, figure->ratio});
    }
  }
  return breaches;
}

// Looks only at baseline configurations that a current one matches. The result points into base,
// so it lasts no longer than base's configurations stay in place; it is null when none is short.
const baseline_configuration* short_of_runs(const baseline& base,
                                            const std::vector<configuration>& configurations) {
  const auto index = by_settings(base);
  const baseline_configuration* first = nullptr;
  for (const configuration& c : configurations) {
    const auto found = index.find(as_run(c).key());
    if (found == index.end()) continue;
    const baseline_configuration& old = base.configurations[found->second];
    // Picks the lowest number whatever the order of the current configurations: if 5 and then 2
    // are short, the answer is 2.
    if (old.runs.size() < stats::min_interval_runs && (!first || old.number < first->number))
      first = &old;
  }
  return first;
}

}  // namespace report
