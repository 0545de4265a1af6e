// The report as it is printed on the terminal.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "machine/machine.h"
#include "output/cells.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"

namespace report {

namespace {

using machine::cpus_text;
using output::columns;
using output::left_aligned;
using output::right_aligned;
using output::visible_text;

// Checks the warm-up run and the timed runs together, since both are compared with the same
// reference. Both results end in a newline, so the caller adds none.
std::string images_text(const configuration& c) {
  std::size_t bad_slots = 0, bad_runs = 0;
  std::string details;
  // A run with several wrong slots adds each of them to bad_slots but counts once in bad_runs.
  // With a clean warm-up and ten timed runs, of which only run 3 differs, in slots 2 and 5, the
  // counts are 2 and 1, and the text reads "2 slot images in 1 of 11 runs differ".
  auto count = [&](const run_record& r) {
    bad_slots += r.mismatches.size();
    bad_runs += r.mismatches.empty() ? 0 : 1;
    // Run number 0 is the warm-up run, so the details name it in words. Lines are collected in the
    // order in which the runs are counted, warm-up first.
    for (const slot_mismatch& m : r.mismatches)
      details += "    " +
                 (r.number == 0 ? std::string("warm-up run") : "run " + std::to_string(r.number)) +
                 ", slot " + std::to_string(m.slot) + ": " +
                 common::plural(m.pixels, "pixel differs", "pixels differ") + "\n";
  };
  count(c.warmup);
  for (const run_record& r : c.runs) count(r);
  // The warm-up run is held outside c.runs, hence the one added.
  const std::size_t all_runs = c.runs.size() + 1;
  if (bad_slots == 0)
    return "all " + std::to_string(image_slots) + " slots identical in all " +
           std::to_string(all_runs) + " runs (warm-up included)\n";
  // The verb follows the number of slot images, not of runs: one bad slot gives "1 slot image in 1
  // of 11 runs differs". The details come last because each of them is a line of its own.
  return "DIFFERENT: " + common::plural(bad_slots, "slot image", "slot images") + " in " +
         std::to_string(bad_runs) + " of " + std::to_string(all_runs) +
         (bad_slots == 1 ? " runs differs" : " runs differ") +
         " from the reference, slot 0 of the warm-up run\n" + details;
}

// The labels are padded by hand so that the values start in the same column, 26 characters in, as
// they do in ratio_lines and timed_lines. Count characters, not bytes, when changing one: "±", "σ"
// and "…" take several bytes each in UTF-8.
void phase_lines(std::ostringstream& o, const char* title, const phase_figures& f) {
  o << "  " << title << "\n"
    << "    Time (median):        " << secs(f.stats.median) << "\n"
    << "    Time (mean ± σ):      " << secs(f.stats.mean) << " ± " << secs(f.stats.stddev) << "\n"
    << "    Range (min … max):    " << secs(f.stats.min) << " … " << secs(f.stats.max) << "    "
    << common::plural(f.stats.count, "run", "runs") << "\n";
}

// The count printed at the end is of the runs that have a ratio. It can be lower than the number
// of runs, because a run whose multithreaded time was 0.00 s has none.
void ratio_lines(std::ostringstream& o, const ratio_figures& f) {
  o << "  Speed-up (single-thread time / multithreaded time, per run)\n";
  // Without a single defined ratio there is no median, mean or range to print, so one line stands
  // for the whole block.
  if (f.stats.count == 0) {
    o << "    Ratio:                undefined\n";
    return;
  }
  o << "    Ratio (median):       " << fixed(f.stats.median, 2) << "\n"
    << "    Ratio (mean ± σ):     " << fixed(f.stats.mean, 2) << " ± " << fixed(f.stats.stddev, 2)
    << "\n"
    << "    Range (min … max):    " << fixed(f.stats.min, 2) << " … " << fixed(f.stats.max, 2)
    << "    " << common::plural(f.stats.count, "run", "runs") << "\n";
}

// The figures in ns: geometric means over the runs with their 95% intervals.
void timed_lines(std::ostringstream& o, const image_timings& t) {
  // A configuration without figures in ns gets no block at all, not even its title.
  if (!t.known) return;
  const timed_figure& m = t.threaded;
  // Turns the time of a whole phase into a rate. If a phase held 48 images and took 2e9 ns, the
  // result would be 24.0 images/s. A longer time is a lower rate, so the ends of the interval
  // change places below: the high time is printed first, as the low rate.
  auto per_second = [](double ns) { return fixed(common::images_per_phase * 1e9 / ns, 1); };
  o << "  Steady state (figures in ns; geometric mean over the runs, 95% interval)\n"
    << "    Single-thread image:  " << ms(t.steady.mean.ratio) << " (" << ms(t.steady.mean.low)
    << " … " << ms(t.steady.mean.high) << "), median " << ms(t.steady.median)
    << "; each run's median of its 12 images after first use\n"
    << "    Multithreaded:        " << per_second(m.mean.ratio) << " images/s ("
    << per_second(m.mean.high) << " … " << per_second(m.mean.low) << "), phase " << ms(m.mean.ratio)
    << "\n"
    << "    First use:            " << ms(t.first_use.mean.ratio) << " ("
    << ms(t.first_use.mean.low) << " … " << ms(t.first_use.mean.high)
    << "), each context's first image, apart\n";
}

// --metric instructions: the configuration's count, from its counted run.
void counted_line(std::ostringstream& o, const counted_figures& f) {
  // The line appears only for a configuration that has a count; the others print nothing here.
  if (!f.known()) return;
  // The number of images leaves out common::slot_count of those in f.images, so a known count
  // needs more images than that: size() is unsigned, and the difference would wrap round instead
  // of going below zero.
  o << "  Counted instructions: " << count_text(f.per_image)
    << " per steady-state single-thread image (valgrind, LP_NUM_THREADS=0, the mean of "
    << f.images.size() - common::slot_count << " images; counted, exact: no interval)\n";
}

// The width of the tables' configuration column: the longest label, and at
// least 28 columns, with one space after it.
std::size_t label_width(const report_data& data) {
  // Measures the label as visible_text gives it, because the rows print that form and not the raw
  // label. Labels of up to 28 columns give a width of 29, and a longest label of 40 gives 41.
  std::size_t widest = 28;
  for (const configuration& c : data.configurations)
    widest = std::max(widest, columns(visible_text(c.label())));
  return widest + 1;
}

// Configuration 1 has a row too, as the reference of both "× 1" columns. The first of these
// compares the single-thread phase, the second the multithreaded one.
void summary_table(std::ostringstream& o, const report_data& data) {
  o << "\nSummary: medians; \"× 1\" is the median of the per-round ratios "
       "to configuration 1\n";
  const std::size_t width = label_width(data);
  // The widths 4, width, 10, 7, 15, 7 and 10 are repeated in the rows below, and the two lists
  // must change together or the columns drift apart.
  o << "  " << left_aligned("#", 4) << left_aligned("configuration", width)
    << right_aligned("single", 10) << right_aligned("× 1", 7) << right_aligned("multithreaded", 15)
    << right_aligned("× 1", 7) << right_aligned("speed-up", 10) << "\n";
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    // The position is counted from 0 but shown from 1, which is how the other tables and the
    // findings number configurations. A speed-up without any defined run is shown as "undefined"
    // instead of as a median.
    o << "  " << left_aligned(std::to_string(k + 1), 4)
      << left_aligned(visible_text(c.label()), width)
      << right_aligned(secs(c.single.stats.median), 10)
      << right_aligned(fixed(c.single_vs_first.stats.median, 2), 7)
      << right_aligned(secs(c.threaded.stats.median), 15)
      << right_aligned(fixed(c.threaded_vs_first.stats.median, 2), 7)
      << right_aligned(c.speedup.stats.count == 0 ? "undefined" : fixed(c.speedup.stats.median, 2),
                       10)
      << "\n";
  }
}

// Writes one row for a phase or the speed-up. An empty number and label leave their columns blank,
// which marks the row as a continuation of the configuration above it. is_time decides whether the
// verdict says faster and slower or only lower and higher, since a higher speed-up is not a
// slowdown.
void comparison_row(std::ostringstream& o, const report_data& data, const std::string& number,
                    const std::string& label, const char* measure, const measure_comparison& m,
                    bool is_time) {
  o << "  " << left_aligned(number, 4) << left_aligned(visible_text(label), label_width(data))
    << left_aligned(measure, 15) << left_aligned(fixed(m.ratio.ratio, 2), 7)
    << left_aligned(interval_text(m.ratio), 16) << verdict_text(m, is_time) << "\n";
}

// What --fail-if-slower found, if it was given.
// What the comparison gates on, and what that cannot see.
void metric_line(std::ostringstream& o, const report_data& data) {
  // NaN stands for an option that was not given. The line is left out only when there is no gate
  // and the metric is the wall clock; either a gate or another metric is enough to print it.
  if (std::isnan(data.opts.fail_if_slower_percent) && data.opts.metric == metric_id::wall) return;
  o << "  --metric " << metric_name(data.opts.metric) << ": "
    << metric_figures_text(data.opts.metric) << "; " << metric_blind_spot_text(data.opts.metric)
    << "\n";
  // Empty unless the serial runs were paired, so an unpaired report gets no blank line.
  const std::string placed = serial_runs_text(data);
  if (!placed.empty()) o << "  " << placed << "\n";
}

// Reports the outcome of the gate and then its warnings. The warnings do not depend on the
// outcome: they are printed after a pass as well as after a failure.
void gate_lines(std::ostringstream& o, const report_data& data) {
  if (std::isnan(data.opts.fail_if_slower_percent)) return;
  const std::vector<gate_breach> breaches = gate_breaches(data);
  // The line is left open here. Either the text for no breaches or the first breach completes it.
  o << "  --fail-if-slower " << percent_text(data.opts.fail_if_slower_percent) << ": ";
  if (breaches.empty()) o << "no compared figure is slower than that\n";
  // The first breach continues the open line and later ones start their own, indented by four. A
  // breach that has a reason for lacking an interval is a failure too, and the row says that the
  // figure could not be compared.
  for (std::size_t i = 0; i < breaches.size(); ++i)
    o << (i == 0 ? "" : "    ") << "FAILED: the " << figure_word(breaches[i].figure)
      << " of configuration " << breaches[i].config + 1
      << (breaches[i].why == no_interval::none ? "" : ", which cannot be compared") << "\n";
  for (const compared_figure& f : gate_finer_than_visible(data))
    o << "  Warning: " << gate_finer_than_visible_text(data, f) << "\n";
}

// A figure in ns: the ratio of the geometric means, its interval at the
// report's boundary, and where it stands.
void figure_row(std::ostringstream& o, const report_data& data, const std::string& number,
                const std::string& label, const char* measure, const figure_comparison& m) {
  // Three decimals, where the phases have two: a ratio of 1.004 would otherwise read 1.00. The
  // verdict is padded here, unlike in comparison_row, because another column follows it.
  o << "  " << left_aligned(number, 4) << left_aligned(visible_text(label), label_width(data))
    << left_aligned(measure, 15) << left_aligned(fixed(m.ratio.ratio, 3), 7)
    << left_aligned(ratio_interval_text(m.ratio), 16) << left_aligned(figure_verdict_text(m), 16)
    << could_see_text(m.ratio) << "\n";
}

// --metric instructions: a count against the other side's, exactly.
void counted_row(std::ostringstream& o, const report_data& data, const std::string& number,
                 const std::string& label, const counted_comparison& m) {
  // A ratio with six decimals, such as 1.000312, takes eight characters and would not fit the 7
  // columns that the other rows give it. The field is therefore 10 wide, and what follows is
  // running text that does not line up with the table's header.
  o << "  " << left_aligned(number, 4) << left_aligned(visible_text(label), label_width(data))
    << left_aligned("instructions", 15) << left_aligned(fixed(m.ratio, 6), 10)
    << count_change_text(m.ratio) << " (" << count_text(m.per_image) << " against "
    << count_text(m.other_per_image) << " a steady image); counted, exact: no interval; "
    << "could see " << counted_could_see_text() << "\n";
}

// The counted runs that ran unlike the side they are compared with.
void counted_warnings(std::ostringstream& o, const report_data& data) {
  // Prints nothing in a report without a baseline, because counted_unlike_other_side is false
  // there.
  for (std::size_t k = 0; k < data.configurations.size(); ++k)
    if (counted_unlike_other_side(data, k))
      o << "  Warning: " << visible_text(counted_other_run_text(data, k)) << "\n";
}

void comparison_table(std::ostringstream& o, const report_data& data) {
  // Needs data.base to be set; text() calls this table only then.
  const baseline& base = *data.base;
  o << "\nCompared with the baseline " << visible_text(base.path) << " (started "
    << visible_text(base.machine.started) << ")\n"
    << "  figures in ns: ratio now / baseline of the geometric means, its 95% interval\n"
    << "  (Newey-West, Welch's t" << (data.gate.active ? ", group-sequential" : "")
    << "); phases: of the medians, 95% bootstrap interval\n"
    << "  " << left_aligned("#", 4) << left_aligned("configuration", label_width(data))
    << left_aligned("measure", 15) << left_aligned("ratio", 7) << left_aligned("95% interval", 16)
    << left_aligned("verdict", 16) << "could see\n";
  // A configuration's rows form a group in which only the first carries the number and label. That
  // is the steady image if there is one, otherwise the count, otherwise the single-thread phase.
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    const std::string number = std::to_string(k + 1);
    // Without a counterpart there is nothing to compare, so the row ends in a remark and the loop
    // moves on before vs_baseline is dereferenced.
    if (!c.vs_baseline) {
      o << "  " << left_aligned(number, 4)
        << left_aligned(visible_text(c.label()), label_width(data)) << "not in the baseline\n";
      continue;
    }
    if (c.vs_baseline->on_images) {
      figure_row(o, data, number, c.label(), "steady image", c.vs_baseline->steady);
      figure_row(o, data, "", "", "multithr. (ns)", c.vs_baseline->threaded_ns);
    }
    if (c.vs_baseline->on_serial)
      figure_row(o, data, "", "", "serial image", c.vs_baseline->serial);
    // Measured CPU time is not enough for these rows: they also need --metric cpu. The serial row
    // above depends on its data alone.
    if (c.vs_baseline->on_cpu && data.opts.metric == metric_id::cpu) {
      figure_row(o, data, "", "", "CPU image", c.vs_baseline->cpu_image);
      figure_row(o, data, "", "", "CPU multithr.", c.vs_baseline->cpu_threaded);
    }
    // The count opens the group when the baseline has no figures in ns, and then it takes over the
    // number and label.
    if (c.vs_baseline->counted)
      counted_row(o, data, c.vs_baseline->on_images ? "" : number,
                  c.vs_baseline->on_images ? "" : c.label(), *c.vs_baseline->counted);
    // The phases close the group and are printed for every matched configuration. Their first row
    // is named only if neither the steady image nor the count has been named above.
    comparison_row(o, data, c.vs_baseline->on_images || c.vs_baseline->counted ? "" : number,
                   c.vs_baseline->on_images || c.vs_baseline->counted ? "" : c.label(),
                   "single thread", c.vs_baseline->single, true);
    comparison_row(o, data, "", "", "multithreaded", c.vs_baseline->threaded, true);
    comparison_row(o, data, "", "", "speed-up", c.vs_baseline->speedup, false);
  }
  // These numbers count from 1, as they are printed, so the index is one less. A number of 0 would
  // wrap to a huge index.
  for (int number : data.baseline_only)
    o << "  only in the baseline: its configuration " << number << ", "
      << visible_text(base.configurations[static_cast<std::size_t>(number - 1)].label) << "\n";
  counted_warnings(o, data);
  metric_line(o, data);
  gate_lines(o, data);
}

