/*
 * Turns figures, verdicts, findings and refusals into the words that a report shows. Small helpers
 * give numbers their decimals, units and intervals, and the longer sentences are put together from
 * them, so that a figure reads alike wherever it appears. A value that cannot be shown becomes
 * common::missing_figure in the helpers that test for it, before any unit is added. Nothing here
 * keeps state: the functions read the report they are given and return new strings or pointers to
 * string literals. Configurations are indexed from 0 in the data and numbered from 1 in the text.
 */
#include "report/export/wording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/messages.h"
#include "common/number_text.h"
#include "machine/node.h"
#include "output/cells.h"
#include "output/wording.h"
#include "render/device.h"
#include "report/sequential_rule.h"

namespace report {

namespace {

using output::percent;

// Two decimals match the 10 ms resolution of the phases; a third would suggest more than was
// measured. The findings use this, while secs gives medians and means three.
std::string two_decimals(double seconds) { return fixed(seconds, 2) + " s"; }

}  // namespace

// secs, ms, two_decimals and interval_text all go through here, so a change to the rounding
// reaches the whole report.
std::string fixed(double value, int decimals) { return common::figure_text(value, decimals); }

// The test comes first so that a missing figure is not followed by a unit.
std::string secs(double value) {
  return std::isfinite(value) ? fixed(value, 3) + " s" : common::missing_figure;
}

// Configuration 1 speaks for the whole report; configuration_lines names the version of those that
// differ. If the version could not be found, the reason stands in brackets after "unknown".
std::string mesa_version(const report_data& data) {
  if (data.configurations.empty()) return "unknown";
  const mesa_info& m = data.configurations[0].mesa;
  return m.ok ? m.gl.version : "unknown (" + m.error + ")";
}

// Unlike mesa_version, this is asked for each configuration, as two of them may have different
// renderers.
std::string renderer(const configuration& c) {
  return c.mesa.ok ? c.mesa.gl.renderer : "unknown (" + c.mesa.error + ")";
}

// Empty when no device was chosen, which also keeps the optional from being dereferenced.
std::string device_text(const configuration& c) {
  if (!c.settings.device) return "";
  return render::chosen_device_text(*c.settings.device, c.mesa.device);
}

// With a fixed number of runs this gives the number asked for. Under the sequential rule that
// number is not known beforehand, so the runs that were made are counted instead.
std::string runs_line(const report_data& data) {
  // Begins with its own comma, so it can be added to either sentence or be empty.
  const std::string interleaved =
      data.configurations.size() > 1 ? ", configurations interleaved run by run" : "";
  if (!data.gate.active)
    return std::to_string(data.opts.runs) + " per configuration, after one warm-up run each" +
           interleaved;
  // Configuration 1 gives the count for all, and a report without configurations counts as 0 runs.
  const std::size_t runs = data.configurations.empty() ? 0 : data.configurations[0].runs.size();
  return std::to_string(runs) + " per configuration until the answer was clear, within " +
         fixed(data.gate.budget_seconds, 0) + " s, after one warm-up run each" + interleaved;
}

std::string sequential_end_text(sequential_end end) {
  switch (end) {
    case sequential_end::slower: return "slower than --fail-if-slower allows";
    case sequential_end::not_slower: return "not slower than --fail-if-slower allows";
    case sequential_end::precise: return "every compared interval within --precision";
    case sequential_end::budget: return "the budget ended before the answer was clear";
  }
  // Reached only by a value that has no case above. The switch has no default, so a compiler can
  // warn when a new enumerator is not handled; the other switches here are built the same way.
  return "";
}

// Explains a pass that was not earned by a clear answer: the budget ran out while the intervals
// still allowed both. The compared figures follow with their intervals, so that the reader can
// judge how close it was.
std::string undecided_text(const report_data& data) {
  std::string text = "no verdict within the budget of " + fixed(data.gate.budget_seconds, 0) +
                     " s: no compared figure is clearly slower than --fail-if-slower " +
                     percent_text(data.opts.fail_if_slower_percent) +
                     " allows, nor clearly within it; passed, as the intervals allow (";
  bool first = true;
  for (const compared_figure& f : compared_figures(data)) {
    // The separator goes in front of every entry but the first, so the list does not end in one.
    // An entry reads like "multithreaded phase (ns) of configuration 2 0.99 … 1.06".
    text += (first ? "" : "; ") + std::string(figure_word(f.figure)) + " of configuration " +
            std::to_string(f.config + 1) + " " + ratio_interval_text(f.ratio);
    first = false;
  }
  return text + ")";
}

std::string imprecise_text(const report_data& data) {
  std::string text = "the budget of " + fixed(data.gate.budget_seconds, 0) +
                     " s ended before every compared interval was within ±" +
                     percent_text(data.opts.precision_percent) + " (--precision); the widest: ";
  // Kept in a local because widest points into it; a pointer into a temporary would dangle after
  // the loop.
  const std::vector<compared_figure> figures = decided_figures(data);
  const compared_figure* widest = nullptr;
  // The strict comparison keeps the earlier of two figures that are equally wide.
  for (const compared_figure& f : figures)
    if (widest == nullptr || f.ratio.half_width > widest->ratio.half_width) widest = &f;
  if (widest == nullptr) return text + "none could be computed";
  // The half-width is a distance between logarithms, and expm1 turns it into a share of the ratio:
  // 0.05 becomes e^0.05 - 1, about 0.0513, or some 5.1%. For small widths the two are nearly
  // equal, for large ones they are not.
  return text + figure_word(widest->figure) + " of configuration " +
         std::to_string(widest->config + 1) + ", ±" +
         percent(std::expm1(widest->ratio.half_width)) + " at the last look";
}

// Sets what was used against what was allowed, looks against planned looks and seconds against the
// budget, and ends with why the rule stopped.
std::string sequential_line(const report_data& data) {
  const sequential_state& g = data.gate;
  return "group-sequential (Pocock-type error spending), " +
         common::plural(g.looks, "look", "looks") + " of " + std::to_string(g.planned_looks) +
         " planned, " + fixed(g.elapsed_seconds, 1) + " s of " + fixed(g.budget_seconds, 0) +
         " s: " + sequential_end_text(g.end);
}

const char* phase_word(phase_id phase) {
  return phase == phase_id::single ? "single-thread" : "multithreaded";
}

// The fields of a finding change their meaning with its kind, so each case must be read with the
// place that fills it in. f.count is a number of pixels, of runs or the number of a baseline
// configuration; f.value is a time, a budget or a share.
std::string finding_text(const finding& f) {
  // Worked out for every kind, though only those about a phase use it. For the others the value of
  // f.phase does not matter.
  const std::string phase = phase_word(f.phase);
  switch (f.kind) {
    case finding_kind::wide_spread:
      return output::wide_spread_text("the " + phase + " times", f.value, f.limit);
    case finding_kind::outlier:
      return "run " + std::to_string(f.run) + " is an outlier in the " + phase +
             " phase: " + two_decimals(f.value) + " against a median of " +
             two_decimals(f.reference);
    // Ten ticks of 10 ms are 0.10 s, where a single tick already changes the median by a tenth.
    case finding_kind::coarse_median:
      return "the " + phase + " median of " + two_decimals(f.value) +
             " is within ten ticks of the benchmark's 10 ms resolution: small "
             "differences mean little";
    case finding_kind::speedup_undefined:
      return "the speed-up is undefined: every multithreaded time was 0.00 s, "
             "below the 10 ms resolution";
    case finding_kind::speedup_partly_undefined:
      return "the speed-up leaves out " + std::to_string(f.count) + " of " +
             std::to_string(f.total) +
             " runs whose multithreaded time was 0.00 s, below the 10 ms resolution";
    // The three kinds about differing images are worded apart by what explains the difference:
    // another rasteriser, another back end or another device. In each, f.count is the number of
    // pixels.
    case finding_kind::images_differ_from_first:
      return "its images differ from configuration 1's in " +
             common::plural(f.count, "pixel", "pixels") +
             "; a different rasteriser may round differently, which is not a failure";
    case finding_kind::images_differ_between_backends:
      return "its images differ from configuration 1's, of another back end, in " +
             common::plural(f.count, "pixel", "pixels") +
             "; another back end may round differently, which is not a failure";
    case finding_kind::images_differ_between_devices:
      return "its images differ from configuration 1's, rendered on another device, in " +
             common::plural(f.count, "pixel", "pixels") +
             "; another GPU may round differently, which is not a failure";
    // Here f.count is not a number of pixels but the number of the baseline's configuration.
    case finding_kind::image_differs_from_baseline:
      return "its image differs from that of configuration " + std::to_string(f.count) +
             " of the baseline; another Mesa version may round differently, which is "
             "not a failure";
    // f.count holds the runs of this report and f.total those of the baseline. Either one may be
    // the side that is too short.
    case finding_kind::too_few_runs_to_compare:
      return "the comparison with the baseline has no interval: " +
             common::plural(f.count, "run", "runs") + " here and " + std::to_string(f.total) +
             " in the baseline, where an interval needs at least " +
             std::to_string(stats::min_interval_runs) +
             " on each side (with fewer it holds the true ratio less often than the 95% "
             "it claims)";
    case finding_kind::baseline_median_zero:
      return "the " + phase + " phase cannot be compared with configuration " +
             std::to_string(f.count) +
             " of the baseline: its median there is 0.00 s, below the 10 ms resolution";
    case finding_kind::baseline_without_image_figures:
      return "configuration " + std::to_string(f.count) +
             " of the baseline has no figures in ns (an export before format 3, or of a "
             "benchmark without --json): it is "
             "compared, and gated, on the phases as printed, to 10 ms";
    case finding_kind::benchmark_without_json:
      return "the benchmark writes no --json (an earlier build, or a wrapper that prints its "
             "lines): its figures are the phases as printed, to 10 ms, with no figures in ns, "
             "and a baseline is compared, and gated, on the phases";
    // f.limit tells which question stayed open. NaN means that no gate was set, so the precision
    // asked for, in f.reference, was the goal; otherwise it was the gate, which passes in this
    // case.
    case finding_kind::undecided_at_budget:
      if (std::isnan(f.limit))
        return "the budget of " + fixed(f.value, 0) +
               " s ended before every compared interval was within ±" + percent_text(f.reference) +
               " (--precision): the intervals shown are those of the last look";
      return "the budget of " + fixed(f.value, 0) +
             " s ended before the answer was clear: the intervals shown are those of the "
             "last look, and the gate passes what it could not call slower";
    case finding_kind::few_runs:
      return "only " + common::plural(f.count, "run", "runs") + " were compared, fewer than the " +
             std::to_string(f.total) + " that the sequential rule needs: its interval is weak";
    // f.value is the difference between the two halves of the runs as a fraction, so 0.03 stands
    // for 3%. NaN means that there is none to quote, and the bracket is then left out without
    // disturbing the sentence.
    case finding_kind::baseline_drift_not_in_interval:
      return "the baseline was measured at another time: a shift of the machine between the "
             "two reports (on a shared machine, a load of its own) is not in the interval" +
             (std::isnan(f.value) ? std::string()
                                  : " (within this report alone the runs' first and second "
                                    "halves differ by " +
                                        percent(f.value) + ")") +
             "; two settings in one report, run by run, are not open to it";
  }
  return "";
}

// The phrase has no article, so that it fits both after "the" and at the start of a list entry. It
// is a plain pointer: joining it to a literal with + needs a std::string on one side.
const char* figure_word(gated_figure figure) {
  switch (figure) {
    case gated_figure::steady_image: return "steady-state single-thread image";
    case gated_figure::multithreaded: return "multithreaded phase (ns)";
    case gated_figure::single_phase: return "single-thread phase";
    case gated_figure::multithreaded_phase: return "multithreaded phase";
    case gated_figure::serial_image:
      return "fastest steady-state single-thread image with LP_NUM_THREADS=0";
    case gated_figure::cpu_image: return "least CPU time of a steady-state single-thread image";
    case gated_figure::cpu_multithreaded: return "CPU time of the multithreaded phase";
    case gated_figure::counted_instructions:
      return "count of instructions per steady-state single-thread image";
  }
  return "";
}

// One millisecond is 1e6 ns, so 12340000 becomes "12.34 ms".
std::string ms(double ns) {
  return std::isfinite(ns) ? fixed(ns / 1e6, 2) + " ms" : common::missing_figure;
}

// Passes the three numbers on to interval_text, so that intervals of logarithms and bootstrap
// intervals have the same form.
std::string ratio_interval_text(const stats::log_ratio_interval& r) {
  return interval_text({r.ratio, r.low, r.high});
}

// c.inherited runs parallel to the settings: entry i is the value that setting i replaced, or
// empty if the variable was unset. It must therefore have at least as many entries as there are
// settings.
std::string replaced_text(const configuration& c) {
  const std::vector<env_setting>& environment = c.settings.environment;
  if (environment.empty()) return "";
  auto one = [&](std::size_t i) {
    return c.inherited[i] ? environment[i].name + "=" + *c.inherited[i]
                          : environment[i].name + " unset";
  };
  // A single variable needs no list. It reads "was LP_NUM_THREADS=8", or just "was unset" without
  // the name. Two variables read "was: LP_NUM_THREADS=8, GALLIUM_DRIVER unset".
  if (environment.size() == 1) return c.inherited[0] ? "was " + one(0) : "was unset";
  std::string text = "was: ";
  for (std::size_t i = 0; i < environment.size(); ++i) text += (i ? ", " : "") + one(i);
  return text;
}

// A change is clear only when the whole interval lies on one side of 1. From 1.02 to 1.08 is
// slower, and from 0.97 to 1.01 is no clear change; neither is an interval that ends exactly at 1.
// With NaN both comparisons are false, which also gives no clear change.
const char* figure_verdict_text(const figure_comparison& m) {
  return m.ratio.low > 1 ? "slower" : m.ratio.high < 1 ? "faster" : "no clear change";
}

// A reason for withholding the interval comes before the verdict, because a verdict without an
// interval has nothing to rest on. Only when nothing was withheld does the second switch decide.
std::string verdict_text(const measure_comparison& m, bool is_time) {
  switch (m.withheld) {
    case no_interval::none: break;
    case no_interval::too_few_runs: return "too few runs";
    case no_interval::zero_baseline_median: return "none: 0.00 s in the baseline";
    case no_interval::no_figures: return common::missing_figure;
  }
  switch (m.verdict) {
    // A lower time is good and a lower speed-up is not, so only times are called faster or slower.
    case stats::change::lower: return is_time ? "faster" : "lower";
    case stats::change::higher: return is_time ? "slower" : "higher";
    case stats::change::unclear: return "no clear change";
    case stats::change::unknown: return common::missing_figure;
  }
  return "";
}

// Names the value without judging it: a lower time stays "lower" here, and unknown has a name of
// its own instead of the missing figure that verdict_text shows.
const char* verdict_name(stats::change verdict) {
  switch (verdict) {
    case stats::change::lower: return "lower";
    case stats::change::higher: return "higher";
    case stats::change::unclear: return "unclear";
    case stats::change::unknown: return "unknown";
  }
  return "";
}

// One missing end makes the whole interval useless, so either NaN is enough to withhold it. An
// infinite end is a result, though: 0.98 and infinity give "0.98 … ∞".
std::string interval_text(const stats::ratio_interval& r) {
  if (std::isnan(r.low) || std::isnan(r.high)) return common::missing_figure;
  auto end = [](double v) { return std::isinf(v) ? std::string("∞") : fixed(v, 2); };
  return end(r.low) + " … " + end(r.high);
}

namespace {

// "2 (backend=osmesa LP_NUM_THREADS=1)": a configuration by its number and
// its settings with the back end named.
std::string listed(std::size_t number, const configuration_settings& settings) {
  return std::to_string(number) + " (" + settings.label() + ")";
}

// Numbers the configurations by their position, counted from 1, and leaves the form of each entry
// to the overload above.
std::string listed(const std::vector<configuration>& configurations) {
  std::vector<std::string> asked;
  for (std::size_t k = 0; k < configurations.size(); ++k)
    asked.push_back(listed(k + 1, configurations[k].as_run()));
  return common::comma_list(asked);
}

}  // namespace

// Puts what the baseline holds beside what was asked for, so that the setting that differs can be
// seen. The baseline's entries keep the numbers they have there, which are not taken from their
// position.
std::string baseline_unmatched_text(const baseline& base,
                                    const std::vector<configuration>& configurations) {
  std::vector<std::string> held;
  for (const baseline_configuration& b : base.configurations)
    held.push_back(listed(static_cast<std::size_t>(b.number), b.as_run()));
  return "the baseline " + base.path + " has none of the configurations asked for, so " +
         "nothing would be compared with it: it has " + common::comma_list(held) + "; asked for " +
         listed(configurations);
}

// Needs at least one configuration, as it reads the first without a test. The scene and size of
// that one are quoted because they are what the others would have to share.
std::string first_unmatched_text(const std::vector<configuration>& configurations) {
  const configuration_settings& first = configurations[0].settings;
  return "--fail-if-slower without --baseline compares configuration 1 run by run only with "
         "the configurations of its scene and size (" +
         first.scene_drawn() + " at " + first.size_drawn() +
         "), and none of the others draws them, so nothing would be compared with it: asked "
         "for " +
         listed(configurations);
}

// The two flags are independent: with three configurations, the second may be compared while the
// third draws another workload. interleaved_table uses them to choose between the table, the
// explanations and nothing.
run_by_run_contents run_by_run_of(const report_data& data) {
  run_by_run_contents has;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    has.compared = has.compared || data.configurations[k].steady_vs_first_ns;
    has.other_workload = has.other_workload || draws_another_workload(data.configurations, k);
  }
  return has;
}

