#include "report/results.h"

#include <cmath>
#include <cstdio>

namespace report {

namespace {

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
  return text;
}

phase_figures phase(const std::vector<double>& times,
                    const std::vector<run_record>& runs) {
  phase_figures f;
  f.stats = summarise(times);
  f.spread = relative_spread(f.stats);
  for (std::size_t i : outliers(times)) f.outlier_runs.push_back(runs[i].number);
  return f;
}

ratio_figures ratio(const std::vector<double>& numerator,
                    const std::vector<double>& denominator,
                    const std::vector<run_record>& runs) {
  ratio_figures f;
  f.set = ratios(numerator, denominator);
  f.stats = summarise(f.set.ratios);
  std::vector<bool> defined(runs.size(), false);
  for (std::size_t i : f.set.indexes) defined[i] = true;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (!defined[i]) f.undefined_runs.push_back(runs[i].number);
  return f;
}

void check_phase(configuration& c, const phase_figures& f, const char* name) {
  if (!std::isnan(f.spread) && f.spread > spread_limit)
    c.warnings.push_back(std::string("the ") + name +
                         " times vary widely: standard deviation " +
                         percent(f.spread) + " of the mean (limit " +
                         percent(spread_limit) +
                         "); the machine may be busy, or more runs may help");
  for (int run : f.outlier_runs) {
    const double t =
        name[0] == 's' ? c.runs[run - 1].times.single_seconds()
                       : c.runs[run - 1].times.threaded_seconds();
    c.warnings.push_back("run " + std::to_string(run) + " is an outlier in the " +
                         name + " phase: " + seconds(t) + " against a median of " +
                         seconds(f.stats.median));
  }
  // The slack keeps a median of exactly ten ticks out.
  if (f.stats.count > 0 && f.stats.median < coarse_below_seconds - 1e-9)
    c.notes.push_back(std::string("the ") + name + " median of " +
                      seconds(f.stats.median) +
                      " is within ten ticks of the benchmark's 10 ms "
                      "resolution: small differences mean little");
}

}  // namespace

bool report_data::images_agree() const {
  for (const configuration& c : configs) {
    if (!c.warmup.mismatches.empty()) return false;
    for (const run_record& r : c.runs)
      if (!r.mismatches.empty()) return false;
  }
  return true;
}

std::string run_name(const report_data& data, std::size_t config, int number) {
  std::string name = number == 0 ? "warm-up run"
                                 : "run " + std::to_string(number) + " of " +
                                       std::to_string(data.runs);
  if (data.configs.size() > 1)
    name += " of configuration " + std::to_string(config + 1) + " (" +
            data.configs[config].label + ")";
  return name;
}

void analyse(report_data& data) {
  std::vector<double> first_single, first_threaded;
  for (std::size_t k = 0; k < data.configs.size(); ++k) {
    configuration& c = data.configs[k];
    c.warnings.clear();
    c.notes.clear();
    std::vector<double> single, threaded;
    for (const run_record& r : c.runs) {
      single.push_back(r.times.single_seconds());
      threaded.push_back(r.times.threaded_seconds());
    }
    if (k == 0) {
      first_single = single;
      first_threaded = threaded;
    }
    c.single = phase(single, c.runs);
    c.threaded = phase(threaded, c.runs);
    c.speedup = ratio(single, threaded, c.runs);
    c.single_vs_first = ratio(single, first_single, c.runs);
    c.threaded_vs_first = ratio(threaded, first_threaded, c.runs);

    check_phase(c, c.single, "single-thread");
    check_phase(c, c.threaded, "multithreaded");
    const std::size_t undefined = c.speedup.undefined_runs.size();
    if (undefined > 0 && undefined == c.runs.size())
      c.notes.push_back(
          "the speed-up is undefined: every multithreaded time was 0.00 s, "
          "below the 10 ms resolution");
    else if (undefined > 0)
      c.notes.push_back("the speed-up leaves out " + std::to_string(undefined) +
                        " of " + std::to_string(c.runs.size()) +
                        " runs whose multithreaded time was 0.00 s, below "
                        "the 10 ms resolution");
    if (k > 0 && c.pixels_differing_from_first > 0)
      c.notes.push_back(
          "its images differ from configuration 1's in " +
          std::to_string(c.pixels_differing_from_first) +
          (c.pixels_differing_from_first == 1 ? " pixel" : " pixels") +
          "; a different rasteriser may round differently, which is not a "
          "failure");
  }
}

}  // namespace report
