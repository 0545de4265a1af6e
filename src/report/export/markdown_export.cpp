// The report as Markdown tables.
#include <cmath>
#include <sstream>
#include <utility>

#include "machine/machine.h"
#include "output/cells.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"

namespace report {

namespace {

using machine::load_span_text;
using output::markdown_cell;

// Serves the warm-up and the measured runs alike, so both fill the same five columns; number 0
// marks the warm-up. The images cell says "identical" when the mismatch list is empty, otherwise
// it names each differing slot.
std::string run_row(const run_record& r) {
  std::string images;
  if (r.mismatches.empty()) {
    images = "identical";
  } else {
    // The separator depends on what has been collected so far: the first entry gets none, each
    // later one a leading ", ". This is why images must still be empty when the loop starts.
    for (const slot_mismatch& m : r.mismatches)
      images += (images.empty() ? "" : ", ") + std::string("slot ") + std::to_string(m.slot) +
                ": " + common::plural(m.pixels, "pixel", "pixels") + " differ";
  }
  // The speed-up is single-thread time over multithreaded time, so 3.00 s against 1.50 s gives
  // 2.00. The check on threaded_centis keeps a multithreaded time of zero out of the division and
  // puts "undefined" in the cell instead.
  return "| " + (r.number == 0 ? std::string("warm-up") : std::to_string(r.number)) + " | " +
         fixed(r.times.single_seconds(), 2) + " s | " + fixed(r.times.threaded_seconds(), 2) +
         " s | " +
         (r.times.threaded_centis > 0
              ? fixed(r.times.single_seconds() / r.times.threaded_seconds(), 2)
              : std::string("undefined")) +
         " | " + images + " |\n";
}

// The five cells must stay in step with the header in configuration_section: name, median, mean ±
// deviation, min … max, count. ratio_row fills a line of that same table.
std::string phase_row(const char* name, const phase_figures& f) {
  return std::string("| ") + name + " | " + secs(f.stats.median) + " | " + secs(f.stats.mean) +
         " ± " + secs(f.stats.stddev) + " | " + secs(f.stats.min) + " … " + secs(f.stats.max) +
         " | " + std::to_string(f.stats.count) + " |\n";
}

std::string ratio_row(const ratio_figures& f) {
  // With no ratio counted there is no median or spread to show, so the row says "undefined",
  // leaves two cells blank and still has five cells.
  if (f.stats.count == 0) return "| Speed-up | undefined | | | 0 |\n";
  return "| Speed-up | " + fixed(f.stats.median, 2) + " | " + fixed(f.stats.mean, 2) + " ± " +
         fixed(f.stats.stddev, 2) + " | " + fixed(f.stats.min, 2) + " … " + fixed(f.stats.max, 2) +
         " | " + std::to_string(f.stats.count) + " |\n";
}

// The row starts without its leading pipe and first cells: the caller writes those before it,
// either the configuration's number and label or two blank cells.
std::string comparison_row(const char* measure, const measure_comparison& m, bool is_time) {
  return std::string(measure) + " | " + fixed(m.ratio.ratio, 2) + " | " + interval_text(m.ratio) +
         " | " + verdict_text(m, is_time) + " |\n";
}

// What --fail-if-slower found, if it was given.
void gate_lines(std::ostringstream& o, const report_data& data) {
  // NaN stands for an option that was not given. It compares unequal even to itself, so the test
  // has to be std::isnan and not ==.
  if (std::isnan(data.opts.fail_if_slower_percent)) return;
  const std::vector<gate_breach> breaches = gate_breaches(data);
  o << "\n`--fail-if-slower " << percent_text(data.opts.fail_if_slower_percent)
    << "`: " << (breaches.empty() ? "no compared figure is slower than that." : "**failed**:")
    << "\n";
  // Each bullet opens with a newline, which leaves a blank line between it and the text before it.
  // The loop below prints its warnings whether or not there was a breach.
  for (const gate_breach& b : breaches) o << "\n- " << markdown_cell(breach_text(data, b)) << "\n";
  for (const compared_figure& f : gate_finer_than_visible(data))
    o << "\n- Warning: " << markdown_cell(gate_finer_than_visible_text(data, f)) << "\n";
}

// The counted runs that ran unlike the side they are compared with.
void counted_warnings(std::ostringstream& o, const report_data& data) {
  // Starts at the first configuration, because against a baseline that one has another side too.
  // Both comparison sections call this after their table, and the newline before each bullet ends
  // that table.
  for (std::size_t k = 0; k < data.configurations.size(); ++k)
    if (counted_unlike_other_side(data, k))
      o << "\n- Warning: " << markdown_cell(counted_other_run_text(data, k)) << ".\n";
}

// What the comparison gates on, and what that cannot see.
void metric_paragraph(std::ostringstream& o, const report_data& data) {
  // The paragraph is left out only when no gate was given and the metric is wall. With --metric
  // cpu and no gate, or with a gate on wall, it is written.
  if (std::isnan(data.opts.fail_if_slower_percent) && data.opts.metric == metric_id::wall) return;
  o << "\n`--metric " << metric_name(data.opts.metric)
    << "`: " << markdown_cell(metric_figures_text(data.opts.metric)) << "; "
    << markdown_cell(metric_blind_spot_text(data.opts.metric)) << ".\n";
  std::string placed = serial_runs_text(data);
  // The check must come before the assignment to placed[0], since an empty string has no first
  // character to overwrite. The replacement also relies on the text beginning with a lower-case
  // "the".
  if (!placed.empty()) {
    placed[0] = 'T';  // "the serial runs ..." as a sentence
    o << "\n" << markdown_cell(placed) << ".\n";
  }
}

// Without a baseline: each configuration against configuration 1, run by run.
void interleaved_section(std::ostringstream& o, const report_data& data) {
  const run_by_run_contents has = run_by_run_of(data);
  const bool any = has.compared;
  // A configuration that draws another workload is enough to keep the section. In that case there
  // is a heading and the bullets at the end, but no table.
  if (!any && !has.other_workload) return;
  o << "\n## Compared with configuration 1, run by run\n";
  if (any) {
    o << "\nFigures in ns: the mean of the per-round ratios of the logs, with its 95% interval "
         "(Newey-West, t).\n\n"
      << "| # | Configuration | Measure | Ratio | 95% interval | Could see |\n"
         "|---|---|---|---|---|---|\n";
    // Index 0 is configuration 1, the reference itself, so the rows begin with the second
    // configuration.
    for (std::size_t k = 1; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      // This one check also covers threaded_vs_first_ns, which is dereferenced below without a
      // test of its own: the two must be set together.
      if (!c.steady_vs_first_ns) continue;
      o << "| " << k + 1 << " | " << markdown_cell(c.label()) << " | Steady-state image | "
        << fixed(c.steady_vs_first_ns->ratio.ratio, 3) << " | "
        << ratio_interval_text(c.steady_vs_first_ns->ratio) << " | "
        << could_see_text(c.steady_vs_first_ns->ratio) << " |\n"
        << "| | | Multithreaded (ns) | " << fixed(c.threaded_vs_first_ns->ratio.ratio, 3) << " | "
        << ratio_interval_text(c.threaded_vs_first_ns->ratio) << " | "
        << could_see_text(c.threaded_vs_first_ns->ratio) << " |\n";
      // Six decimals here against three for the times: a count ratio of 1.000050 would read as
      // 1.000 in the other rows. The first two cells stay blank, as the row belongs to the
      // configuration named above.
      if (c.counted_vs_first)
        o << "| | | Counted instructions (per steady image) | "
          << fixed(c.counted_vs_first->ratio, 6) << " | counted, exact: no interval | "
          << counted_could_see_text() << " |\n";
      if (c.serial_vs_first)
        o << "| | | Serial image (LP_NUM_THREADS=0, fastest) | "
          << fixed(c.serial_vs_first->ratio.ratio, 3) << " | "
          << ratio_interval_text(c.serial_vs_first->ratio) << " | "
          << could_see_text(c.serial_vs_first->ratio) << " |\n";
      // Testing cpu_image_vs_first vouches for cpu_threaded_vs_first as well. The pairs hold
      // pointers into c, so no comparison is copied.
      if (c.cpu_image_vs_first && data.opts.metric == metric_id::cpu)
        for (const auto& [name, m] :
             {std::pair("CPU time, steady-state image", &*c.cpu_image_vs_first),
              std::pair("CPU time, multithreaded", &*c.cpu_threaded_vs_first)})
          o << "| | | " << name << " | " << fixed(m->ratio.ratio, 3) << " | "
            << ratio_interval_text(m->ratio) << " | " << could_see_text(m->ratio) << " |\n";
    }
    counted_warnings(o, data);
    metric_paragraph(o, data);
  }
  // Stands outside the table's condition, so that these bullets appear even when nothing could be
  // compared run by run. The gate's result below needs compared figures and is tied to the table.
  for (std::size_t k = 1; k < data.configurations.size(); ++k)
    if (draws_another_workload(data.configurations, k))
      o << "\n- " << markdown_cell(another_workload_text(data, k)) << ".\n";
  if (any) gate_lines(o, data);
}

// Dereferences data.base without a check; text() calls it only when there is a baseline.
void comparison(std::ostringstream& o, const report_data& data) {
  o << "\n## Compared with the baseline\n\n"
    << "Baseline: " << markdown_cell(data.base->path) << ", started "
    << markdown_cell(data.base->machine.started)
    << ". Figures in ns: ratio now / baseline of the geometric means, with its 95% interval "
       "(Newey-West, Welch's t); phases: of the medians, with its 95% bootstrap interval.\n\n"
    << "| # | Configuration | Measure | Ratio | 95% interval | Verdict |\n"
    << "|---|---|---|---|---|---|\n";
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    // Holds the opening cells of the next row. The first row written for a configuration uses its
    // number and label, after which lead is set to blank cells, so whichever measure happens to
    // come first carries the name.
    std::string lead = "| " + std::to_string(k + 1) + " | " + markdown_cell(c.label()) + " | ";
    // The lead's two cells and these four make up the six columns of the header.
    if (!c.vs_baseline) {
      o << lead << "not in the baseline | | | |\n";
      continue;
    }
    // Collects the figures that both sides have, in the order of their rows. The entries point
    // into c.vs_baseline, which outlives the list.
    std::vector<std::pair<const char*, const figure_comparison*>> figures;
    // This assigns the whole list, whereas the blocks below append to it, so it has to stay ahead
    // of them.
    if (c.vs_baseline->on_images)
      figures = {{"Steady-state image (ns)", &c.vs_baseline->steady},
                 {"Multithreaded (ns)", &c.vs_baseline->threaded_ns}};
    if (c.vs_baseline->on_serial)
      figures.push_back({"Serial image (LP_NUM_THREADS=0, fastest)", &c.vs_baseline->serial});
    if (c.vs_baseline->on_cpu && data.opts.metric == metric_id::cpu) {
      figures.push_back({"CPU time, steady-state image", &c.vs_baseline->cpu_image});
      figures.push_back({"CPU time, multithreaded", &c.vs_baseline->cpu_threaded});
    }
    // The counted row comes before the figures in ns. When it is present it takes the label, and
    // the steady-state row follows with blank cells.
    if (const auto& m = c.vs_baseline->counted) {
      o << lead << "Counted instructions (per steady image) | " << fixed(m->ratio, 6)
        << " | counted, exact: no interval | " << count_change_text(m->ratio) << " ("
        << count_text(m->per_image) << " against " << count_text(m->other_per_image)
        << "), could see " << counted_could_see_text() << " |\n";
      lead = "| | | ";
    }
    {
      for (const auto& [name, m] : figures) {
        o << lead << name << " | " << fixed(m->ratio.ratio, 3) << " | "
          << ratio_interval_text(m->ratio) << " | " << figure_verdict_text(*m) << ", could see "
          << could_see_text(m->ratio) << " |\n";
        lead = "| | | ";
      }
    }
    // These three rows are written for every configuration found in the baseline. Lead still holds
    // the label if no counted or ns row came before. The last argument is false for the speed-up
    // because it is not a time: a ratio of 1.10 means longer for a time but a larger gain here.
    o << lead << comparison_row("Single thread", c.vs_baseline->single, true) << "| | | "
      << comparison_row("Multithreaded", c.vs_baseline->threaded, true) << "| | | "
      << comparison_row("Speed-up", c.vs_baseline->speedup, false);
  }
  if (!data.baseline_only.empty()) {
    o << "\nOnly in the baseline:";
    // The numbers count from 1 in the baseline's own list, hence the subtraction; a 0 would wrap
    // to a huge index. Comparing with front() picks the separator, which works as long as the
    // numbers are distinct.
    for (int number : data.baseline_only)
      o << (number == data.baseline_only.front() ? " " : ", ") << "configuration " << number << " ("
        << markdown_cell(data.base->configurations[static_cast<std::size_t>(number - 1)].label)
        << ")";
    o << ".\n";
  }
  counted_warnings(o, data);
  metric_paragraph(o, data);
  gate_lines(o, data);
}

// The list at the top: when, what, on which machine.
void heading(std::ostringstream& o, const report_data& data) {
  // The rule line depends on data.gate, which is separate from the --fail-if-slower limit that
  // gate_lines reads. When images differ, "see below" leads to the Images column that run_row
  // fills.
  o << "# offscreen-bench report\n\n"
    << "- Started: " << markdown_cell(data.machine.started) << "\n"
    << "- Benchmark: " << markdown_cell(data.bench_path) << "\n"
    << "- Runs: " << runs_line(data) << "\n"
    << (data.gate.active ? "- Rule: " + sequential_line(data) + "\n" : std::string())
    << "- CPUs: " << data.machine.cpu_count << "\n"
    << "- Node: " << markdown_cell(machine::node_text(data.machine.node)) << "\n";
  if (data.machine.load.known) o << "- Load average: " << load_span_text(data.machine.load) << "\n";
  o << "- Mesa: " << markdown_cell(mesa_version(data)) << "\n"
    << "- Environment: " << markdown_cell(machine::environment_text(data.machine)) << "\n"
    << "- Images: "
    << (data.images_agree() ? "every run's four slots identical, and identical "
                              "to the configuration's first run"
                            : "**some images differ** (see below)")
    << "\n";
}

void summary(std::ostringstream& o, const report_data& data) {
  o << "\n## Summary\n\n"
    << "Medians; \"× 1\" is the median of the per-round ratios to configuration "
       "1, and the speed-up the median of the per-run ratios single-thread / "
       "multithreaded.\n\n"
    << "| # | Configuration | Back end | Renderer | Single thread | × 1 | Multithreaded "
       "| × 1 | Speed-up |\n"
    << "|---|---|---|---|---|---|---|---|---|\n";
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const configuration& c = data.configurations[k];
    // The × 1 columns are not quotients of the medians beside them. Times of 1, 2, 9 against 1, 4,
    // 3 have medians 2 and 3, a quotient of 0.67, yet the per-round ratios 1, 0.5 and 3 have the
    // median 1.00.
    o << "| " << k + 1 << " | " << markdown_cell(c.label()) << " | " << markdown_cell(c.backend)
      << " | " << markdown_cell(renderer(c)) << " | " << secs(c.single.stats.median) << " | "
      << fixed(c.single_vs_first.stats.median, 2) << " | " << secs(c.threaded.stats.median) << " | "
      << fixed(c.threaded_vs_first.stats.median, 2) << " | "
      << (c.speedup.stats.count == 0 ? "undefined" : fixed(c.speedup.stats.median, 2)) << " |\n";
  }
}