// Does not check that the workloads differ, so call it only for a k for which
// draws_another_workload is true.
std::string another_workload_text(const report_data& data, std::size_t k) {
  const configuration_settings &c = data.configurations[k].settings,
                               &first = data.configurations[0].settings;
  return "configuration " + std::to_string(k + 1) + " is not compared: it draws " +
         c.scene_drawn() + " at " + c.size_drawn() + ", another workload than configuration 1's " +
         first.scene_drawn() + " at " + first.size_drawn();
}

// The limit appears both in the reason and in the advice, each time from stats::min_interval_runs,
// so the two cannot disagree if it changes.
std::string gate_short_of_runs_text(const std::string& path, const baseline_configuration& config) {
  return "--fail-if-slower needs at least " + std::to_string(stats::min_interval_runs) +
         " runs on each side, and configuration " + std::to_string(config.number) + " (" +
         config.label + ") of the baseline " + path + " has " + std::to_string(config.runs.size()) +
         ": make the baseline with -n " + std::to_string(stats::min_interval_runs) + " or more";
}

// Takes a value that is already in percent, as the options give it: 5 means 5%. The
// output::percent used elsewhere here takes a fraction, 0.05 for the same, and the parameter hides
// that name inside this function.
std::string percent_text(double percent) { return common::short_number(percent) + "%"; }

