// The report as one self-contained HTML page: the facts of the machine and
// the command, the summary, the comparison with a baseline, the chart of
// every run inline, and each configuration's figures, findings and runs.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "output/html_page.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"

namespace report {

namespace {

using output::html_table;
using output::html_text;

// A median needs at least one ratio. With a count of 0 the cell says "undefined" instead of
// printing a number that stands for no run.
std::string speedup_cell(const ratio_figures& f) {
  return f.stats.count == 0 ? "undefined" : fixed(f.stats.median, 2);
}

// Gathers the name and value pairs for the top of the page in display order. Host, Rule and Load
// average are added conditionally, so a reader of the page cannot rely on a fact's position, only
// on its name.
std::vector<std::pair<std::string, std::string>> facts_of(const report_data& data) {
  std::vector<std::pair<std::string, std::string>> facts = {{"Started", data.machine.started}};
  if (const std::string host = machine::host_beside_node(data.machine); !host.empty())
    facts.push_back({"Host", host});
  facts.push_back({"Benchmark", data.bench_path});
  facts.push_back({"Runs", runs_line(data)});
  if (data.gate.active) facts.push_back({"Rule", sequential_line(data)});
  facts.push_back({"CPUs", machine::cpus_text(data.machine)});
  // The loop variable is a non-const reference so that each pair can be moved into facts rather
  // than copied. The list it comes from is spent afterwards.
  for (auto& fact : machine::node_fact_lines(data.machine.node)) facts.push_back(std::move(fact));
  if (data.machine.load.known)
    facts.push_back({"Load average", machine::load_span_text(data.machine.load)});
  facts.push_back({"Mesa", mesa_version(data)});
  facts.push_back({"Environment", machine::environment_text(data.machine)});
  facts.push_back({"Images", data.images_agree()
                                 ? "every run's four slots identical, and identical to the "
                                   "configuration's first run"
                                 : "some images differ (see the configurations below)"});
  return facts;
}

// The two "× 1" columns cannot be recomputed from the medians beside them. With rounds of 2, 3 and
// 4 s against 1, 3 and 2 s, the ratios are 2, 1 and 2, so the cell shows 2.00, while the medians 3
// and 2 would give 1.50.
std::string summary_of(const report_data& data) {
  html_table t;
  t.caption = "Medians; “× 1” is the median of the per-round ratios to configuration 1, "
              "the speed-up the median of the per-run ratios single-thread / multithreaded";
  t.headers = {"#",   "Configuration", "Back end", "Renderer", "Single thread",
               "× 1", "Multithreaded", "× 1",      "Speed-up"};
  // One flag per header: four text columns, then five of figures. Headers, flags and the cells
  // pushed below have to stay nine long and in the same order.
  t.numeric = {false, false, false, false, true, true, true, true, true};
  t.row_headers = 2;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    t.rows.push_back({std::to_string(k + 1), c.label(), c.backend, renderer(c),
                      secs(c.single.stats.median), fixed(c.single_vs_first.stats.median, 2),
                      secs(c.threaded.stats.median), fixed(c.threaded_vs_first.stats.median, 2),
                      speedup_cell(c.speedup)});
  }
  return "<h2>Summary</h2>\n" + output::html_table_markup(t);
}

// A row for a phase time or the speed-up. is_time tells verdict_text which direction is better: a
// ratio below 1 is good for a time and bad for a speed-up, so a wrong flag would turn the verdict
// round.
std::vector<std::string> comparison_row(const std::string& number, const std::string& label,
                                        const char* measure, const measure_comparison& m,
                                        bool is_time) {
  return {number,
          label,
          measure,
          fixed(m.ratio.ratio, 2),
          interval_text(m.ratio),
          verdict_text(m, is_time)};
}

// A figure in ns against what it is compared with: the ratio of the
// geometric means, its interval at the report's boundary, where it stands.
// --metric instructions' row of a comparison table: a count, exact, with no
// interval.
std::vector<std::string> counted_row(const std::string& number, const std::string& label,
                                     const counted_comparison& m) {
  // Six decimals, against two for phases and three for figures in ns, because a count has no noise
  // to hide a small change: 1000005 instructions against 1000000 still shows as 1.000005.
  return {number,
          label,
          "Counted instructions (per steady image)",
          fixed(m.ratio, 6),
          "counted, exact: no interval",
          count_change_text(m.ratio) + " (" + count_text(m.per_image) + " against " +
              count_text(m.other_per_image) + ")"};
}

// A row for a figure in ns, such as the steady-state image, which carries a figure_comparison
// rather than the measure_comparison of the phases. It fills the same six columns as
// comparison_row and counted_row, so the three kinds can be mixed in one table.
std::vector<std::string> figure_row(const std::string& number, const std::string& label,
                                    const char* measure, const figure_comparison& m) {
  return {number,
          label,
          measure,
          fixed(m.ratio.ratio, 3),
          ratio_interval_text(m.ratio),
          figure_verdict_text(m)};
}

// The empty table that baseline_of and interleaved_of both fill. Its six columns are the contract
// for the row builders above and for the "not in the baseline" row: a column added here has to be
// added in those places too.
html_table comparison_table(const std::string& caption) {
  html_table t;
  t.caption = caption;
  t.headers = {"#", "Configuration", "Measure", "Ratio", "95% interval", "Verdict"};
  t.numeric = {false, false, false, true, true, false};
  t.row_headers = 3;
  return t;
}

// What --fail-if-slower decided, at the top of the page, as the text says
// it below its comparison; "" without it.
std::string verdict_of(const report_data& data) {
  // NaN stands for the option not being given. It has to be tested with isnan, since NaN compares
  // unequal even to itself; a limit of 0 is a real limit and goes on.
  if (std::isnan(data.opts.fail_if_slower_percent)) return "";
  // An empty list means that the gate passed. The headline, the detail lines and the failed flag
  // given to html_verdict all derive from this one list, so they cannot contradict each other.
  const std::vector<gate_breach> breaches = gate_breaches(data);
  const std::string gate = "--fail-if-slower " + percent_text(data.opts.fail_if_slower_percent);
  const std::string against =
      data.base ? "against the baseline" : "against configuration 1, run by run";
  std::vector<std::string> details;
  for (const gate_breach& b : breaches) details.push_back(breach_text(data, b));
  if (data.gate.active) details.push_back("Rule: " + sequential_line(data));
  // The + operators bind tighter than ?:, so each branch is a whole headline and not just its
  // ending.
  const std::string headline =
      breaches.empty() ? gate + " " + against + ": passed: no compared figure is slower than that"
                       : gate + " " + against + ": FAILED";
  return "<h2>Verdict</h2>\n" + output::html_verdict(headline, details, !breaches.empty());
}

// Needs data.base to be set, as it is dereferenced at once; text() calls this only in that case.
// For a matched configuration the rows run from the counted instructions through the figures in ns
// to the phases, which are there even when no finer figure could be compared.
std::string baseline_of(const report_data& data) {
  const baseline& base = *data.base;
  html_table t = comparison_table(
      std::string("Figures in ns: ratio now / baseline of the geometric means, with its 95% "
                  "interval (Newey-West, Welch's t") +
      (data.gate.active ? ", group-sequential" : "") +
      "); phases: ratio now / baseline of the medians, with its 95% bootstrap interval");
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    const std::string number = std::to_string(k + 1);
    // A configuration without a counterpart still gets a row, so that its absence is visible. The
    // empty strings fill the remaining columns, and the continue keeps the code below from
    // dereferencing an empty vs_baseline.
    if (!c.vs_baseline) {
      t.rows.push_back({number, c.label(), "not in the baseline", "", "", ""});
      continue;
    }
    if (c.vs_baseline->counted)
      t.rows.push_back(counted_row(number, c.label(), *c.vs_baseline->counted));
    if (c.vs_baseline->on_images) {
      t.rows.push_back(
          figure_row(number, c.label(), "Steady-state image (ns)", c.vs_baseline->steady));
      t.rows.push_back(
          figure_row(number, c.label(), "Multithreaded (ns)", c.vs_baseline->threaded_ns));
    }
    if (c.vs_baseline->on_serial)
      t.rows.push_back(figure_row(number, c.label(), "Serial image", c.vs_baseline->serial));
    // CPU rows need both the data and --metric cpu. The JSON report writes the same comparison
    // whenever on_cpu holds, whatever the metric.
    if (c.vs_baseline->on_cpu && data.opts.metric == metric_id::cpu) {
      t.rows.push_back(
          figure_row(number, c.label(), "CPU time, steady-state image", c.vs_baseline->cpu_image));
      t.rows.push_back(
          figure_row(number, c.label(), "CPU time, multithreaded", c.vs_baseline->cpu_threaded));
    }
    t.rows.push_back(
        comparison_row(number, c.label(), "Single thread", c.vs_baseline->single, true));
    t.rows.push_back(
        comparison_row(number, c.label(), "Multithreaded", c.vs_baseline->threaded, true));
    // The speed-up is a ratio where more is better, hence false for is_time.
    t.rows.push_back(comparison_row(number, c.label(), "Speed-up", c.vs_baseline->speedup, false));
  }
  std::vector<std::string> lines;
  // baseline_only holds configuration numbers counted from 1, so number 3 is read from index 2. A
  // 0 or a number past the end would read outside the vector.
  for (int number : data.baseline_only)
    lines.push_back("Only in the baseline: its configuration " + std::to_string(number) + ", " +
                    base.configurations[static_cast<std::size_t>(number - 1)].label);
  // The path and the start time are put straight into markup here, not handed to a helper as a
  // cell, so they go through html_text first.
  return "<h2>Compared with the baseline</h2>\n<p>Baseline: " + html_text(base.path) +
         ", started " + html_text(base.machine.started) + ".</p>\n" + output::html_table_markup(t) +
         output::html_list(lines);
}

