// The words and number formats of the report's exports; those that every
// command's exports share are in output/wording.h.
#pragma once

#include <string>

#include "common/messages.h"
#include "report/results.h"

namespace report {

// "0.45" with the given decimals, or common::missing_figure ("n/a") for NaN
// and infinities.
std::string fixed(double value, int decimals);
// "0.450 s", or "n/a".
std::string secs(double value);

// GL_VERSION of the unchanged environment (configuration 1), or why not.
std::string mesa_version(const report_data& data);
std::string renderer(const configuration& c);
// The device as the configuration names it and where the run found it:
// "software: EGL device 0 (software, nodes -)"; the DEVICE alone where the
// probe could not find it; "" without a device.
std::string device_text(const configuration& c);

// What the report's own environment had for the variables a configuration
// sets: "was unset", "was NAME=VALUE", or for several "was: A unset, B=3";
// "" when it sets none.
std::string replaced_text(const configuration& c);

// "10 per configuration, after one warm-up run each[, configurations
// interleaved run by run]".
std::string runs_line(const report_data& data);

// "steady-state single-thread image", "multithreaded phase (ns)", ...
const char* figure_word(gated_figure figure);
// "10.05 ms" from ns, or "n/a".
std::string ms(double ns);
// interval_text() of an interval on the log scale.
std::string ratio_interval_text(const stats::log_ratio_interval& r);

// How a sequential report ended, and the line that says how it ran.
std::string sequential_end_text(sequential_end end);
std::string sequential_line(const report_data& data);
// What is said on stderr when the budget ended before the gate's verdict.
std::string undecided_text(const report_data& data);
// What is said on stderr when the budget of --precision without a gate
// ended before every compared interval was as narrow as it asks.
std::string imprecise_text(const report_data& data);

// "single-thread" or "multithreaded", as the sentences use them.
const char* phase_word(phase_id phase);

// A warning or note as a sentence without the "Warning: " or "Note: ".
std::string finding_text(const finding& f);

// What a comparison with the baseline found, for a time ("faster",
// "slower") or for the speed-up ("higher", "lower"); "no clear change";
// without an interval, why: "too few runs", "none: 0.00 s in the
// baseline", or "n/a" without figures.
std::string verdict_text(const measure_comparison& m, bool is_time);
// Where a figure in ns stands against what it is compared with: "slower"
// (its whole interval above 1), "faster" (below) or "no clear change".
const char* figure_verdict_text(const figure_comparison& m);
// "lower", "higher", "unclear" or "unknown", as the JSON names a verdict.
const char* verdict_name(stats::change verdict);
// "0.98 … 1.05", or "n/a"; an unbounded end is "∞".
std::string interval_text(const stats::ratio_interval& r);
// The sentence of a phase that fails --fail-if-slower: slower than it
// allows, or not comparable.
std::string breach_text(const report_data& data, const gate_breach& b);
// Why the baseline is refused when it has none of the configurations
// asked for: each of its configurations and each asked for, by their
// settings with the back end named.
std::string baseline_unmatched_text(const baseline& base,
                                    const std::vector<configuration>& configurations);
// What the run-by-run comparison with configuration 1 has to show: figures
// of a configuration compared with it, and configurations of another
// workload, which it names.
struct run_by_run_contents {
  bool compared = false, other_workload = false;
};
run_by_run_contents run_by_run_of(const report_data& data);
// Why --fail-if-slower without a baseline is refused when no configuration
// after the first draws configuration 1's scene at its size: the scene and
// size, and each configuration asked for, as baseline_unmatched_text()
// lists them.
std::string first_unmatched_text(const std::vector<configuration>& configurations);
// Why configuration k is not compared with configuration 1 run by run:
// "configuration 3 is not compared: it draws fill at 512x512, another
// workload than configuration 1's spheres at 512x512".
std::string another_workload_text(const report_data& data, std::size_t k);
// Why --fail-if-slower is refused with this baseline: its configuration,
// which this report compares with, has too few runs for an interval.
std::string gate_short_of_runs_text(const std::string& path, const baseline_configuration& config);
// --metric instructions: a count per image ("412884762.5"), its change
// ("+0.99995%", five decimals: a count is exact), the smallest change it
// could see, and the warning for a counted run unlike the other side's.
std::string count_text(double per_image);
std::string count_change_text(double ratio);
std::string counted_could_see_text();
std::string counted_other_run_text(const report_data& data, std::size_t k);
// Whether configuration k's count is compared with a baseline's whose
// counted run had another command line, environment or directory length
// (run by run the configurations' settings differ, as compared).
bool counted_unlike_other_side(const report_data& data, std::size_t k);
// --metric's name, what it compares and what it cannot see, for every
// output that shows a comparison.
const char* metric_name(metric_id metric);
std::string metric_figures_text(metric_id metric);
std::string metric_blind_spot_text(metric_id metric);
// Where --metric serial's extra runs ran, run by run ("the serial runs ran
// in pairs at the same moment, ..."); "" when they were not paired.
std::string serial_runs_text(const report_data& data);
// The rounds every configuration ran, of which concurrent serial pairs make
// units of serial_rounds_per_unit.
std::size_t serial_rounds_run(const report_data& data);
// "5%", "2.5%": a percent that the user gave, as given (common::short_number());
// a computed fraction is output::percent()'s.
std::string percent_text(double percent);
// "4.1% or more": the smallest slowdown an interval as wide as r's could
// show as slower (smallest_visible_slowdown); "n/a" without an interval.
std::string could_see_text(const stats::log_ratio_interval& r);
// The warning of a gate that asks for less than a compared figure could see.
std::string gate_finer_than_visible_text(const report_data& data, const compared_figure& f);

}  // namespace report