// metric_line prints this straight after "--metric", so it is the word of the option and not a
// description; the two functions below supply those.
const char* metric_name(metric_id metric) {
  switch (metric) {
    case metric_id::wall: return "wall";
    case metric_id::serial: return "serial";
    case metric_id::cpu: return "cpu";
    case metric_id::instructions: return "instructions";
  }
  return "";
}

// The wall clock is the last return and not a branch, so a metric added without its own text would
// be described as the wall clock. metric_blind_spot_text is built in the same way.
std::string metric_figures_text(metric_id metric) {
  if (metric == metric_id::cpu)
    return "the process's CPU time (every thread's, llvmpipe's included) per steady-state "
           "single-thread image (the least of the 12), and of the multithreaded phase";
  if (metric == metric_id::instructions)
    return "the instructions per steady-state single-thread image, counted under valgrind's "
           "callgrind with LP_NUM_THREADS=0 in one run of the single-thread phase a "
           "configuration; counted, exact: no interval";
  if (metric == metric_id::serial)
    return "the fastest steady-state single-thread image of an extra run per round with "
           "LP_NUM_THREADS=0 (llvmpipe rasterising on the rendering thread)";
  return "the steady-state single-thread image and the multithreaded phase in ns, as "
         "timed, and the phases as printed";
}