// The figures in ns compared, against the baseline or, without one,
// against configuration 1 run by run: the smallest slowdown each could show
// (its ratio and interval are in the comparison's table above), what
// --metric gates on and cannot see, and, run by run, the gate.
std::string figures_in_ns_of(const report_data& data) {
  // Builds one row per compared figure, then notes below the table. Whether data.base is set
  // decides which comparisons are read: those in vs_baseline, or the *_vs_first ones.
  html_table t;
  t.caption = std::string("The smallest slowdown that each figure's interval could have shown "
                          "as slower, at the noise measured; its ratio and interval are in the "
                          "table of the comparison above");
  t.headers = {"#", "Configuration", "Figure", "Could see"};
  t.numeric = {false, false, false, true};
  t.row_headers = 3;
  // k is the index from 0, and the number shown is k + 1. The lambda appends to t by reference, so
  // the order of the calls below is the order of the rows.
  auto add = [&](std::size_t k, const char* figure, const figure_comparison& m) {
    t.rows.push_back(
        {std::to_string(k + 1), data.configurations[k].label(), figure, could_see_text(m.ratio)});
  };
  const bool cpu = data.opts.metric == metric_id::cpu;
  // --metric instructions: a count, exact, with no interval.
  auto add_count = [&](std::size_t k, const counted_comparison&) {
    t.rows.push_back({std::to_string(k + 1), data.configurations[k].label(),
                      "Counted instructions (per steady image)", counted_could_see_text()});
  };
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    // With a baseline but no match, the inner choice gives nullopt and no row is added. The
    // conditional yields a temporary optional, which the const reference keeps alive for the whole
    // if statement, so *m is valid in the call.
    if (const auto& m = data.base ? (c.vs_baseline ? c.vs_baseline->counted : std::nullopt)
                                  : c.counted_vs_first)
      add_count(k, *m);
    if (data.base) {
      if (!c.vs_baseline) continue;
      if (c.vs_baseline->on_images) {
        add(k, "Steady-state image (ns)", c.vs_baseline->steady);
        add(k, "Multithreaded (ns)", c.vs_baseline->threaded_ns);
      }
      if (c.vs_baseline->on_serial) add(k, "Serial image", c.vs_baseline->serial);
      if (c.vs_baseline->on_cpu && cpu) {
        add(k, "CPU time, steady-state image", c.vs_baseline->cpu_image);
        add(k, "CPU time, multithreaded", c.vs_baseline->cpu_threaded);
      }
      // Ends the baseline case, so that a report with a baseline does not also list the
      // comparisons with configuration 1.
      continue;
    }
    // The loop includes index 0, unlike the one in interleaved_of. Configuration 1 gets a row here
    // only if one of its own optionals is set.
    if (c.steady_vs_first_ns) add(k, "Steady-state image (ns)", *c.steady_vs_first_ns);
    if (c.threaded_vs_first_ns) add(k, "Multithreaded (ns)", *c.threaded_vs_first_ns);
    if (c.serial_vs_first) add(k, "Serial image", *c.serial_vs_first);
    // Testing cpu_image_vs_first stands for both CPU figures: cpu_threaded_vs_first is
    // dereferenced on the strength of it, so code that sets one has to set the other.
    if (c.cpu_image_vs_first && cpu) {
      add(k, "CPU time, steady-state image", *c.cpu_image_vs_first);
      add(k, "CPU time, multithreaded", *c.cpu_threaded_vs_first);
    }
  }
  // Without rows the whole section is dropped, heading and notes included, since the notes explain
  // a table that would not be there.
  if (t.rows.empty()) return "";
  std::vector<std::string> lines = {"--metric " + std::string(metric_name(data.opts.metric)) +
                                    ": " + metric_figures_text(data.opts.metric) + "; " +
                                    metric_blind_spot_text(data.opts.metric)};
  if (!serial_runs_text(data).empty()) lines.push_back(serial_runs_text(data));
  if (!std::isnan(data.opts.fail_if_slower_percent)) {
    // The gate's outcome is listed here only for a comparison run by run. The warnings after this
    // block apply with a baseline as well.
    if (!data.base) {
      const std::string gate = "--fail-if-slower " + percent_text(data.opts.fail_if_slower_percent);
      const std::vector<gate_breach> breaches = gate_breaches(data);
      if (breaches.empty()) lines.push_back(gate + ": no compared figure is slower than that");
      for (const gate_breach& b : breaches)
        lines.push_back(gate + ": failed: " + breach_text(data, b));
    }
    // These warn of a limit tighter than the measurement can resolve, for instance a limit of 1%
    // on a figure whose interval could only have shown a slowdown of 3%.
    for (const compared_figure& f : gate_finer_than_visible(data))
      lines.push_back("Warning: " + gate_finer_than_visible_text(data, f));
  }
  for (std::size_t k = 0; k < data.configurations.size(); ++k)
    if (counted_unlike_other_side(data, k))
      lines.push_back("Warning: " + counted_other_run_text(data, k));
  return std::string("<h2>What the comparison could see</h2>\n") + output::html_table_markup(t) +
         output::html_list(lines);
}

