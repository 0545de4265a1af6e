// The comparison of a report with its baseline, and the gate on it.
#include <cmath>
#include <limits>
#include <map>

#include "report/results.h"

namespace report {

// Turns the runs of a report's configurations into ratios, against a baseline export or against
// the report's own first configuration, and lists those that are slower than the allowed limit.
// compare_with_baseline() and compare_interleaved() store their results in each configuration;
// compared_figures(), gate_breaches() and gate_finer_than_visible() only read what was stored, so
// the comparisons must have run first, with data.gate.boundary already set. Times in seconds are
// compared by medians, here in compare_figures(), which withholds the interval when either side
// cannot carry one; figures in ns are compared by means of their logs.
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
    // Times are kept in hundredths of a second, so a very short phase can have a median of 0,
    // which cannot be divided by. The negated test also sends a NaN median here.
    m.withheld = no_interval::zero_baseline_median;
  } else if (now.size() < stats::min_interval_runs || before.size() < stats::min_interval_runs) {
    // The ratio stands; an interval from so few runs would claim more than
    // they show.
    m.withheld = no_interval::too_few_runs;
    // Only the ratio is filled in: medians of 12 s now and 10 s before give 1.2, while the
    // interval's ends keep their defaults.
    m.ratio.ratio = stats::median(now) / m.baseline_median;
  } else {
    // The times were rounded before they were compared, so the interval from the runs is widened
    // by how far that rounding can have moved either median.
    m.ratio =
        stats::widened_to_bounds(stats::median_ratio(now, before), stats::median_bounds(now_bounds),
                                 stats::median_bounds(before_bounds));
  }
  // Reached on every path: where the interval was withheld, the verdict is taken from a ratio
  // still wholly or partly at its defaults, so read it together with withheld.
  m.verdict = stats::change_of(m.ratio);
  return m;
}