// Without a baseline: each configuration against configuration 1 on the
// figures in ns, round by round, and the gate on them.
void interleaved_table(std::ostringstream& o, const report_data& data) {
  const run_by_run_contents has = run_by_run_of(data);
  const bool any = has.compared;
  // Nothing compared and nothing to explain means no heading either. If configurations only draw
  // another workload, the heading is still printed, followed by the reasons.
  if (!any && !has.other_workload) return;
  o << "\nCompared with configuration 1, run by run (figures in ns)\n";
  if (any) {
    o << "  mean of the per-round ratios of the logs, its 95% interval (Newey-West, t"
      << (data.gate.active ? ", group-sequential" : "") << ")\n"
      << "  " << left_aligned("#", 4) << left_aligned("configuration", label_width(data))
      << left_aligned("measure", 15) << left_aligned("ratio", 7) << left_aligned("95% interval", 16)
      << left_aligned("verdict", 16) << "could see\n";
    // Starts at the second configuration, because configuration 1 is what the others are compared
    // with.
    for (std::size_t k = 1; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      // This one test also covers the multithreaded figure below, which is dereferenced without
      // its own: the two must be set together. The same holds for the pair of CPU figures.
      if (!c.steady_vs_first_ns) continue;
      figure_row(o, data, std::to_string(k + 1), c.label(), "steady image", *c.steady_vs_first_ns);
      figure_row(o, data, "", "", "multithr. (ns)", *c.threaded_vs_first_ns);
      if (c.serial_vs_first) figure_row(o, data, "", "", "serial image", *c.serial_vs_first);
      if (c.cpu_image_vs_first && data.opts.metric == metric_id::cpu) {
        figure_row(o, data, "", "", "CPU image", *c.cpu_image_vs_first);
        figure_row(o, data, "", "", "CPU multithr.", *c.cpu_threaded_vs_first);
      }
      if (c.counted_vs_first) counted_row(o, data, "", "", *c.counted_vs_first);
    }
    counted_warnings(o, data);
    metric_line(o, data);
  }
  // Outside the block above, so that a configuration left out of the comparison is explained even
  // when no other was compared.
  for (std::size_t k = 1; k < data.configurations.size(); ++k)
    if (draws_another_workload(data.configurations, k))
      o << "  " << visible_text(another_workload_text(data, k)) << "\n";
  // The gate is reported only if at least one configuration was compared; otherwise "no compared
  // figure is slower" would sound like a pass.
  if (any) gate_lines(o, data);
}