// Without a baseline: each configuration against configuration 1 on the
// figures in ns, round by round; "" where none has them.
std::string interleaved_of(const report_data& data) {
  // Averaging logs treats a ratio and its inverse alike: rounds at 2 and 0.5 average to a ratio of
  // 1, where the plain mean would claim 1.25.
  html_table t =
      comparison_table(std::string("Figures in ns: the mean of the per-round ratios of the logs to "
                                   "configuration 1, with its 95% interval (Newey-West, t") +
                       (data.gate.active ? ", group-sequential" : "") + ")");
  // Starts at index 1, because configuration 1 is the reference and would only be compared with
  // itself.
  for (std::size_t k = 1; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    const std::string number = std::to_string(k + 1);
    // Comes before the test on the steady figure, so a configuration with a count but no figures
    // in ns still gets its counted row.
    if (c.counted_vs_first) t.rows.push_back(counted_row(number, c.label(), *c.counted_vs_first));
    // From here on steady_vs_first_ns vouches for threaded_vs_first_ns, which is dereferenced
    // below without a test of its own. The two have to be set together.
    if (!c.steady_vs_first_ns) continue;
    t.rows.push_back(
        figure_row(number, c.label(), "Steady-state image (ns)", *c.steady_vs_first_ns));
    t.rows.push_back(figure_row(number, c.label(), "Multithreaded (ns)", *c.threaded_vs_first_ns));
    if (c.serial_vs_first)
      t.rows.push_back(figure_row(number, c.label(), "Serial image", *c.serial_vs_first));
    if (c.cpu_image_vs_first && data.opts.metric == metric_id::cpu) {
      t.rows.push_back(
          figure_row(number, c.label(), "CPU time, steady-state image", *c.cpu_image_vs_first));
      t.rows.push_back(
          figure_row(number, c.label(), "CPU time, multithreaded", *c.cpu_threaded_vs_first));
    }
  }
  std::vector<std::string> others;
  for (std::size_t k = 1; k < data.configurations.size(); ++k)
    if (draws_another_workload(data.configurations, k))
      others.push_back(another_workload_text(data, k) + ".");
  // The section stays if either part has content: a report whose other configurations all draw
  // another workload has no table, but still says why nothing was compared.
  if (t.rows.empty() && others.empty()) return "";
  return "<h2>Compared with configuration 1, run by run</h2>\n" +
         (t.rows.empty() ? "" : output::html_table_markup(t)) +
         (others.empty() ? "" : output::html_list(others, "not-compared"));
}