namespace {

// Each run's speed-up as the rounding leaves it, where it has one: from the
// least single-thread time over the most multithreaded one to the other way
// round.
std::vector<stats::bounds> speedup_bounds(const std::vector<runtimes>& runs) {
  const std::vector<stats::bounds> single =
      stats::rounded_times(phase_times(runs, phase_id::single));
  const std::vector<stats::bounds> threaded =
      stats::rounded_times(phase_times(runs, phase_id::threaded));
  // A run whose multithreaded time rounds to 0 is left out, so the result can be shorter than runs
  // and its indexes need not be run numbers. With a single-thread time between 9 and 11 s and a
  // multithreaded one between 2 and 4 s, the speed-up lies between 9/4 = 2.25 and 11/2 = 5.5.
  std::vector<stats::bounds> found;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (runs[i].threaded_centis > 0)
      found.push_back({single[i].low / threaded[i].high, single[i].high / threaded[i].low});
  return found;
}

measure_comparison compare_phase(const std::vector<runtimes>& now,
                                 const std::vector<runtimes>& before, phase_id phase) {
  // The same seconds give both the values and their rounding bounds, so the two lists stay
  // parallel.
  const std::vector<double> a = phase_times(now, phase), b = phase_times(before, phase);
  return compare_figures(a, b, stats::rounded_times(a), stats::rounded_times(b));
}

// One of a run's figures in ns; NaN where it has none.
double figure_of(const image_figures& f, gated_figure figure) {
  // NaN fails every "> 0" test, so callers that test that way treat an unknown run and an unset
  // figure alike.
  if (!f.known) return std::numeric_limits<double>::quiet_NaN();
  switch (figure) {
    case gated_figure::steady_image: return f.steady_ns;
    case gated_figure::serial_image: return f.serial_ns;
    case gated_figure::cpu_image: return f.cpu_image_ns;
    case gated_figure::cpu_multithreaded: return f.cpu_threaded_ns;
    // Besides multithreaded, any enumerator without a case of its own reads threaded_ns too, so a
    // new timed figure needs its case above.
    default: return f.threaded_ns;
  }
}

// The logs of the runs' figures, in their order; empty when a run has none.
std::vector<double> logs_of_known(const std::vector<image_figures>& runs, gated_figure figure) {
  std::vector<double> figures;
  for (const image_figures& f : runs) {
    const double v = figure_of(f, figure);
    // One run without the figure empties the whole list, rather than letting the mean rest on part
    // of the runs. The test also keeps zero and NaN away from the logarithm.
    if (!(v > 0)) return {};
    figures.push_back(v);
  }
  return stats::logs_of(figures);
}

// Compares two sets of runs that were not made together: each side gets its own mean of logs, and
// the difference of the two is the log of the ratio. The sides may therefore differ in their
// number of runs, unlike in compare_interleaved(), which pairs them. The runs must stay in the
// order they were made, because a Newey-West mean allows for correlation between neighbours.
figure_comparison compare_figure(const std::vector<image_figures>& now,
                                 const std::vector<image_figures>& before, gated_figure figure,
                                 double boundary) {
  figure_comparison m;
  const std::vector<double> a = logs_of_known(now, figure), b = logs_of_known(before, figure);
  m.runs = a.size();
  m.baseline_runs = b.size();
  m.estimate = stats::difference(stats::newey_west_mean(a), stats::newey_west_mean(b));
  m.ratio = stats::interval_at(m.estimate, boundary);
  return m;
}

std::vector<image_figures> figures_of(const std::vector<run_record>& runs) {
  std::vector<image_figures> found;
  for (const run_record& r : runs) found.push_back(r.figures);
  return found;
}

bool all_known(const std::vector<image_figures>& figures) {
  for (const image_figures& f : figures)
    if (!f.known) return false;
  // No runs at all counts as not known; otherwise an empty side would pass and be compared.
  return !figures.empty();
}

// Asks through figure_of(), so a run whose figures are unknown fails as well as one that merely
// lacks the serial figure.
bool all_serial(const std::vector<image_figures>& figures) {
  for (const image_figures& f : figures)
    if (!(figure_of(f, gated_figure::serial_image) > 0)) return false;
  return !figures.empty();
}

bool all_cpu(const std::vector<image_figures>& figures) {
  for (const image_figures& f : figures)
    if (!f.cpu_known()) return false;
  return !figures.empty();
}

// The baseline's configurations by their settings, the first of each.
std::map<configuration_settings::key_type, std::size_t> by_settings(const baseline& base) {
  // Maps a settings key to an index into base.configurations, not to the configuration's number,
  // which counts from 1. emplace() leaves an existing entry alone, which is what keeps the first
  // of equal settings.
  std::map<configuration_settings::key_type, std::size_t> found;
  for (std::size_t b = 0; b < base.configurations.size(); ++b)
    found.emplace(base.configurations[b].as_run().key(), b);
  return found;
}

// The means of each `per` consecutive values, a last incomplete group left
// out.
std::vector<double> unit_means(const std::vector<double>& values, std::size_t per) {
  std::vector<double> means;
  // With 7 values and per = 3 this gives two means, of values 0 to 2 and 3 to 5, and drops the
  // last one. per must be at least 1, or i would not advance.
  for (std::size_t i = 0; i + per <= values.size(); i += per) {
    double sum = 0;
    for (std::size_t j = i; j < i + per; ++j) sum += values[j];
    means.push_back(sum / static_cast<double>(per));
  }
  return means;
}

}  // namespace

measure_comparison compare_runs(const std::vector<runtimes>& now,
                                const std::vector<runtimes>& before, measure_id measure) {
  switch (measure) {
    case measure_id::single: return compare_phase(now, before, phase_id::single);
    case measure_id::threaded: return compare_phase(now, before, phase_id::threaded);
    case measure_id::speedup: break;
  }
  // Reached for speedup. A ratio over 1 here is a gain, whereas for the two phases it is a
  // slowdown.
  return compare_figures(speedups(now), speedups(before), speedup_bounds(now),
                         speedup_bounds(before));
}

std::vector<runtimes> times_of(const std::vector<run_record>& runs) {
  std::vector<runtimes> times;
  for (const run_record& r : runs) times.push_back(r.times);
  return times;
}

// Gives one value per run in the order of runs, zeros included; speedup_bounds() relies on this to
// pair the two phases by index.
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