// A configuration's figures, findings and runs.
void configuration_section(std::ostringstream& o, const configuration& c, std::size_t number) {
  o << "\n## Configuration " << number << ": " << markdown_cell(c.label()) << "\n\n";
  if (c.settings.device) o << "- Device: " << markdown_cell(device_text(c)) << "\n\n";
  o << "| | Median | Mean ± σ | Min … max | Runs |\n"
    << "|---|---|---|---|---|\n"
    << phase_row("Single thread", c.single) << phase_row("Multithreaded", c.threaded)
    << ratio_row(c.speedup) << "\n";
  if (c.timed.known) {
    const image_timings& t = c.timed;
    // Turns the duration of a whole multithreaded phase in ns into a rate: a phase of 2e9 ns
    // yields half of images_per_phase per second.
    auto per_second = [](double ns) { return fixed(common::images_per_phase * 1e9 / ns, 1); };
    // The member called ratio holds the geometric mean in ns here. The images/s row swaps the
    // interval's ends, because the longest time gives the lowest rate; without the swap the
    // interval would run from high to low.
    o << "Steady state, from the figures in ns: geometric mean over the runs with its 95% "
         "interval, and the median.\n\n"
      << "| | Geometric mean | 95% interval | Median | Runs |\n"
      << "|---|---|---|---|---|\n"
      << "| Single-thread image (after first use) | " << ms(t.steady.mean.ratio) << " | "
      << ms(t.steady.mean.low) << " … " << ms(t.steady.mean.high) << " | " << ms(t.steady.median)
      << " | " << t.steady.runs << " |\n"
      << "| Multithreaded, images/s | " << per_second(t.threaded.mean.ratio) << " | "
      << per_second(t.threaded.mean.high) << " … " << per_second(t.threaded.mean.low) << " | "
      << per_second(t.threaded.median) << " | " << t.threaded.runs << " |\n"
      << "| First use of a context | " << ms(t.first_use.mean.ratio) << " | "
      << ms(t.first_use.mean.low) << " … " << ms(t.first_use.mean.high) << " | "
      << ms(t.first_use.median) << " | " << t.first_use.runs << " |\n\n";
  }
  for (const finding& f : c.findings)
    o << (f.is_warning() ? "- Warning: " : "- Note: ") << markdown_cell(finding_text(f)) << "\n";
  // The blank line separates the bullets from the table that follows, and is needed only if there
  // were bullets.
  if (!c.findings.empty()) o << "\n";
  o << "| Run | Single thread | Multithreaded | Speed-up | Images |\n"
    << "|---|---|---|---|---|\n"
    << run_row(c.warmup);
  for (const run_record& r : c.runs) o << run_row(r);
}