// The figures in ns of a configuration, as the text gives them; "" where
// its runs have none.
std::string steady_state_of(const configuration& c, std::size_t number) {
  if (!c.timed.known) return "";
  // In these timings mean.ratio, mean.low and mean.high are times in ns, the geometric mean and
  // its interval, not quotients, in spite of the field's name.
  const image_timings& t = c.timed;
  // Turns the time of a whole phase into a rate: 1e9 ns make a second, so a phase of 2e9 ns gives
  // half of images_per_phase per second. The time must not be 0.
  auto per_second = [](double ns) {
    return fixed(common::images_per_phase * 1e9 / ns, 1) + " images/s";
  };
  html_table table;
  table.caption = "Configuration " + std::to_string(number) +
                  ": steady state, from the figures in ns: geometric mean over the runs with "
                  "its 95% interval, and the median";
  table.headers = {"Measure", "Geometric mean", "95% interval", "Median", "Runs"};
  table.numeric = {false, true, true, true, true};
  // In the Multithreaded row the interval's ends change places, because a longer time is a lower
  // rate: a phase between 2e9 and 4e9 ns runs from images_per_phase / 4 up to images_per_phase /
  // 2.
  table.rows = {
      {"Single-thread image (each run's median of its images after first use)",
       ms(t.steady.mean.ratio), ms(t.steady.mean.low) + " … " + ms(t.steady.mean.high),
       ms(t.steady.median), std::to_string(t.steady.runs)},
      {"Multithreaded (phase " + ms(t.threaded.mean.ratio) + ")", per_second(t.threaded.mean.ratio),
       per_second(t.threaded.mean.high) + " … " + per_second(t.threaded.mean.low),
       per_second(t.threaded.median), std::to_string(t.threaded.runs)},
      {"First use of a context (each context's first image, apart)", ms(t.first_use.mean.ratio),
       ms(t.first_use.mean.low) + " … " + ms(t.first_use.mean.high), ms(t.first_use.median),
       std::to_string(t.first_use.runs)}};
  return output::html_table_markup(table);
}

