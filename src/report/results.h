// The figures of a whole report and their analysis.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/benchmark_format.h"
#include "machine/machine.h"
#include "output/wording.h"
#include "report/baseline.h"
#include "report/bench_json.h"
#include "report/bench_output.h"
#include "report/counted_run.h"
#include "report/findings.h"
#include "report/inherited_value.h"
#include "report/mesa_info.h"
#include "report/options.h"
#include "stats/median_ratio.h"
#include "stats/sequential.h"
#include "stats/summary.h"

namespace report {

// The benchmark's render slots, each of which writes an image.
constexpr int image_slots = common::slot_count;

struct slot_mismatch {
  int slot;
  std::size_t pixels;  // how many differ from the reference image
};

struct run_record {
  int number = 0;  // 0 for the warm-up run, 1 to N for the measured ones
  runtimes times;
  image_figures figures;  // in ns, from the benchmark's --json
  std::vector<slot_mismatch> mismatches;
};

struct phase_figures {
  stats::summary stats;
  double spread = 0;              // relative standard deviation, or NaN
  std::vector<int> outlier_runs;  // run numbers
};

struct ratio_figures {
  stats::ratio_set set;
  stats::summary stats;             // of set.ratios
  std::vector<int> undefined_runs;  // run numbers with a zero denominator
};

// Why a comparison has no interval: it has one; a side has fewer figures
// than min_interval_runs (the ratio is still given); the baseline's median
// is 0.00 s, which gives no ratio; a side has no figure at all (every
// speed-up undefined).
enum class no_interval { none, too_few_runs, zero_baseline_median, no_figures };

// One figure of a configuration against the same figure of the baseline's
// configuration of the same settings.
struct measure_comparison {
  stats::ratio_interval ratio;  // median now / median in the baseline
  stats::change verdict = stats::change::unknown;
  no_interval withheld = no_interval::none;
  double baseline_median = std::numeric_limits<double>::quiet_NaN();
  std::size_t runs = 0, baseline_runs = 0;  // with a defined figure
};

// One of the figures in ns of a configuration's runs.
struct timed_figure {
  std::size_t runs = 0;                                      // with the figure
  double median = std::numeric_limits<double>::quiet_NaN();  // of the runs' figures
  // Their geometric mean with its 95% interval (log scale, Newey-West, t).
  stats::log_ratio_interval mean;
};

// The figures in ns of a configuration (docs/gate.md): the steady-state
// single-thread image (each run's median of its images that were not
// their context's first), the multithreaded phase from its start to its
// end, and the first use of a context apart.
struct image_timings {
  bool known = false;  // every run has them
  timed_figure steady, threaded, first_use;
};

// The figures that the gate compares, and the phases when a side lacks them.
// serial_image: --metric serial's, the fastest steady-state image of a
// round's extra run with LP_NUM_THREADS=0. cpu_image and cpu_multithreaded:
// --metric cpu's, the process's CPU time per steady-state single-thread
// image and of the multithreaded phase. counted_instructions: --metric
// instructions's count per steady-state single-thread image under valgrind.
enum class gated_figure {
  steady_image,
  multithreaded,
  single_phase,
  multithreaded_phase,
  serial_image,
  cpu_image,
  cpu_multithreaded,
  counted_instructions
};

// --metric instructions: one count per steady image against another's.
// Counts are exact run to run: no interval, the ratio decides alone.
struct counted_comparison {
  double ratio = std::numeric_limits<double>::quiet_NaN();  // now / other
  double per_image = ratio, other_per_image = ratio;
  // The two counted runs had the same command line, environment and
  // directory length (equal digests): otherwise counts can move by some
  // 0.03% with nothing else changed.
  bool same_run = true;
};

// The comparison of two counts, or none when either side has none.
std::optional<counted_comparison> compare_counts(const counted_figures& now,
                                                 const counted_figures& other);

// One figure in ns against the baseline's: the ratio of the geometric
// means, now / baseline, with its interval at the boundary of the report's
// last look (95% at a fixed number of runs).
struct figure_comparison {
  stats::log_ratio_interval ratio;
  stats::mean_estimate estimate;  // of the difference of the log means
  std::size_t runs = 0, baseline_runs = 0;
  // Run by run, the rounds that make one unit of the interval: 1, or
  // serial_rounds_per_unit for the serial figure of concurrent pairs.
  std::size_t rounds_per_unit = 1;
  std::size_t units() const { return runs / rounds_per_unit; }
};

// Run by run with concurrent serial pairs, the unit of the serial figure's
// interval and of the sequential rule: two consecutive rounds (1 and 2, 3
// and 4, ...), one with configuration 1 on each half of the CPUs, the mean
// of their two log ratios, so that a difference between the halves
// cancels within each unit rather than adding to the spread. A round
// whose partner has not run yet is no unit.
constexpr std::size_t serial_rounds_per_unit = 2;

struct baseline_match {
  int number = 0;     // the baseline's configuration, from 1
  std::string label;  // as the baseline calls it
  measure_comparison single, threaded, speedup;
  // Both sides have figures in ns: the gate reads these, not the phases.
  bool on_images = false;
  figure_comparison steady, threaded_ns;
  // With --metric serial, both sides have the serial figure: the gate
  // reads it alone.
  bool on_serial = false;
  figure_comparison serial;
  // Both sides have the process's CPU times: --metric cpu reads these alone.
  bool on_cpu = false;
  figure_comparison cpu_image, cpu_threaded;
  // With --metric instructions, both sides counted: the gate reads it alone.
  std::optional<counted_comparison> counted;
  bool image_known = false;  // both reference images have a hash
  bool image_changed = false;
};

struct configuration {
  configuration_settings settings;  // as the command line gave it
  std::string backend;              // the one it runs on: settings.backend or the default
  // For each of settings.environment, the value the report's own
  // environment had.
  std::vector<std::optional<std::string>> inherited;
  mesa_info mesa;
  run_record warmup;
  std::vector<run_record> runs;
  // Pixels in which this configuration's reference image differs from the
  // first configuration's (a different rasteriser may legitimately differ).
  std::size_t pixels_differing_from_first = 0;
  std::string image_hash;                         // of the reference image, once it was rendered
  counted_figures counted;                        // --metric instructions: its counted run
  std::vector<slot_mismatch> counted_mismatches;  // of the counted run's images