// Matches configurations by their settings key, never by label or position, and fills vs_baseline
// for those the baseline has too. Without a baseline it returns before touching vs_baseline. The
// baseline's configurations that nothing matched end up in baseline_only, by their numbers in the
// baseline.
void compare_with_baseline(report_data& data) {
  data.baseline_only.clear();
  if (!data.base) return;
  const auto index = by_settings(*data.base);
  std::vector<bool> matched(data.base->configurations.size(), false);
  for (configuration& c : data.configurations) {
    // Cleared before the lookup, so that a configuration without a match does not keep the result
    // of an earlier call.
    c.vs_baseline.reset();
    const auto found = index.find(c.as_run().key());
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
    const std::vector<image_figures> figures = figures_of(c.runs);
    // Both sides must have the figures in ns for every run; a baseline of version 2 has them for
    // none, and then only the medians of the phases are compared.
    m.on_images = all_known(figures) && all_known(old.figures);
    if (m.on_images) {
      m.steady =
          compare_figure(figures, old.figures, gated_figure::steady_image, data.gate.boundary);
      m.threaded_ns =
          compare_figure(figures, old.figures, gated_figure::multithreaded, data.gate.boundary);
    }
    // Tested apart from on_images, since runs can have the steady and multithreaded figures
    // without a serial one. When this is false, m.serial keeps its defaults and must not be read
    // as a result.
    m.on_serial = all_serial(figures) && all_serial(old.figures);
    if (m.on_serial)
      m.serial =
          compare_figure(figures, old.figures, gated_figure::serial_image, data.gate.boundary);
    m.on_cpu = all_cpu(figures) && all_cpu(old.figures);
    if (m.on_cpu) {
      m.cpu_image =
          compare_figure(figures, old.figures, gated_figure::cpu_image, data.gate.boundary);
      m.cpu_threaded =
          compare_figure(figures, old.figures, gated_figure::cpu_multithreaded, data.gate.boundary);
    }
    m.counted = compare_counts(c.counted, old.counted);
    m.image_known = !c.image_hash.empty() && !old.image_hash.empty();
    // An image counts as changed only when both hashes are known; a missing hash is no evidence
    // either way.
    m.image_changed = m.image_known && c.image_hash != old.image_hash;
    c.vs_baseline = m;
  }
  // matched is indexed by position in the baseline, so the numbers come out in the order of its
  // file.
  for (std::size_t b = 0; b < matched.size(); ++b)
    if (!matched[b]) data.baseline_only.push_back(data.base->configurations[b].number);
}

std::vector<gated_figure> figures_gated(metric_id metric) {
  switch (metric) {
    case metric_id::serial: return {gated_figure::serial_image};
    case metric_id::cpu: return {gated_figure::cpu_image, gated_figure::cpu_multithreaded};
    // Counts, exact: no timed figure (the gate reads them apart).
    case metric_id::instructions: return {};
    case metric_id::wall: break;
  }
  return {gated_figure::steady_image, gated_figure::multithreaded};
}

// Keeps a NaN for a run without the figure instead of dropping it, so that index i remains round i
// for the pairing in compare_interleaved().
std::vector<double> run_figures(const std::vector<run_record>& runs, gated_figure figure) {
  std::vector<double> found;
  for (const run_record& r : runs) found.push_back(figure_of(r.figures, figure));
  return found;
}

// The first configuration is what the others are measured against, so it never counts as another
// workload.
bool draws_another_workload(const std::vector<configuration>& configurations, std::size_t k) {
  return k > 0 && !configurations[k].settings.draws_as(configurations[0].settings);
}

