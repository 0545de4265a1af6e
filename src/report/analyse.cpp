/*
 * Turns the recorded runs of each configuration into the figures and findings of a report.
 * analyse() drives it: the comparisons across configurations come first, then each configuration
 * gets its statistics, its ratios to the first configuration, and its warnings and notes. The
 * helpers work on vectors with one element per run in run order, and turn positions into run
 * numbers where a finding has to name a run. The remaining functions supply names for messages and
 * the verdict on whether the images agree.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "render/loader.h"
#include "report/results.h"

namespace report {

namespace {

// times and runs must be parallel: an outlier is found by its position in times and reported by
// the number of the run at that position.
phase_figures phase(const std::vector<double>& times, const std::vector<run_record>& runs) {
  phase_figures f;
  f.stats = stats::summarise(times);
  f.spread = stats::relative_spread(f.stats);
  for (std::size_t i : stats::outliers(times)) f.outlier_runs.push_back(runs[i].number);
  return f;
}

// A ratio may be undefined for some runs. The set returned says which positions have one, and the
// runs at the other positions are listed by number, so that a report can name what was left out.
ratio_figures ratio(const std::vector<double>& numerator, const std::vector<double>& denominator,
                    const std::vector<run_record>& runs) {
  ratio_figures f;
  f.set = stats::ratios(numerator, denominator);
  f.stats = stats::summarise(f.set.ratios);
  std::vector<bool> defined(runs.size(), false);
  for (std::size_t i : f.set.indexes) defined[i] = true;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (!defined[i]) f.undefined_runs.push_back(runs[i].number);
  return f;
}

// Values that are zero, negative or NaN fail v > 0 and are dropped, since they have no usable
// logarithm. runs counts those that remain, which can be fewer than were passed in; with none
// left, the median and mean keep their defaults.
timed_figure timed(const std::vector<double>& figures) {
  timed_figure f;
  std::vector<double> defined;
  for (double v : figures)
    if (v > 0) defined.push_back(v);
  f.runs = defined.size();
  if (defined.empty()) return f;
  f.median = stats::median(defined);
  f.mean = stats::interval_at(stats::newey_west_mean(stats::logs_of(defined)),
                              stats::fixed_boundary(stats::alpha));
  return f;
}

// All or nothing: one run without figures makes the whole set unknown, so that the medians do not
// rest on a part of the runs.
image_timings timings_of(const std::vector<run_record>& runs) {
  image_timings t;
  t.known = !runs.empty();
  for (const run_record& r : runs) t.known = t.known && r.figures.known;
  if (!t.known) return t;
  t.steady = timed(run_figures(runs, gated_figure::steady_image));
  t.threaded = timed(run_figures(runs, gated_figure::multithreaded));
  std::vector<double> first;
  for (const run_record& r : runs) first.push_back(r.figures.first_use_ns);
  t.first_use = timed(first);
  return t;
}

// How far the machine moved within these runs: the larger shift of the
// geometric mean of a figure that --metric gates on from the first half of
// the runs to the second, as a fraction; NaN with fewer than 4 runs,
// without the figures, or for a metric of no timed figure.
double drift_within(const std::vector<run_record>& runs, metric_id metric) {
  // With 4 runs or more, each half has at least two.
  if (runs.size() < 4 || figures_gated(metric).empty())
    return std::numeric_limits<double>::quiet_NaN();
  double largest = 0;
  for (gated_figure figure : figures_gated(metric)) {
    const std::vector<double> logs = stats::logs_of(run_figures(runs, figure));
    // A run whose figure has no logarithm would shift the positions after it, and the halves would
    // no longer be halves of the run order.
    if (logs.size() != runs.size()) return std::numeric_limits<double>::quiet_NaN();
    // With an odd number the middle run belongs to neither half: of 5 runs, 1 and 2 are compared
    // with 4 and 5.
    const std::size_t half = logs.size() / 2;
    const std::vector<double> first(logs.begin(), logs.begin() + half),
        second(logs.end() - half, logs.end());
    // The difference of mean logarithms is the logarithm of the ratio of geometric means, and
    // expm1 turns it into a fraction: from 100 to 110 it is ln 1.1, giving 0.10. The absolute
    // value makes a speed-up count as drift too.
    largest = std::max(largest, std::fabs(std::expm1(stats::mean(second) - stats::mean(first))));
  }
  return largest;
}

// times: the phase's time in each run, in order.
void check_phase(const std::vector<double>& times, const phase_figures& f, phase_id p,
                 std::vector<finding>& warnings, std::vector<finding>& notes) {
  if (!std::isnan(f.spread) && f.spread > stats::spread_limit) {
    finding w{finding_kind::wide_spread};
    w.phase = p;
    w.value = f.spread;
    w.limit = stats::spread_limit;
    warnings.push_back(w);
  }
  for (int run : f.outlier_runs) {
    finding w{finding_kind::outlier};
    w.phase = p;
    w.run = run;
    // Relies on runs being numbered from 1 without gaps, in the order of times.
    w.value = times[run - 1];
    w.reference = f.stats.median;
    warnings.push_back(w);
  }
  // The slack keeps a median of exactly ten ticks out.
  if (f.stats.count > 0 && f.stats.median < stats::coarse_below_seconds - 1e-9) {
    finding n{finding_kind::coarse_median};
    n.phase = p;
    n.value = f.stats.median;
    n.limit = stats::coarse_below_seconds;
    notes.push_back(n);
  }
}

// What a configuration's comparison with the baseline leaves out or finds.
void check_comparison(const baseline_match& m, std::vector<finding>& warnings,
                      std::vector<finding>& notes) {
  // Both phases have every run: one warning says it for both.
  if (m.single.withheld == no_interval::too_few_runs) {
    // The figures are taken from the single phase but speak for the threaded one as well.
    finding w{finding_kind::too_few_runs_to_compare};
    w.count = m.single.runs;
    w.total = m.single.baseline_runs;
    warnings.push_back(w);
  }
  for (const auto& [phase, figure] :
       {std::pair(phase_id::single, &m.single), std::pair(phase_id::threaded, &m.threaded)}) {
    // Checked for each phase, as one median can be zero while the other is not.
    if (figure->withheld != no_interval::zero_baseline_median) continue;
    finding n{finding_kind::baseline_median_zero};
    n.phase = phase;
    // count carries the matched configuration's number here, not a quantity.
    n.count = static_cast<std::size_t>(m.number);
    notes.push_back(n);
  }
  if (!m.on_images) {
    finding n{finding_kind::baseline_without_image_figures};
    n.count = static_cast<std::size_t>(m.number);
    notes.push_back(n);
  }
  if (m.image_changed) {
    finding n{finding_kind::image_differs_from_baseline};
    n.count = static_cast<std::size_t>(m.number);
    notes.push_back(n);
  }
}

// What a report that ran until the answer was clear has to say of it.
void check_sequential(const report_data& data, const configuration& c,
                      std::vector<finding>& warnings) {
  constexpr std::size_t min_runs = 10;  // the rule's (sequential_rule.h)
  if (c.runs.size() < min_runs) {
    finding w{finding_kind::few_runs};
    w.count = c.runs.size();
    w.total = min_runs;
    warnings.push_back(w);
  }
  const bool asked =
      !std::isnan(data.opts.fail_if_slower_percent) || !std::isnan(data.opts.precision_percent);
  // Where there is a baseline, a configuration without a match in it had nothing to decide, so it
  // gets no such warning.
  if (asked && data.gate.end == sequential_end::budget && (!data.base || c.vs_baseline)) {
    finding w{finding_kind::undecided_at_budget};
    w.value = data.gate.budget_seconds;
    w.limit = data.opts.fail_if_slower_percent;
    w.reference = data.opts.precision_percent;
    warnings.push_back(w);
  }
}

}  // namespace

// Prefers the index of the device that was actually used, so two settings that lead to the same
// device compare equal in analyse(). Without it the text of the setting stands in; without a
// setting there is no device to name.
std::optional<std::string> device_rendered(const configuration& c) {
  if (!c.settings.device) return std::nullopt;
  if (c.mesa.device) return "EGL device " + std::to_string(c.mesa.device->index);
  return "device=" + *c.settings.device;
}

// inherited runs parallel to settings.environment: element i is the value inherited for the name
// of setting i.
configuration make_configuration(const configuration_settings& settings) {
  configuration c;
  c.settings = settings;
  c.backend = settings.backend.value_or(render::default_backend());
  for (const env_setting& s : settings.environment) c.inherited.push_back(inherited_value(s.name));
  return c;
}

// Looks at the warm-up, the counted mismatches and every run. Differences between one
// configuration and the first are not part of this verdict; analyse() makes them notes.
bool report_data::images_agree() const {
  for (const configuration& c : configurations) {
    if (!c.warmup.mismatches.empty() || !c.counted_mismatches.empty()) return false;
    for (const run_record& r : c.runs)
      if (!r.mismatches.empty()) return false;
  }
  return true;
}

// config is a zero-based position and is shown from 1.
std::string configuration_name(const report_data& data, std::size_t config) {
  return "configuration " + std::to_string(config + 1) + " (" +
         data.configurations[config].label() + ")";
}

// Number 0 stands for the warm-up run. A sequential report has no total fixed beforehand, so "of
// N" is left out there, and the configuration is named when there is more than one.
std::string run_name(const report_data& data, std::size_t config, int number) {
  std::string name = number == 0              ? "warm-up run"
                     : data.opts.sequential() ? "run " + std::to_string(number)
                                              : "run " + std::to_string(number) + " of " +
                                                    std::to_string(data.opts.runs);
  if (data.configurations.size() > 1) name += " of " + configuration_name(data, config);
  return name;
}

// The comparisons must come before the loop, which reads each configuration's vs_baseline when it
// gathers findings.
void analyse(report_data& data) {
  compare_with_baseline(data);
  compare_interleaved(data);
  std::vector<double> first_single, first_threaded;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    configuration& c = data.configurations[k];
    const std::vector<runtimes> times = times_of(c.runs);
    const std::vector<double> single = phase_times(times, phase_id::single);
    const std::vector<double> threaded = phase_times(times, phase_id::threaded);
    // Kept from the first pass because every configuration, the first included, is divided by
    // these times run by run. The first one's own ratios are therefore 1 wherever they are
    // defined.
    if (k == 0) {
      first_single = single;
      first_threaded = threaded;
    }
    c.single = phase(single, c.runs);
    c.threaded = phase(threaded, c.runs);
    c.timed = timings_of(c.runs);
    // Single over threaded: 2 s against 0.5 s is a speed-up of 4.
    c.speedup = ratio(single, threaded, c.runs);
    c.single_vs_first = ratio(single, first_single, c.runs);
    c.threaded_vs_first = ratio(threaded, first_threaded, c.runs);

    std::vector<finding> warnings, notes;
    check_phase(single, c.single, phase_id::single, warnings, notes);
    check_phase(threaded, c.threaded, phase_id::threaded, warnings, notes);
    const std::size_t undefined = c.speedup.undefined_runs.size();
    if (undefined > 0) {
      // A different finding when no run has a speed-up: 5 undefined of 5 runs is the first kind, 2
      // of 5 the second.
      finding n{undefined == c.runs.size() ? finding_kind::speedup_undefined
                                           : finding_kind::speedup_partly_undefined};
      n.count = undefined;
      n.total = c.runs.size();
      notes.push_back(n);
    }
    const configuration& first = data.configurations[0];
    // Another scene or size is another image: that it differs says nothing.
    if (k > 0 && c.pixels_differing_from_first > 0 && c.settings.draws_as(first.settings)) {
      // The most telling difference is named first: another back end, then another device with the
      // same back end, and the general finding when neither explains it.
      finding n{c.backend != first.backend ? finding_kind::images_differ_between_backends
                : device_rendered(c) != device_rendered(first)
                    ? finding_kind::images_differ_between_devices
                    : finding_kind::images_differ_from_first};
      n.count = c.pixels_differing_from_first;
      notes.push_back(n);
    }
    if (!data.bench_writes_json) notes.push_back(finding{finding_kind::benchmark_without_json});
    if (c.vs_baseline) check_comparison(*c.vs_baseline, warnings, notes);
    if (data.gate.active) check_sequential(data, c, warnings);
    // The note is added even when the drift cannot be computed; its value is then NaN, as with
    // fewer than 4 runs.
    if (c.vs_baseline) {
      finding n{finding_kind::baseline_drift_not_in_interval};
      n.value = drift_within(c.runs, data.opts.metric);
      notes.push_back(n);
    }
    // Replaces any earlier findings, so a second call does not double them. Warnings come before
    // notes.
    c.findings = warnings;
    c.findings.insert(c.findings.end(), notes.begin(), notes.end());
  }
}

}  // namespace report