// Builds the whole document in one pass: heading, summary, one of the two comparison sections, the
// chart link, then a section per configuration. The helpers share nothing but the stream and the
// report data.
class markdown_export : public report_exporter {
 public:
  explicit markdown_export(std::string svg_link) : svg_link_(std::move(svg_link)) {}

  std::string text(const report_data& data) const override {
    std::ostringstream o;
    heading(o, data);
    // A report on an unfinished benchmark says so in bold ahead of its figures.
    if (data.progress.now != output::progress::state::finished)
      o << "**" << markdown_cell(output::progress_text(data.progress)) << "**\n\n";
    summary(o, data);
    // The two sections exclude each other: with a baseline, the run-by-run table against
    // configuration 1 is not written.
    if (data.base)
      comparison(o, data);
    else
      interleaved_section(o, data);
    // An empty link leaves the chart section out. The link is written as it stands, without
    // markdown_cell, so it must already suit the parentheses of a Markdown image.
    if (!svg_link_.empty())
      o << "\n## Every run\n\n![Every run's single-thread and multithreaded times, per "
           "configuration]("
        << svg_link_ << ")\n";
    for (std::size_t k = 0; k < data.configurations.size(); ++k)
      configuration_section(o, data.configurations[k], k + 1);
    return o.str();
  }

 private:
  std::string svg_link_;
};

}  // namespace

// The class is local to this file, so callers obtain it here and own the result through the base
// interface. The exporter keeps its own copy of the link.
std::unique_ptr<const report_exporter> markdown_exporter(const std::string& svg_link) {
  return std::make_unique<markdown_export>(svg_link);
}

}  // namespace report