// Lists only the slots that differ, separated by commas; a run with no mismatches reads
// "identical". The separator is added before an entry when text already has one, so none trails.
std::string run_images(const run_record& r) {
  if (r.mismatches.empty()) return "identical";
  std::string text;
  for (const slot_mismatch& m : r.mismatches)
    text += (text.empty() ? "" : ", ") + std::string("slot ") + std::to_string(m.slot) + ": " +
            common::plural(m.pixels, "pixel differs", "pixels differ");
  return text;
}

// Run number 0 marks the warm-up. The speed-up is computed only if the multithreaded time is above
// 0 hundredths of a second, which avoids a division by zero: 3.00 s over 1.50 s gives 2.00, and
// 3.00 s over 0.00 s gives "undefined".
std::vector<std::string> run_row(const run_record& r) {
  return {r.number == 0 ? std::string("warm-up") : std::to_string(r.number),
          fixed(r.times.single_seconds(), 2) + " s", fixed(r.times.threaded_seconds(), 2) + " s",
          r.times.threaded_centis > 0
              ? fixed(r.times.single_seconds() / r.times.threaded_seconds(), 2)
              : std::string("undefined"),
          run_images(r)};
}

// The five cells match the headers of the figures table in configuration_of, with the spread as
// one standard deviation either side of the mean.
std::vector<std::string> phase_row(const char* name, const phase_figures& f) {
  return {name, secs(f.stats.median), secs(f.stats.mean) + " ± " + secs(f.stats.stddev),
          secs(f.stats.min) + " … " + secs(f.stats.max), std::to_string(f.stats.count)};
}

