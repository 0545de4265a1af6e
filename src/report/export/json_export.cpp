// The report as JSON: every run's figures as well as the summaries.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "common/number_text.h"
#include "machine/machine_json.h"
#include "output/json_text.h"
#include "render/device_json.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"
#include "schema/documents.h"

namespace report {

namespace {

using json = nlohmann::ordered_json;

// Goes through significant_or_null because JSON has no way to write NaN or infinity.
// Floating-point figures take this path, except where a comment or code below writes them whole.
json number(double value) { return output::significant_or_null(value); }

// Keeps "not set" apart from "set to an empty text": the first becomes null, the second "".
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// Shared by phase_of and ratio_of, which add their own keys to the object it returns, so a key
// added here appears in both.
json summary_of(const stats::summary& s) {
  return {{"median", number(s.median)}, {"mean", number(s.mean)}, {"stddev", number(s.stddev)},
          {"min", number(s.min)},       {"max", number(s.max)},   {"count", s.count}};
}

// Appends to the summary, so the common keys come first. outlier_runs becomes an array.
json phase_of(const phase_figures& f) {
  json j = summary_of(f.stats);
  j["relative_stddev"] = number(f.spread);
  j["outlier_runs"] = f.outlier_runs;
  return j;
}

// undefined_runs tells a reader how many runs gave no ratio, which count alone would not show.
json ratio_of(const ratio_figures& f) {
  json j = summary_of(f.stats);
  j["undefined_runs"] = f.undefined_runs;
  return j;
}

// A figure in ns, whole: it is exact.
json ns(double value) {
  // The finite test has to come first, as llround has no defined result for NaN or infinity.
  // Halves round away from zero: 1234.5 becomes 1235.
  return std::isfinite(value) ? json(static_cast<long long>(std::llround(value))) : json(nullptr);
}

// Writes one run, warm-up or measured, with the same keys in both cases. A figure that the run
// lacks becomes null rather than being left out, so a reader can look up a key without first
// testing that it exists.
json run_of(const run_record& r) {
  json mismatches = json::array();
  for (const slot_mismatch& m : r.mismatches)
    mismatches.push_back({{"slot", m.slot}, {"pixels", m.pixels}});
  const image_figures& f = r.figures;
  // Three separate tests decide what is null: known for the image figures and the rate, serial_ns
  // above 0 for the serial image, and cpu_known() for both CPU figures. The speed-up has its own
  // test on the hundredths of the multithreaded time, so 3.00 s over 0.00 s gives null and not
  // infinity.
  return {{"run", r.number},
          {"single_seconds", number(r.times.single_seconds())},
          {"multithreaded_seconds", number(r.times.threaded_seconds())},
          {"speedup", r.times.threaded_centis > 0
                          ? number(r.times.single_seconds() / r.times.threaded_seconds())
                          : json(nullptr)},
          {"single_ns", f.known ? ns(f.single_ns) : json(nullptr)},
          {"multithreaded_ns", f.known ? ns(f.threaded_ns) : json(nullptr)},
          {"steady_image_ns", f.known ? ns(f.steady_ns) : json(nullptr)},
          {"first_use_ns", f.known ? ns(f.first_use_ns) : json(nullptr)},
          {"serial_image_ns", f.serial_ns > 0 ? ns(f.serial_ns) : json(nullptr)},
          {"cpu_image_ns", f.cpu_known() ? ns(f.cpu_image_ns) : json(nullptr)},
          {"cpu_multithreaded_ns", f.cpu_known() ? ns(f.cpu_threaded_ns) : json(nullptr)},
          {"multithreaded_images_per_second",
           f.known ? number(common::images_per_phase * 1e9 / f.threaded_ns) : json(nullptr)},
          {"images_identical", r.mismatches.empty()},
          {"mismatches", mismatches}};
}

json interval_of(const stats::log_ratio_interval& r) {
  // The result is an array of two, low then high. An infinite upper end means that the interval
  // has no upper limit, which null says here.
  return {number(r.low), std::isinf(r.high) ? json(nullptr) : number(r.high)};
}

// mean.ratio holds the geometric mean in ns here, and the interval is in ns as well; the keys say
// so where the field's name does not.
json timed_of(const timed_figure& f) {
  return {{"geometric_mean_ns", ns(f.mean.ratio)},
          {"interval_ns", {ns(f.mean.low), ns(f.mean.high)}},
          {"median_ns", ns(f.median)},
          {"runs", f.runs}};
}

json timings_of(const image_timings& t) {
  if (!t.known) return nullptr;
  // Images per phase times ns per second. Divided by a phase's time in ns it gives images per
  // second: a phase of 5e8 ns yields twice images_per_phase.
  const double per_phase = common::images_per_phase * 1e9;
  // The rate's interval takes high before low, because the longest time gives the lowest rate.
  // Written in the order of the times, the array would run from the larger value to the smaller.
  return {{"steady_image", timed_of(t.steady)},
          {"multithreaded", timed_of(t.threaded)},
          {"multithreaded_images_per_second",
           {{"geometric_mean", number(per_phase / t.threaded.mean.ratio)},
            {"interval",
             {number(per_phase / t.threaded.mean.high), number(per_phase / t.threaded.mean.low)}}}},
          {"first_use", timed_of(t.first_use)}};
}

json figure_comparison_of(const figure_comparison& m) {
  return {{"ratio", number(m.ratio.ratio)},
          {"interval", interval_of(m.ratio)},
          {"runs", m.runs},
          {"baseline_runs", m.baseline_runs},
          {"rounds_per_unit", m.rounds_per_unit},
          {"units", m.units()},
          {"degrees_of_freedom", number(m.estimate.df)},
          // The smallest slowdown the interval could show as slower.
          {"could_see_percent", number(100 * smallest_visible_slowdown(m.ratio))}};
}

// These strings are part of the output format that scripts match on, so renaming an enumerator
// must not change them. The phases and the figures in ns have separate names: "single" and
// "multithreaded_phase" are phases, "steady_image" and "multithreaded" are not.
const char* figure_name(gated_figure figure) {
  switch (figure) {
    case gated_figure::steady_image: return "steady_image";
    case gated_figure::multithreaded: return "multithreaded";
    case gated_figure::single_phase: return "single";
    case gated_figure::multithreaded_phase: return "multithreaded_phase";
    case gated_figure::serial_image: return "serial_image";
    case gated_figure::cpu_image: return "cpu_image";
    case gated_figure::cpu_multithreaded: return "cpu_multithreaded";
    case gated_figure::counted_instructions: return "counted_instructions";
  }
  // Reached only by a value outside the enumerators listed. Without a default label, a compiler
  // that checks switches over enums can point out an enumerator added later.
  return "";
}

// The fixed name for scripts; sequential_of writes the readable sentence for the same value next
// to it under "text".
const char* end_name(sequential_end end) {
  switch (end) {
    case sequential_end::slower: return "slower";
    case sequential_end::not_slower: return "not_slower";
    case sequential_end::precise: return "precise";
    case sequential_end::budget: return "budget";
  }
  return "";
}

// Null when the run was not gated sequentially, so the key is present in either case and its value
// tells which.
json sequential_of(const report_data& data) {
  const sequential_state& g = data.gate;
  if (!g.active) return nullptr;
  // alpha is the error allowed for each compared configuration, the total shared out evenly: a
  // total of 0.05 over two configurations would leave 0.025 for each.
  return {{"method", "group-sequential, Pocock-type error spending over the budget; a look "
                     "every 5 s from 10 s once every configuration has 10 runs; ratio of "
                     "geometric means with a Newey-West variance and Student's t"},
          {"budget_seconds", number(g.budget_seconds)},
          {"elapsed_seconds", number(g.elapsed_seconds)},
          {"precision_percent", number(data.opts.precision_percent)},
          {"looks", g.looks},
          {"planned_looks", g.planned_looks},
          {"compared_configurations", g.compared},
          {"alpha", number(stats::alpha / static_cast<double>(g.compared))},
          {"last_boundary", number(g.boundary)},
          {"end", end_name(g.end)},
          {"text", sequential_end_text(g.end)}};
}

// The stable name of a finding, which finding_of writes as "kind" and which tells a reader which
// other keys to expect. A new kind needs a case here and one in finding_of.
const char* kind_name(finding_kind kind) {
  switch (kind) {
    case finding_kind::wide_spread: return "wide_spread";
    case finding_kind::outlier: return "outlier";
    case finding_kind::coarse_median: return "coarse_median";
    case finding_kind::speedup_undefined: return "speedup_undefined";
    case finding_kind::speedup_partly_undefined: return "speedup_partly_undefined";
    case finding_kind::images_differ_from_first: return "images_differ_from_first";
    case finding_kind::images_differ_between_backends: return "images_differ_between_backends";
    case finding_kind::images_differ_between_devices: return "images_differ_between_devices";
    case finding_kind::image_differs_from_baseline: return "image_differs_from_baseline";
    case finding_kind::too_few_runs_to_compare: return "too_few_runs_to_compare";
    case finding_kind::baseline_median_zero: return "baseline_median_zero";
    case finding_kind::baseline_without_image_figures: return "baseline_without_image_figures";
    case finding_kind::benchmark_without_json: return "benchmark_without_json";
    case finding_kind::undecided_at_budget: return "undecided_at_budget";
    case finding_kind::few_runs: return "few_runs";
    case finding_kind::baseline_drift_not_in_interval: return "baseline_drift_not_in_interval";
  }
  return "";
}

// The finding's kind and figures, and the sentence the other formats show.
json finding_of(const finding& f) {
  // "kind" is written first and "text" last, with the keys of the kind between them.
  json j = {{"kind", kind_name(f.kind)}};
  // Worked out for any finding, but written only for the kinds that concern one phase. For the
  // others the field has no bearing and is left out.
  const char* phase = f.phase == phase_id::single ? "single" : "multithreaded";
  // The finding's value, count and total are shared slots whose meaning depends on the kind. count
  // is a number of runs left out for the speed-up kinds, of pixels for differing images, and the
  // baseline configuration's number for others, so a slot must not be read without its kind.
  switch (f.kind) {
    case finding_kind::wide_spread:
      j["phase"] = phase;
      j["relative_stddev"] = number(f.value);
      j["limit"] = number(f.limit);
      break;
    case finding_kind::outlier:
      j["phase"] = phase;
      j["run"] = f.run;
      j["seconds"] = number(f.value);
      j["median"] = number(f.reference);
      break;
    case finding_kind::coarse_median:
      j["phase"] = phase;
      j["median"] = number(f.value);
      j["limit"] = number(f.limit);
      break;
    case finding_kind::speedup_undefined:
    case finding_kind::speedup_partly_undefined:
      j["runs_left_out"] = f.count;
      j["runs"] = f.total;
      break;
    case finding_kind::images_differ_from_first:
    case finding_kind::images_differ_between_backends:
    case finding_kind::images_differ_between_devices: j["pixels"] = f.count; break;
    case finding_kind::image_differs_from_baseline: j["baseline_configuration"] = f.count; break;
    // Here total is the baseline's number of runs and the minimum comes from stats. For few_runs
    // below, total is itself the minimum.
    case finding_kind::too_few_runs_to_compare:
      j["runs"] = f.count;
      j["baseline_runs"] = f.total;
      j["min_runs"] = stats::min_interval_runs;
      break;
    case finding_kind::baseline_median_zero:
      j["phase"] = phase;
      j["baseline_configuration"] = f.count;
      break;
    case finding_kind::baseline_without_image_figures: j["baseline_configuration"] = f.count; break;
    case finding_kind::undecided_at_budget: j["budget_seconds"] = number(f.value); break;
    case finding_kind::few_runs:
      j["runs"] = f.count;
      j["min_runs"] = f.total;
      break;
    case finding_kind::benchmark_without_json: break;
    // The value is a fraction and the key a percentage: 0.02 is written as 2.
    case finding_kind::baseline_drift_not_in_interval:
      j["drift_within_report_percent"] = number(100 * f.value);
      break;
  }
  j["text"] = finding_text(f);
  return j;
}

// The reason why a comparison has no interval, as a fixed name. baseline_of uses it for gate
// entries too, after testing for none itself.
const char* no_interval_name(no_interval why) {
  switch (why) {
    case no_interval::none: return "";
    case no_interval::too_few_runs: return "too_few_runs";
    case no_interval::zero_baseline_median: return "zero_baseline_median";
    case no_interval::no_figures: return "no_figures";
  }
  return "";
}

// Turns none into null, so that a reader tests for null and never meets an empty name.
json why_of(no_interval why) {
  return why == no_interval::none ? json(nullptr) : json(no_interval_name(why));
}

// now / baseline; "lower" is faster for a time.
json measure_of(const measure_comparison& m, double now_median) {
  // Exactly one of interval and no_interval is null: when the interval is withheld, its place is
  // null and the reason is given instead. now_median is passed in because the comparison itself
  // supplies only the baseline's median.
  return {
      {"ratio", number(m.ratio.ratio)},
      {"interval", m.withheld == no_interval::none ? json{number(m.ratio.low), number(m.ratio.high)}
                                                   : json(nullptr)},
      {"no_interval", why_of(m.withheld)},
      {"verdict", verdict_name(m.verdict)},
      {"median", number(now_median)},
      {"baseline_median", number(m.baseline_median)},
      {"runs", m.runs},
      {"baseline_runs", m.baseline_runs}};
}

// Null when the configuration has no counted run. The command, the environment and the directory's
// length go along with the count, so that a later comparison can see under what conditions it was
// taken.
json counted_of(const counted_figures& f) {
  if (!f.known()) return nullptr;
  json images = json::array(), command = json::array(), environment = json::array();
  for (std::uint64_t n : f.images) images.push_back(n);
  for (const std::string& a : f.command) command.push_back(a);
  for (const std::string& e : f.environment) environment.push_back(e);
  // Whole, not to 6 digits: a baseline compares it to the instruction.
  return {{"per_steady_image", json(f.per_image)},
          {"images", images},
          {"first_images", common::slot_count},
          {"command", command},
          {"environment", environment},
          {"directory_length", f.directory_length},
          {"digest", f.digest}};
}

// change_percent is the ratio's distance from 1: a ratio of 1.02 gives about 2, and 0.99 about -1.
// Ratio and change bypass number(), so they keep the digits of the double.
json counted_comparison_of(const std::optional<counted_comparison>& c) {
  if (!c) return nullptr;
  return {{"ratio", json(c->ratio)},
          {"change_percent", json(100 * (c->ratio - 1))},
          {"per_steady_image", json(c->per_image)},
          {"other_per_steady_image", json(c->other_per_image)},
          {"interval", "counted, exact: no interval"},
          {"could_see", counted_could_see_text()},
          {"could_see_percent", 0},
          {"same_run", c->same_run}};
}

// Null for a configuration with no match in the baseline. The three phase measures are written for
// any match, and the finer ones only where their on_ flag holds; "compared_on" says which group to
// rely on.
json baseline_match_of(const configuration& c) {
  if (!c.vs_baseline) return nullptr;
  const baseline_match& m = *c.vs_baseline;
  return {{"configuration", m.number},
          {"label", m.label},
          {"single", measure_of(m.single, c.single.stats.median)},
          {"multithreaded", measure_of(m.threaded, c.threaded.stats.median)},
          {"speedup", measure_of(m.speedup, c.speedup.stats.median)},
          {"compared_on", m.on_images ? "figures_in_ns" : "phases"},
          {"steady_image", m.on_images ? figure_comparison_of(m.steady) : json(nullptr)},
          {"multithreaded_ns", m.on_images ? figure_comparison_of(m.threaded_ns) : json(nullptr)},
          {"serial_image", m.on_serial ? figure_comparison_of(m.serial) : json(nullptr)},
          {"cpu_image", m.on_cpu ? figure_comparison_of(m.cpu_image) : json(nullptr)},
          {"cpu_multithreaded", m.on_cpu ? figure_comparison_of(m.cpu_threaded) : json(nullptr)},
          {"counted_instructions", counted_comparison_of(m.counted)},
          {"image", !m.image_known    ? "unknown"
                    : m.image_changed ? "changed"
                                      : "same"}};
}

// Without a baseline, --fail-if-slower on each configuration against the first.
// Where --metric serial's extra runs ran, run by run; null when they were
// not paired.
json serial_runs_of(const report_data& data) {
  // The two CPU halves are given only for concurrent runs and the reason only for the others, so a
  // reader finds either where the runs went or why they were not run side by side.
  const serial_placement& p = data.serial_runs;
  if (!p.paired) return nullptr;
  // Rounds that do not fill a unit are the remainder: with two rounds per unit, 7 rounds make
  // three units and leave 1 out. Runs that are not concurrent have units of one round, so none is
  // left over.
  return {{"concurrent", p.concurrent},
          {"cpus_first_half", p.concurrent ? json(p.halves[0]) : json(nullptr)},
          {"cpus_second_half", p.concurrent ? json(p.halves[1]) : json(nullptr)},
          {"sides_swapped_each_round", p.concurrent},
          // The serial figure's unit: one round, or two with each
          // configuration once on each half.
          {"rounds_per_unit", p.concurrent ? serial_rounds_per_unit : 1},
          {"rounds_left_out", p.concurrent ? serial_rounds_run(data) % serial_rounds_per_unit : 0},
          {"not_concurrent_because", p.concurrent ? json(nullptr) : json(p.why_not)},
          {"text", serial_runs_text(data)}};
}

// Covers the gate only for a report without a baseline. With one, baseline_of gives the outcome,
// so at most one of the two carries it.
json interleaved_gate_of(const report_data& data) {
  if (data.base || std::isnan(data.opts.fail_if_slower_percent)) return nullptr;
  json slower = json::array();
  const std::vector<gate_breach> breaches = gate_breaches(data);
  // config is an index from 0, while the report numbers configurations from 1, hence the + 1.
  for (const gate_breach& b : breaches)
    slower.push_back({{"configuration", b.config + 1}, {"figure", figure_name(b.figure)}});
  json not_compared = json::array();
  // Lists the configurations that draw another scene or size than the first. They are reported for
  // information: gate_passed below depends on the breaches alone.
  for (std::size_t k = 1; k < data.configurations.size(); ++k)
    if (draws_another_workload(data.configurations, k))
      not_compared.push_back({{"configuration", k + 1}, {"reason", "another_workload"}});
  return {{"fail_if_slower_percent", number(data.opts.fail_if_slower_percent)},
          {"slower_than_allowed", slower},
          {"not_compared", not_compared},
          {"gate_passed", breaches.empty()}};
}

json baseline_of(const report_data& data) {
  // The sections that need the baseline file are all below this test, so data.base can be
  // dereferenced freely after it.
  if (!data.base) return nullptr;
  json only = json::array(), slower = json::array(), uncompared = json::array();
  // baseline_only counts from 1, so number 1 is read from index 0.
  for (int number : data.baseline_only)
    only.push_back(
        {{"number", number},
         {"label", data.base->configurations[static_cast<std::size_t>(number - 1)].label}});
  const std::vector<gate_breach> breaches = gate_breaches(data);
  // gate_breaches returns two sorts of entry in one list. Those without a reason were measured as
  // slower; those with one could not be compared and go to not_comparable with that reason. Either
  // sort makes gate_passed false.
  for (const gate_breach& b : breaches) {
    json j = {{"configuration", b.config + 1},
              {"phase", b.phase == phase_id::single ? "single" : "multithreaded"},
              {"figure", figure_name(b.figure)}};
    if (b.why != no_interval::none) j["reason"] = no_interval_name(b.why);
    (b.why == no_interval::none ? slower : uncompared).push_back(j);
  }
  // Without --fail-if-slower the limit is NaN and gate_passed is null, which a script must not
  // take for a pass or a failure.
  return {{"file", data.base->path},
          {"started", data.base->machine.started},
          {"mesa_version", data.base->machine.mesa_version.value_or("")},
          {"method", "figures in ns (steady_image, multithreaded_ns): ratio of the geometric "
                     "means, now / baseline, Newey-West variance, Welch's degrees of freedom, "
                     "Student's t, at the boundary of the last look; phases: ratio of the "
                     "medians, now / baseline; percentile bootstrap "
                     "interval, each side resampled on its own, widened to every ratio "
                     "that the rounding of the times to the resolution leaves possible; "
                     "no interval with fewer than min_runs_for_interval runs on a side"},
          {schema::version_key, data.base->format_version},
          {"confidence", number(stats::confidence)},
          {"resamples", stats::bootstrap_resamples},
          {"seed", stats::bootstrap_seed},
          {"min_runs_for_interval", stats::min_interval_runs},
          {"only_in_baseline", only},
          {"fail_if_slower_percent", number(data.opts.fail_if_slower_percent)},
          {"slower_than_allowed", slower},
          {"not_comparable", uncompared},
          {"gate_passed",
           std::isnan(data.opts.fail_if_slower_percent) ? json(nullptr) : json(breaches.empty())}};
}

// k is the index from 0. The whole data is passed, and not just the configuration, because
// draws_another_workload has to look at configuration 1 as well.
json configuration_of(const report_data& data, std::size_t k) {
  const configuration& c = data.configurations[k];
  const std::size_t number_in_report = k + 1;
  json environment = json::object(), inherited = json::object();
  // settings.environment and c.inherited run in parallel: entry i of the second is what the
  // variable of entry i held before, null if there was nothing. c.inherited must be at least as
  // long. A name that occurs twice keeps its last value, as the second assignment replaces the
  // first.
  for (std::size_t i = 0; i < c.settings.environment.size(); ++i) {
    environment[c.settings.environment[i].name] = c.settings.environment[i].value;
    inherited[c.settings.environment[i].name] = optional_text(c.inherited[i]);
  }
  json runs = json::array(), warnings = json::array(), notes = json::array();
  for (const run_record& r : c.runs) runs.push_back(run_of(r));
  // Splits the findings into two arrays by is_warning(), each keeping the order in which they were
  // found.
  for (const finding& f : c.findings) (f.is_warning() ? warnings : notes).push_back(finding_of(f));
  // Each inner pair starts with a string, which is what makes the library read the braces as an
  // object and not as an array of arrays. A pair added here has to keep that form.
  return {
      {"number", number_in_report},
      {"label", c.label()},
      {"backend", optional_text(c.settings.backend)},
      {"effective_backend", c.backend},
      {"device", render::chosen_device_json(c.settings.device, c.mesa.device)},
      {"scene", c.settings.scene_drawn()},
      {"size", c.settings.size_drawn()},
      {"environment", environment},
      {"bench", optional_text(c.settings.bench)},
      {"inherited_environment", inherited},
      {"gl_version", c.mesa.ok ? json(c.mesa.gl.version) : json(nullptr)},
      {"gl_renderer", c.mesa.ok ? json(c.mesa.gl.renderer) : json(nullptr)},
      {"warmup", run_of(c.warmup)},
      {"runs", runs},
      {"single", phase_of(c.single)},
      {"multithreaded", phase_of(c.threaded)},
      {"speedup", ratio_of(c.speedup)},
      {"figures_in_ns", timings_of(c.timed)},
      // Of another scene or size than configuration 1: not compared
      // with it run by run.
      {"another_workload_than_first", draws_another_workload(data.configurations, k)},
      {"figures_in_ns_vs_first",
       c.steady_vs_first_ns
           ? json{{"steady_image", figure_comparison_of(*c.steady_vs_first_ns)},
                  {"multithreaded_ns", figure_comparison_of(*c.threaded_vs_first_ns)},
                  {"serial_image",
                   c.serial_vs_first ? figure_comparison_of(*c.serial_vs_first) : json(nullptr)},
                  {"cpu_image", c.cpu_image_vs_first ? figure_comparison_of(*c.cpu_image_vs_first)
                                                     : json(nullptr)},
                  {"cpu_multithreaded", c.cpu_threaded_vs_first
                                            ? figure_comparison_of(*c.cpu_threaded_vs_first)
                                            : json(nullptr)}}
           : json(nullptr)},
      {"counted_instructions", counted_of(c.counted)},
      {"counted_instructions_vs_first", counted_comparison_of(c.counted_vs_first)},
      {"single_ratio_to_first", ratio_of(c.single_vs_first)},
      {"multithreaded_ratio_to_first", ratio_of(c.threaded_vs_first)},
      {"pixels_differing_from_first", c.pixels_differing_from_first},
      {"reference_image", c.image_hash.empty() ? json(nullptr) : json({{"fnv1a64", c.image_hash}})},
      {"baseline", baseline_match_of(c)},
      {"warnings", warnings},
      {"notes", notes}};
}

// Keeps nothing between calls; the document is built afresh from the report_data.
class json_export : public report_exporter {
 public:
  std::string text(const report_data& data) const override {
    json configurations = json::array();
    // Built before the document, but moved into it near the end, where the key belongs.
    for (std::size_t k = 0; k < data.configurations.size(); ++k)
      configurations.push_back(configuration_of(data, k));
    // The schema's name and version go in first. ordered_json writes keys in the order of
    // insertion, so a reader finds them at the top and can check them before going on.
    json doc = {{schema::report.name_key, schema::report.name},
                {schema::version_key, schema::report.version}};
    // A copy, because data is const and the Mesa version has to be filled in for the envelope.
    machine::facts facts = data.machine;
    // The version comes from configuration 1 and is "" if that one could not be queried. Testing
    // for an empty list first keeps index 0 from being read when there are no configurations.
    facts.mesa_version = !data.configurations.empty() && data.configurations[0].mesa.ok
                             ? data.configurations[0].mesa.gl.version
                             : "";
    machine::add_envelope(doc, facts, data.opts.command_line,
                          {{"benchmark", data.bench_path},
                           {"runs_per_configuration", data.rounds()},
                           {"warmup_runs_per_configuration", 1},
                           {"interleaved", true},
                           {"timeout_seconds", number(data.opts.timeout_seconds)}});
    doc["resolution_seconds"] = number(stats::resolution_seconds);
    // The outlier rule's text is put together from the constants in stats, so it changes with them
    // and does not have to be kept in step by hand.
    doc["rules"] = {{"spread_warning_above_relative_stddev", number(stats::spread_limit)},
                    {"outlier", "|t - median| > " + fixed(stats::outlier_limit, 0) + " * max(" +
                                    fixed(stats::mad_to_sigma, 4) + " * MAD, " +
                                    fixed(stats::resolution_seconds, 2) + " s)"},
                    {"outlier_min_runs", stats::outlier_min_runs}};
    doc["images_agree"] = data.images_agree();
    doc["metric"] = {{"name", metric_name(data.opts.metric)},
                     {"figures", metric_figures_text(data.opts.metric)},
                     {"cannot_see", metric_blind_spot_text(data.opts.metric)},
                     {"serial_runs", serial_runs_of(data)}};
    // The next three keys are always present, with null for a part that does not apply. Without a
    // baseline, for example, "baseline" is null and "interleaved_gate" may hold the outcome.
    doc["sequential"] = sequential_of(data);
    doc["interleaved_gate"] = interleaved_gate_of(data);
    doc["baseline"] = baseline_of(data);
    // Moved, since the runs of every configuration can make this large. The array must not be used
    // after this line.
    doc["configurations"] = std::move(configurations);
    // Has to come before the document is turned into text, as it adds to doc itself.
    output::add_progress(doc, data.progress);
    return output::json_text(doc);
  }
};

}  // namespace

std::unique_ptr<const report_exporter> json_exporter() { return std::make_unique<json_export>(); }

}  // namespace report