// The counterpart of metric_figures_text: metric_line prints the two on one line, so that a passed
// gate is not taken for more than its metric can show.
std::string metric_blind_spot_text(metric_id metric) {
  if (metric == metric_id::cpu)
    return "it cannot see waiting, and it dilutes a serial slowdown by the parallelism: "
           "time spent waiting (for a lock, the disk, a CPU) costs no CPU time, and a "
           "slowdown of one thread shows diluted among the CPU time of all";
  if (metric == metric_id::instructions)
    return "it cannot see memory, cache or timing effects (a change that only waits or "
           "misses the cache counts the same), nor llvmpipe's threading, the first images "
           "or the multithreaded phase";
  if (metric == metric_id::serial)
    return "it cannot see llvmpipe's threading: a change in its rasteriser threads, or in "
           "how contexts share them, does not reach it";
  return "it sees everything the timed runs feel, the machine's noise included: the "
         "noisiest of the figures";
}

// Has three outcomes: nothing when the serial runs were not paired, the reason when they had to
// take turns, and the placement on the CPUs when they ran side by side.
std::string serial_runs_text(const report_data& data) {
  const serial_placement& p = data.serial_runs;
  if (!p.paired) return "";
  // With more than two configurations, the first is paired with each of the others in turn, and
  // the sentence must say so.
  const std::string who = data.configurations.size() > 2
                              ? "configuration 1 with each other configuration in turn"
                              : "configuration 1 with configuration 2";
  if (!p.concurrent)
    return "the serial runs could not be concurrent: " + p.why_not + ", so " + who +
           " ran one after the other, taking turns to go first";
  const std::size_t rounds = serial_rounds_run(data);
  // Whole units only, by integer division. With two rounds to a unit, 7 rounds make 3 units from
  // rounds 1 to 6, and round 7 is left out. A single round gives "no unit yet", with round 1 left
  // out.
  const std::size_t units = rounds / serial_rounds_per_unit;
  std::string counted = units == 0 ? "no unit yet"
                                   : common::plural(units, "unit", "units") + " of rounds 1 to " +
                                         std::to_string(units * serial_rounds_per_unit);
  if (rounds % serial_rounds_per_unit != 0)
    counted += "; round " + std::to_string(rounds) +
               ", whose partner did not run before the end, is left out";
  // The sides are swapped because the halves of the CPUs need not be equally fast. Only the two
  // rounds together have had each configuration on each half, which is why one round alone is not
  // compared.
  return "the serial runs of " + who + " were concurrent, on CPUs " +
         machine::cpu_set_text(p.halves[0]) + " and " + machine::cpu_set_text(p.halves[1]) +
         ", the sides swapped each round (configuration 1 on CPUs " +
         machine::cpu_set_text(p.halves[0]) +
         " in odd rounds), and are compared two rounds at a time: a unit is two rounds, one "
         "with each configuration on each half (" +
         counted + ")";
}