// Builds one configuration's section: heading, facts, summary table, figures in ns, findings, then
// its runs. number counts from 1 and goes into the captions too, so each table can be told apart
// by itself.
std::string configuration_of(const configuration& c, std::size_t number) {
  std::string o =
      "<h2>Configuration " + std::to_string(number) + ": " + html_text(c.label()) + "</h2>\n";
  // An unset settings.backend means that none was asked for; c.backend still names the one in
  // effect, and the suffix tells the two cases apart.
  std::vector<std::pair<std::string, std::string>> facts = {
      {"Back end", c.backend + (c.settings.backend ? "" : " (the default)")}};
  if (c.settings.device) facts.push_back({"Device", device_text(c)});
  facts.push_back({"Renderer", renderer(c)});
  facts.push_back({"GL version", c.mesa.ok ? c.mesa.gl.version : "unknown"});
  const std::string replaced = replaced_text(c);
  if (!replaced.empty()) facts.push_back({"Replaced", replaced});
  o += output::html_facts(facts);
  html_table figures;
  figures.caption = "Configuration " + std::to_string(number) + ": figures of the measured runs";
  figures.headers = {"Measure", "Median", "Mean ± σ", "Min … max", "Runs"};
  figures.numeric = {false, true, true, true, true};
  figures.rows = {phase_row("Single thread", c.single), phase_row("Multithreaded", c.threaded)};
  const stats::summary& s = c.speedup.stats;
  // The speed-up does not go through phase_row, which would print it in seconds. Both branches
  // name the vector type because a braced list cannot stand alone as an operand of ?:.
  figures.rows.push_back(
      s.count == 0
          ? std::vector<std::string>{"Speed-up", "undefined", "", "", "0"}
          : std::vector<std::string>{
                "Speed-up", fixed(s.median, 2), fixed(s.mean, 2) + " ± " + fixed(s.stddev, 2),
                fixed(s.min, 2) + " … " + fixed(s.max, 2), std::to_string(s.count)});
  o += output::html_table_markup(figures) + steady_state_of(c, number);
  std::vector<std::string> findings;
  for (const finding& f : c.findings)
    findings.push_back((f.is_warning() ? "Warning: " : "Note: ") + finding_text(f));
  o += output::html_list(findings, "findings");
  html_table runs;
  runs.caption = "Configuration " + std::to_string(number) + ": every run";
  runs.headers = {"Run", "Single thread", "Multithreaded", "Speed-up", "Images"};
  runs.numeric = {false, true, true, true, false};
  // The warm-up leads the table of runs as its own row, while the figures table above is captioned
  // as covering the measured runs.
  runs.rows.push_back(run_row(c.warmup));
  for (const run_record& r : c.runs) runs.rows.push_back(run_row(r));
  return o + output::html_table_markup(runs);
}

// Holds no state: the page depends on the report_data alone, so one exporter can render several
// reports.
class html_export : public report_exporter {
 public:
  std::string text(const report_data& data) const override {
    std::string body = "<h1>offscreen-bench report</h1>\n" + output::html_progress(data.progress) +
                       verdict_of(data) + output::html_facts(facts_of(data));
    if (!data.opts.command_line.empty())
      body += "<h2>Command</h2>\n" + output::html_command(data.opts.command_line);
    body += summary_of(data);
    // This choice is what keeps baseline_of from being called without a baseline. The section
    // after it refers to "the comparison above", so it has to stay below this one.
    body += data.base ? baseline_of(data) : interleaved_of(data);
    body += figures_in_ns_of(data);
    // The chart is the SVG exporter's output for the same data, placed inside the page as markup,
    // so the page needs no second file and both show the same runs.
    body += "<h2>Every run</h2>\n" +
            output::html_figure(svg_exporter()->text(data),
                                "Every run's single-thread and multithreaded times, per "
                                "configuration; the bars are the medians");
    for (std::size_t k = 0; k < data.configurations.size(); ++k)
      body += configuration_of(data.configurations[k], k + 1);
    return output::html_page("offscreen-bench report, " + data.machine.started, body);
  }
};

}  // namespace

std::unique_ptr<const report_exporter> html_exporter() { return std::make_unique<html_export>(); }

}  // namespace report