  // Its settings with the back end always named, as a baseline's
  // configuration has them.
  configuration_settings as_run() const {
    configuration_settings run = settings;
    run.backend = backend;
    return run;
  }

  // Filled in by analyse().
  phase_figures single, threaded;
  image_timings timed;                               // in ns, from the benchmark's --json
  ratio_figures speedup;                             // single / threaded, per run
  ratio_figures single_vs_first, threaded_vs_first;  // per round, to config 1
  // Configurations after the first, with figures in ns on both: the mean of
  // the per-round log ratios to configuration 1 (interleaved, so that the
  // machine's drift falls on both), at the report's boundary.
  std::optional<figure_comparison> steady_vs_first_ns, threaded_vs_first_ns;
  std::optional<figure_comparison> serial_vs_first;  // --metric serial, the same way
  std::optional<figure_comparison> cpu_image_vs_first, cpu_threaded_vs_first;  // --metric cpu
  std::optional<counted_comparison> counted_vs_first;  // --metric instructions
  std::vector<finding> findings;                       // warnings first, then notes
  // With a baseline: the comparison with its configuration of the same
  // settings, if it has one.
  std::optional<baseline_match> vs_baseline;

  std::string label() const { return settings.label(); }
};

// The device that a configuration rendered on, as far as the report knows:
// where EGL lists it, as its probe found it, or else its DEVICE; none where it
// chose no device. Two configurations whose images may differ because they
// rendered on different GPUs differ here; "software" and the software
// device's index do not.
std::optional<std::string> device_rendered(const configuration& c);

// A configuration of these settings, with the report's own values of its
// variables.
configuration make_configuration(const configuration_settings& settings);

// How a report with --max-time or --precision ended.
enum class sequential_end {
  slower,      // a compared figure is clearly slower than --fail-if-slower allows
  not_slower,  // every compared figure is clearly within it
  precise,     // every compared figure's interval within ±--precision
  budget,      // the budget ran out before any of these
};

// The state of a sequential report (docs/gate.md), or of a fixed one: the
// boundary of its intervals and the looks it took.
struct sequential_state {
  bool active = false;
  double start_seconds = 0;  // the report's start on CLOCK_MONOTONIC
  double budget_seconds = std::numeric_limits<double>::quiet_NaN();
  double elapsed_seconds = std::numeric_limits<double>::quiet_NaN();
  std::size_t looks = 0;  // taken
  std::size_t planned_looks = 0;
  std::size_t compared = 1;  // configurations compared; alpha = 0.05 / compared
  double boundary = stats::fixed_boundary(stats::alpha);  // of the last look, normal scale
  sequential_end end = sequential_end::budget;
};

// Where --metric serial's extra runs ran, run by run: configuration 1 and
// each other configuration in turn at the same moment, one on each half of
// the report's allowed CPUs, the halves swapped every round; or, on a
// single allowed CPU, one after the other.
struct serial_placement {
  bool paired = false;      // run by run with --metric serial and a second configuration
  bool concurrent = false;  // the pairs ran at the same moment
  // The halves: configuration 1 on halves[0] in odd rounds, on halves[1] in
  // even ones, its partner on the other.
  std::vector<int> halves[2];
  std::string why_not;  // when !concurrent: why the runs could not be concurrent
};

struct report_data {
  // What the report was asked for: the runs, their time limit, the gate.
  options opts;
  std::string bench_path;     // the benchmark it runs
  std::string valgrind_path;  // --metric instructions: the valgrind it counts under
  // Whether the benchmark writes --json, as its first run showed: one that
  // does not is run without it, on its printed phases alone.
  bool bench_writes_json = true;
  // When it started, where, on how many CPUs under what load, in what
  // environment; its Mesa is configuration 1's.
  machine::facts machine;
  std::vector<configuration> configurations;