// A round counts once every configuration has run it, so the shortest list decides: 5, 5 and 4
// runs make 4 rounds. The start value only serves to be undercut, and must not be returned for a
// report without configurations.
std::size_t serial_rounds_run(const report_data& data) {
  std::size_t rounds = SIZE_MAX;
  for (const configuration& c : data.configurations) rounds = std::min(rounds, c.runs.size());
  return data.configurations.empty() ? 0 : rounds;
}

// The smallest slowdown that an interval of this width could have shown. It tells a reader whether
// "no clear change" means that there was none or that the noise would have hidden it.
std::string could_see_text(const stats::log_ratio_interval& r) {
  const double visible = smallest_visible_slowdown(r);
  return std::isnan(visible) ? common::missing_figure : percent(visible) + " or more";
}

// Words the warning without testing for it; gate_finer_than_visible chooses the figures it applies
// to.
std::string gate_finer_than_visible_text(const report_data& data, const compared_figure& f) {
  return "the " + std::string(figure_word(f.figure)) + " of configuration " +
         std::to_string(f.config + 1) + " could see " + could_see_text(f.ratio) +
         " at the noise measured, more than the " + percent_text(data.opts.fail_if_slower_percent) +
         " that --fail-if-slower asks for: a smaller slowdown passes unseen";
}