// Compares each later configuration with the first one round by round: both ran in the same round,
// so a disturbance that slowed both largely cancels in the difference of their logs. It does so
// only without a baseline; with one, the results against the first configuration are just cleared.
void compare_interleaved(report_data& data) {
  if (data.configurations.empty()) return;
  const std::vector<run_record>& first = data.configurations[0].runs;
  for (std::size_t k = 1; k < data.configurations.size(); ++k) {
    configuration& c = data.configurations[k];
    // The resets come before any continue, so a configuration that is skipped below has no stale
    // results.
    c.steady_vs_first_ns.reset();
    c.threaded_vs_first_ns.reset();
    c.serial_vs_first.reset();
    c.cpu_image_vs_first.reset();
    c.cpu_threaded_vs_first.reset();
    c.counted_vs_first.reset();
    // Counts need no figures in ns, so they are compared before the test below can skip the
    // configuration.
    if (!data.base && !draws_another_workload(data.configurations, k))
      c.counted_vs_first = compare_counts(c.counted, data.configurations[0].counted);
    if (data.base || draws_another_workload(data.configurations, k) ||
        !all_known(figures_of(c.runs)) || !all_known(figures_of(first)))
      continue;
    // Round i ran configuration k's run i and configuration 1's run i.
    const std::size_t rounds = std::min(c.runs.size(), first.size());
    // These two are present whenever the figures are known; the serial and CPU figures join only
    // when every run on both sides has them.
    std::vector<gated_figure> figures = {gated_figure::steady_image, gated_figure::multithreaded};
    if (all_serial(figures_of(c.runs)) && all_serial(figures_of(first)))
      figures.push_back(gated_figure::serial_image);
    if (all_cpu(figures_of(c.runs)) && all_cpu(figures_of(first)))
      figures.insert(figures.end(), {gated_figure::cpu_image, gated_figure::cpu_multithreaded});
    for (gated_figure figure : figures) {
      const std::vector<double> a = run_figures(c.runs, figure);
      // A copy that may be changed: for the serial figure, single rounds of it are replaced below.
      std::vector<double> b = run_figures(first, figure);
      // A serial run paired at the same moment with one of configuration
      // 1's is compared with that one.
      if (figure == gated_figure::serial_image)
        for (std::size_t i = 0; i < rounds; ++i)
          if (c.runs[i].figures.serial_first_ns > 0) b[i] = c.runs[i].figures.serial_first_ns;
      // One log ratio per round: 110 ns against 100 ns gives log 1.1, about 0.095, whatever the
      // speed of the machine in that round.
      std::vector<double> d;
      for (std::size_t i = 0; i < rounds; ++i) d.push_back(std::log(a[i]) - std::log(b[i]));
      figure_comparison m;
      m.runs = m.baseline_runs = rounds;
      // Concurrent serial runs are averaged in groups before the estimate, so the interval rests
      // on the number of groups. m.runs still holds the rounds: 22 rounds at 4 per unit would give
      // 5 values, with the last 2 rounds unused.
      if (figure == gated_figure::serial_image && data.serial_runs.concurrent) {
        m.rounds_per_unit = serial_rounds_per_unit;
        d = unit_means(d, m.rounds_per_unit);
      }
      m.estimate = stats::newey_west_mean(d);
      m.ratio = stats::interval_at(m.estimate, data.gate.boundary);
      (figure == gated_figure::steady_image        ? c.steady_vs_first_ns
       : figure == gated_figure::serial_image      ? c.serial_vs_first
       : figure == gated_figure::cpu_image         ? c.cpu_image_vs_first
       : figure == gated_figure::cpu_multithreaded ? c.cpu_threaded_vs_first
                                                   : c.threaded_vs_first_ns) = m;
    }
  }
}

std::optional<counted_comparison> compare_counts(const counted_figures& now,
                                                 const counted_figures& other) {
  // No value means "cannot be compared", which the gate passes over; it is not a ratio of 1.
  if (!now.known() || !other.known()) return std::nullopt;
  counted_comparison c;
  c.per_image = now.per_image;
  c.other_per_image = other.per_image;
  c.ratio = now.per_image / other.per_image;
  // Equal digests are recorded apart from the ratio, so equal counts alone do not make it the same
  // run.
  c.same_run = now.digest == other.digest;
  return c;
}

// Gathers the intervals that the chosen metric is judged by, from whichever comparison applies:
// against the first configuration without a baseline, against the matched one with it. A
// configuration lacking a figure is left out silently. For metrics with two figures, both are
// added or neither.
std::vector<compared_figure> compared_figures(const report_data& data) {
  std::vector<compared_figure> found;
  // Counts have no interval: the gate reads them apart (gate_breaches).
  if (data.opts.metric == metric_id::instructions) return found;
  const bool serial = data.opts.metric == metric_id::serial;
  const bool cpu = data.opts.metric == metric_id::cpu;
  if (!data.base) {
    // Starts at 1, as configuration 0 is the reference; with a baseline, the loop further down
    // starts at 0, because the first configuration is then compared as well.
    for (std::size_t k = 1; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      if (cpu) {
        if (!c.cpu_image_vs_first || !c.cpu_threaded_vs_first) continue;
        found.push_back({k, gated_figure::cpu_image, c.cpu_image_vs_first->ratio});
        found.push_back({k, gated_figure::cpu_multithreaded, c.cpu_threaded_vs_first->ratio});
        continue;
      }
      if (serial) {
        if (c.serial_vs_first)
          found.push_back({k, gated_figure::serial_image, c.serial_vs_first->ratio});
        continue;
      }
      if (!c.steady_vs_first_ns || !c.threaded_vs_first_ns) continue;
      found.push_back({k, gated_figure::steady_image, c.steady_vs_first_ns->ratio});
      found.push_back({k, gated_figure::multithreaded, c.threaded_vs_first_ns->ratio});
    }
    return found;
  }
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const std::optional<baseline_match>& m = data.configurations[k].vs_baseline;
    if (cpu) {
      if (!m || !m->on_cpu) continue;
      found.push_back({k, gated_figure::cpu_image, m->cpu_image.ratio});
      found.push_back({k, gated_figure::cpu_multithreaded, m->cpu_threaded.ratio});
      continue;
    }
    if (serial) {
      if (m && m->on_serial) found.push_back({k, gated_figure::serial_image, m->serial.ratio});
      continue;
    }
    if (!m || !m->on_images) continue;
    found.push_back({k, gated_figure::steady_image, m->steady.ratio});
    found.push_back({k, gated_figure::multithreaded, m->threaded_ns.ratio});
  }
  return found;
}

