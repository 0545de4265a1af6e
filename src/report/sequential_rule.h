// The report's rule for --max-time and --precision (docs/gate.md): when to
// look at the runs, the boundary of each look, and whether the answer is
// clear yet.
#pragma once

#include <vector>

#include "report/results.h"

namespace report {

// The fewest runs of every configuration before the first look: fewer make
// the variance, and so the interval, unsound.
constexpr std::size_t min_sequential_runs = 10;

class sequential_rule {
 public:
  // The looks of the budget and, for c compared configurations, their
  // boundaries at alpha = 0.05 / c; all known before the first run.
  sequential_rule(double budget_seconds, std::size_t compared);

  // After a round that ended `elapsed` seconds into the report, when the
  // next would take `next_round` seconds: whether it is a look (the first
  // round at or after a look's time, each configuration with
  // min_sequential_runs runs; the last look the last round that ends
  // within the budget, at the budget's boundary), and if so takes it:
  // data.gate's boundary and looks, the comparisons at that boundary, and
  // whether to stop, with data.gate.end saying why.
  bool look_and_stop(report_data& data, double elapsed, double next_round);

 private:
  std::vector<double> looks_, bounds_;
  std::size_t next_ = 0;
};

// The configurations that a sequential report compares: those matched in
// the baseline, or without one each after the first (against the first),
// or a lone one's own figures; at least 1.
std::size_t compared_configurations(const report_data& data);

// The intervals that a sequential report decides on, at data.gate.boundary:
// compared_figures(), or a lone configuration's own figures.
std::vector<compared_figure> decided_figures(const report_data& data);

}  // namespace report