  output::progress progress;       // how far the runs had got
  sequential_state gate;           // the boundary of every interval compared
  std::optional<baseline> base;    // --baseline, as read
  std::vector<int> baseline_only;  // its configurations that no one matched
  serial_placement serial_runs;    // --metric serial run by run

  bool images_agree() const;
  // The measured rounds: -n N, or as many as a sequential report ran.
  std::size_t rounds() const {
    return gate.active ? (configurations.empty() ? 0 : configurations[0].runs.size())
                       : static_cast<std::size_t>(opts.runs);
  }
};

// Fills in the summaries, ratios and findings of every configuration from
// its runs, and, with a baseline, its comparison with the baseline.
void analyse(report_data& data);

// With a baseline: for each configuration the one of the same settings in
// it (the same back end, the same variables in any order), and the ratios
// of each phase's and the speed-up's medians; the baseline's configurations
// that no one matched. Called by analyse().
void compare_with_baseline(report_data& data);

// The figures that a comparison compares: the medians of each phase's times
// and of the speed-ups.
enum class measure_id { single, threaded, speedup };

// Figures now against figures before: the ratio of their medians, now /
// before, with its bootstrap interval widened to what the figures' bounds
// (what each can have been before it was rounded) leave possible; only the
// ratio with fewer than min_interval_runs on a side; none without figures
// or when the median before is not above 0.
measure_comparison compare_figures(const std::vector<double>& now,
                                   const std::vector<double>& before,
                                   const std::vector<stats::bounds>& now_bounds,
                                   const std::vector<stats::bounds>& before_bounds);

// One figure of the runs now against the same figure of the runs before:
// the ratio of the medians, now / before, with its bootstrap interval
// widened to the rounding, unless too few runs or no figure withhold it.
// The one comparison of --baseline and --compare.
measure_comparison compare_runs(const std::vector<runtimes>& now,
                                const std::vector<runtimes>& before, measure_id measure);

// Without a baseline: each configuration after the first that draws the
// workload of configuration 1 against it, round by round, on the figures in
// ns, at data.gate.boundary. Called by analyse().
void compare_interleaved(report_data& data);

// Whether configuration k draws another scene or size than configuration 1:
// its times are of another workload, so it is not compared with
// configuration 1 run by run, and a gate without a baseline passes it by.
bool draws_another_workload(const std::vector<configuration>& configurations, std::size_t k);

// The phases that fail the gate: those slower than the baseline by more
// than data.opts.fail_if_slower_percent with the whole interval beyond it, and
// those of a configuration in the baseline that cannot be compared with it,
// which the gate cannot vouch for; none without a gate.
struct gate_breach {
  std::size_t config;  // index into data.configurations
  phase_id phase;
  gated_figure figure = gated_figure::single_phase;
  bool against_first = false;  // interleaved, against configuration 1: no baseline
  stats::ratio_interval ratio;
  no_interval why = no_interval::none;  // none: slower than allowed
};
std::vector<gate_breach> gate_breaches(const report_data& data);

// Whether one of `configurations` has settings that one of the baseline's
// has: a baseline of none of them compares nothing.
bool compares_any(const baseline& base, const std::vector<configuration>& configurations);

// With a gate, the first of the baseline's configurations that one of
// `configurations` is compared with and that has fewer runs than an interval needs
// (min_interval_runs); nullptr when each has enough.
const baseline_configuration* short_of_runs(const baseline& base,
                                            const std::vector<configuration>& configurations);

// The figures in ns of the compared configurations against their baseline,
// each with the interval at data.gate.boundary; without a baseline, those
// of every configuration after the first against configuration 1, round by
// round. Every compared figure, for the sequential rule and the gate.
struct compared_figure {
  std::size_t config;
  gated_figure figure;
  stats::log_ratio_interval ratio;
};
std::vector<compared_figure> compared_figures(const report_data& data);

// The smallest slowdown, as a fraction, that an interval as wide as r's
// could have shown as slower at the noise it measured: the ratio whose
// interval would lie wholly above 1, less 1 ("could see 4.1% or more"); NaN
// without an interval.
double smallest_visible_slowdown(const stats::log_ratio_interval& r);

// The compared figures whose smallest visible slowdown is more than the
// --fail-if-slower asked for: a gate that asks for less than its runs can
// see passes slowdowns it was meant to catch. None without a gate.
std::vector<compared_figure> gate_finer_than_visible(const report_data& data);

// The runs' figures in ns, one of them: steady_image, multithreaded (the
// phase), serial_image, cpu_image, cpu_multithreaded, or their first use;
// NaN where a run has none.
std::vector<double> run_figures(const std::vector<run_record>& runs, gated_figure figure);

// The figures in ns that --metric compares and gates on; none for
// instructions, whose counts the gate reads apart.
std::vector<gated_figure> figures_gated(metric_id metric);

// The runs' times, a phase's of them in seconds, and their speed-ups where
// defined.
std::vector<runtimes> times_of(const std::vector<run_record>& runs);
std::vector<double> phase_times(const std::vector<runtimes>& runs, phase_id phase);
std::vector<double> speedups(const std::vector<runtimes>& runs);

// "configuration 2 (LP_NUM_THREADS=1)".
std::string configuration_name(const report_data& data, std::size_t config);
// "run 3 of 10", "warm-up run", with " of configuration 2 (NAME=VALUE)"
// appended when there is more than one configuration.
std::string run_name(const report_data& data, std::size_t config, int number);

}  // namespace report