// Lists what is slower than the limit, in the order of the configurations. The metric and the
// presence of a baseline choose which stored comparisons are read. For figures in ns a breach
// needs a verdict of slower, so an undecided interval passes; for phases gated by their medians
// alone, an interval that was withheld is itself a breach.
std::vector<gate_breach> gate_breaches(const report_data& data) {
  std::vector<gate_breach> breaches;
  // NaN stands for no gate asked for.
  if (std::isnan(data.opts.fail_if_slower_percent)) return breaches;
  // A percentage becomes a ratio: 5 gives 1.05.
  const double limit = 1 + data.opts.fail_if_slower_percent / 100;
  if (data.opts.metric == metric_id::instructions) {
    // Exact counts, one run a side: the ratio alone decides. The baseline
    // was checked for its counts before any run.
    for (std::size_t k = 0; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      const std::optional<counted_comparison>& m =
          data.base ? (c.vs_baseline ? c.vs_baseline->counted : std::nullopt) : c.counted_vs_first;
      // A ratio exactly at the limit passes. The breach carries the ratio as both ends of its
      // interval, since an exact count has no spread.
      if (m && m->ratio > limit)
        breaches.push_back({k,
                            phase_id::single,
                            gated_figure::counted_instructions,
                            !data.base,
                            {m->ratio, m->ratio, m->ratio}});
    }
    return breaches;
  }
  if (!data.base) {
    // The figures are already those of the chosen metric, so this loop serves wall, serial and CPU
    // times alike. The true in the breach marks a comparison with the first configuration instead
    // of a baseline.
    for (const compared_figure& f : compared_figures(data)) {
      if (stats::verdict_against(f.ratio, limit) != stats::gate_verdict::slower) continue;
      gate_breach b{
          f.config,
          f.figure == gated_figure::multithreaded || f.figure == gated_figure::cpu_multithreaded
              ? phase_id::threaded
              : phase_id::single,
          f.figure,
          true,
          {f.ratio.ratio, f.ratio.low, f.ratio.high}};
      breaches.push_back(b);
    }
    return breaches;
  }
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const std::optional<baseline_match>& m = data.configurations[k].vs_baseline;
    // Settings that the baseline does not have cannot breach the gate.
    if (!m) continue;
    if (data.opts.metric == metric_id::cpu) {
      // The CPU times alone: the baseline was checked for them before any
      // run.
      if (!m->on_cpu) continue;
      // The pairs hold pointers into the stored match, so the comparisons are not copied.
      for (const auto& [figure, compared] :
           {std::pair(gated_figure::cpu_image, &m->cpu_image),
            std::pair(gated_figure::cpu_multithreaded, &m->cpu_threaded)}) {
        const stats::log_ratio_interval& r = compared->ratio;
        if (stats::verdict_against(r, limit) != stats::gate_verdict::slower) continue;
        breaches.push_back(
            {k,
             figure == gated_figure::cpu_image ? phase_id::single : phase_id::threaded,
             figure,
             false,
             {r.ratio, r.low, r.high}});
      }
      continue;
    }
    if (data.opts.metric == metric_id::serial) {
      // The serial figure alone: the baseline was checked for it before
      // any run.
      const stats::log_ratio_interval& r = m->serial.ratio;
      if (m->on_serial && stats::verdict_against(r, limit) == stats::gate_verdict::slower)
        breaches.push_back(
            {k, phase_id::single, gated_figure::serial_image, false, {r.ratio, r.low, r.high}});
      continue;
    }
    if (m->on_images) {
      // The figures in ns; the phases are shown, not gated.
      for (const auto& [figure, compared] :
           {std::pair(gated_figure::steady_image, &m->steady),
            std::pair(gated_figure::multithreaded, &m->threaded_ns)}) {
        const stats::log_ratio_interval& r = compared->ratio;
        // Only a decided slowdown counts; an interval that leaves the question open is passed over
        // here.
        if (stats::verdict_against(r, limit) != stats::gate_verdict::slower) continue;
        gate_breach b{k,
                      figure == gated_figure::steady_image ? phase_id::single : phase_id::threaded,
                      figure,
                      false,
                      {r.ratio, r.low, r.high}};
        breaches.push_back(b);
      }
      // The phases, as the gate before the figures in ns read them, with a
      // fixed number of runs: what that gate caught, this one catches (a
      // baseline of 5 runs on a loaded machine can leave the figures in ns
      // undecided at a threefold slowdown that the medians show).
      if (data.gate.active) continue;
      // Added to any breach in ns above, so one configuration can be listed twice for the same
      // phase, under different figures. A withheld interval is passed over here, because the
      // figures in ns have already been judged.
      for (const auto& [phase, compared] :
           {std::pair(phase_id::single, &m->single), std::pair(phase_id::threaded, &m->threaded)})
        if (compared->withheld == no_interval::none && compared->ratio.low > limit * (1 + 1e-9))
          breaches.push_back({k, phase,
                              phase == phase_id::single ? gated_figure::single_phase
                                                        : gated_figure::multithreaded_phase,
                              false, compared->ratio});
      continue;
    }
    // Reached for the wall metric when either side lacks figures in ns, so the medians of the
    // phases are all there is to judge by.
    const std::pair<phase_id, const measure_comparison*> phases[] = {
        {phase_id::single, &m->single}, {phase_id::threaded, &m->threaded}};
    for (const auto& [phase, figure] : phases) {
      const gated_figure which = phase == phase_id::single ? gated_figure::single_phase
                                                           : gated_figure::multithreaded_phase;
      // With nothing else to go by, a phase without an interval cannot be shown to keep to the
      // limit, so it fails, and the breach carries the reason.
      if (figure->withheld != no_interval::none)
        breaches.push_back({k, phase, which, false, figure->ratio, figure->withheld});
      // The slack keeps an interval that ends exactly at the limit in.
      else if (figure->ratio.low > limit * (1 + 1e-9))
        breaches.push_back({k, phase, which, false, figure->ratio});
    }
  }
  return breaches;
}