// A configuration's figures, images and findings.
void configuration_lines(std::ostringstream& o, const report_data& data, const configuration& c,
                         std::size_t number) {
  // The number comes from the caller and counts from 1. The bracket gives the values that the
  // configuration's own environment settings replaced, and is left out when it has none.
  o << "\nConfiguration " << number << ": " << visible_text(c.label())
    << (c.settings.environment.empty() ? "" : " (" + visible_text(replaced_text(c)) + ")") << "\n"
    << "  Back end:             " << visible_text(c.backend)
    << (c.settings.backend ? "" : " (the default)") << "\n";
  if (c.settings.device) o << "  Device:               " << visible_text(device_text(c)) << "\n";
  o << "  Renderer:             " << visible_text(renderer(c)) << "\n";
  // The head of the report already gives the version of configuration 1, so only a configuration
  // that differs from it gets this line. With two configurations on the same version, neither
  // prints it.
  if (c.mesa.ok && c.mesa.gl.version != mesa_version(data))
    o << "  GL version:           " << visible_text(c.mesa.gl.version) << "\n";
  o << "  Warm-up run:          " << fixed(c.warmup.times.single_seconds(), 2)
    << " s single-thread, " << fixed(c.warmup.times.threaded_seconds(), 2)
    << " s multithreaded (not in the figures)\n";
  phase_lines(o, "Single thread", c.single);
  phase_lines(o, "Multithreaded", c.threaded);
  ratio_lines(o, c.speedup);
  timed_lines(o, c.timed);
  counted_line(o, c.counted);
  // No newline is written here because images_text brings its own, after the details if there are
  // any.
  o << "  Images:               " << images_text(c);
  for (const finding& f : c.findings)
    o << (f.is_warning() ? "  Warning: " : "  Note: ") << visible_text(finding_text(f)) << "\n";
}