std::string count_text(double per_image) {
  return std::isfinite(per_image) ? common::decimal_text(per_image, 1) : common::missing_figure;
}

// The plus is added by hand, as a positive number is printed without one, while a negative one
// brings its minus and zero has no sign. A ratio of 1.0003 is a change of 0.03, shown with a plus;
// the five decimals keep such small changes visible.
std::string count_change_text(double ratio) {
  if (!std::isfinite(ratio)) return common::missing_figure;
  const double change = 100 * (ratio - 1);
  return (change > 0 ? "+" : "") + common::decimal_text(change, 5) + "%";
}

// A fixed text, because an exact count has no interval from which a smallest visible change could
// be worked out.
std::string counted_could_see_text() { return "any change above 0"; }

// Meant for a k for which counted_unlike_other_side is true; the text is the same for every such
// configuration apart from its name.
std::string counted_other_run_text(const report_data& data, std::size_t k) {
  return configuration_name(data, k) +
         ": its counted run had another command line, "
         "environment or working directory length than the baseline's (see "
         "counted_instructions in the JSON exports): counts can differ by some 0.03% for that "
         "alone";
}

bool counted_unlike_other_side(const report_data& data, std::size_t k) {
  // Run by run, the configurations' own settings are what differs, and
  // what is compared.
  if (!data.base) return false;
  // The order of the tests matters: each one guards the dereference in the next. A configuration
  // without a counterpart or without a count is not reported as unlike.
  const configuration& c = data.configurations[k];
  return c.vs_baseline && c.vs_baseline->counted && !c.vs_baseline->counted->same_run;
}