// The half-width is on the log scale, and expm1 turns it into a fraction: 0.05 becomes about
// 0.0513, a slowdown of 5.13 %. An interval without a finite width gives NaN.
double smallest_visible_slowdown(const stats::log_ratio_interval& r) {
  if (!std::isfinite(r.half_width)) return std::numeric_limits<double>::quiet_NaN();
  return std::expm1(r.half_width);
}

// Finds the figures whose interval is too wide for the gate's percentage, so that a slowdown of
// that size could go unseen. Under the instructions metric it finds none, as compared_figures() is
// empty there.
std::vector<compared_figure> gate_finer_than_visible(const report_data& data) {
  std::vector<compared_figure> found;
  if (std::isnan(data.opts.fail_if_slower_percent)) return found;
  for (const compared_figure& f : compared_figures(data)) {
    const double visible = smallest_visible_slowdown(f.ratio);
    // Negated so that NaN is included: an interval of unknown width cannot show any slowdown. With
    // a gate of 5 %, a visible slowdown of 0.0513 is listed and one of 0.04 is not.
    if (!(visible <= data.opts.fail_if_slower_percent / 100)) found.push_back(f);
  }
  return found;
}

// Needs only the settings, not any runs, and uses the same keys as compare_with_baseline(), so the
// two agree on what matches.
bool compares_any(const baseline& base, const std::vector<configuration>& configurations) {
  const auto index = by_settings(base);
  for (const configuration& c : configurations)
    if (index.count(c.as_run().key()) != 0) return true;
  return false;
}

// Considers only baseline configurations that this report also has; a short one that nothing is
// compared with does not matter. The pointer returned points into base, so it is valid only while
// base is unchanged, and is null when no match is short.
const baseline_configuration* short_of_runs(const baseline& base,
                                            const std::vector<configuration>& configurations) {
  const auto index = by_settings(base);
  const baseline_configuration* first = nullptr;
  for (const configuration& c : configurations) {
    const auto found = index.find(c.as_run().key());
    if (found == index.end()) continue;
    const baseline_configuration& old = base.configurations[found->second];
    // Configurations are visited in the report's order, so the lowest baseline number is kept
    // explicitly.
    if (old.runs.size() < stats::min_interval_runs && (!first || old.number < first->number))
      first = &old;
  }
  return first;
}

}  // namespace report