// Holds no state: one exporter can turn any number of reports into text, and each call builds its
// own stream.
class text_export : public report_exporter {
 public:
  // Goes from the general to the particular and back: the setting of the runs, each configuration
  // alone, then the comparisons. The whole text is built in memory and returned, so nothing
  // reaches the terminal from here.
  std::string text(const report_data& data) const override {
    std::ostringstream o;
    // Comes before everything else, so that a reader knows at once that the figures are not those
    // of a finished benchmark.
    if (data.progress.now != output::progress::state::finished)
      o << output::progress_text(data.progress) << "\n\n";
    o << "Benchmark:   " << visible_text(data.bench_path) << "\n"
      << "Runs:        " << runs_line(data) << "\n"
      << "CPUs:        " << cpus_text(data.machine) << "\n"
      << "Node:        " << visible_text(machine::node_text(data.machine.node)) << "\n"
      << "Mesa:        " << visible_text(mesa_version(data)) << "\n"
      << "Environment: " << visible_text(machine::environment_text(data.machine)) << "\n";
    if (data.gate.active) o << "Rule:        " << sequential_line(data) << "\n";
    for (std::size_t k = 0; k < data.configurations.size(); ++k)
      configuration_lines(o, data, data.configurations[k], k + 1);
    // With one configuration the summary would only repeat the lines above it.
    if (data.configurations.size() > 1) summary_table(o, data);
    // The two tables exclude each other: once there is a baseline, configurations are not also
    // compared with configuration 1 in ns, and each table reports the gate itself.
    if (data.base)
      comparison_table(o, data);
    else
      interleaved_table(o, data);
    o << machine::load_at_end_lines(data.machine);
    return o.str();
  }
};

}  // namespace

// The caller owns the exporter. It is handed out as const through the base class, which is enough
// because text() is const.
std::unique_ptr<const report_exporter> text_exporter() { return std::make_unique<text_export>(); }

}  // namespace report