// Words a breach in one of three ways: an exact count, a figure in ns, or a phase as printed. The
// first two return early, because only they can be measured against configuration 1, and the code
// for the phases relies on a baseline.
std::string breach_text(const report_data& data, const gate_breach& b) {
  // Only the ratio itself is used here, since a count has no interval whose ends could be quoted.
  if (b.figure == gated_figure::counted_instructions)
    return configuration_name(data, b.config) + ": the " + figure_word(b.figure) + " is " +
           count_change_text(b.ratio.ratio) +
           (b.against_first ? " against configuration 1's" : " against the baseline's") +
           " (counted, exact: no interval), more than the " +
           percent_text(data.opts.fail_if_slower_percent) + " that --fail-if-slower allows";
  if (b.figure == gated_figure::steady_image || b.figure == gated_figure::multithreaded ||
      b.figure == gated_figure::serial_image || b.figure == gated_figure::cpu_image ||
      b.figure == gated_figure::cpu_multithreaded) {
    // A ratio of 1.07 is 7% slower, so 1 is taken off before it is shown. An end of the interval
    // below 1 comes out negative.
    auto slower = [](double ratio) { return percent(ratio - 1); };
    return configuration_name(data, b.config) + ": the " + figure_word(b.figure) + " is " +
           slower(b.ratio.ratio) +
           (b.against_first ? " slower than configuration 1's, run by run (95% interval "
                            : " slower than in the baseline (95% interval ") +
           slower(b.ratio.low) + " to " + slower(b.ratio.high) + "), more than the " +
           percent_text(data.opts.fail_if_slower_percent) + " that --fail-if-slower allows";
  }
  // Only the two phase figures get this far. From here on b.phase, not b.figure, chooses the words
  // and the data.
  const std::string phase =
      configuration_name(data, b.config) + ": the " + phase_word(b.phase) + " phase ";
  const std::string cannot = phase + "cannot be compared with the baseline: ";
  const std::string unvouched = ", so --fail-if-slower cannot pass it";
  // Reads vs_baseline without a test, so a breach of a phase must belong to a configuration that
  // was matched with the baseline.
  const measure_comparison& m = b.phase == phase_id::single
                                    ? data.configurations[b.config].vs_baseline->single
                                    : data.configurations[b.config].vs_baseline->threaded;
  // A phase without an interval is still a breach: the gate does not pass what it could not
  // compare, and the message gives the reason. Only no_interval::none goes on to the sentence with
  // the figures.
  switch (b.why) {
    case no_interval::none: break;
    case no_interval::too_few_runs:
      return cannot + common::plural(m.runs, "run", "runs") + " here and " +
             std::to_string(m.baseline_runs) + " there, where an interval needs at least " +
             std::to_string(stats::min_interval_runs) + " on each side" + unvouched;
    case no_interval::zero_baseline_median:
      return cannot + "its median there is 0.00 s, below the 10 ms resolution" + unvouched;
    case no_interval::no_figures: return cannot + "it has no figures" + unvouched;
  }
  auto slower = [](double ratio) { return percent(ratio - 1); };
  // The upper end can be infinite, and is then put in words, as infinity less 1 is no percentage
  // to print.
  return phase + "is " + slower(b.ratio.ratio) +
         " slower than in the baseline (95% "
         "interval " +
         slower(b.ratio.low) + " to " +
         (std::isinf(b.ratio.high) ? std::string("unbounded") : slower(b.ratio.high)) +
         "), more than the " + percent_text(data.opts.fail_if_slower_percent) +
         " that --fail-if-slower allows";
}

}  // namespace report
