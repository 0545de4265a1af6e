// What the analysis has to say about a configuration's figures: warnings
// about figures not to be trusted as they stand, and notes that help read
// them. Kept as values; each output format puts them into words.
#pragma once

#include <cstddef>
#include <limits>

namespace report {

enum class phase_id { single, threaded };

enum class finding_kind {
  // Warnings.
  wide_spread,  // phase; value: relative standard deviation, limit
  outlier,      // phase, run; value: the run's time, reference: the median
  // count: runs here, total: runs of the baseline's configuration, fewer
  // than min_interval_runs on one side at least: no interval
  too_few_runs_to_compare,
  // Notes.
  coarse_median,                   // phase; value: the median
  speedup_undefined,               // every multithreaded time was 0.00 s
  speedup_partly_undefined,        // count of total runs left out of the speed-up
  images_differ_from_first,        // count: pixels in which they differ
  images_differ_between_backends,  // the same, the first configuration on another back end
  images_differ_between_devices,   // the same, on the first's back end but another device
  image_differs_from_baseline,     // count: the baseline's configuration number
  baseline_median_zero,            // phase; count: the baseline's configuration number
  // The baseline (count: its configuration number) has no figures in ns,
  // as before format 3: compared on the phases.
  baseline_without_image_figures,
  // The benchmark writes no --json (an earlier build, a wrapper that
  // prints its lines): its figures are the printed phases alone.
  benchmark_without_json,
  // A sequential report's budget ended before its answer was clear:
  // value: the budget in seconds; limit: --fail-if-slower's percentage, NaN
  // without a gate; reference: --precision's, NaN without it.
  undecided_at_budget,
  // A sequential report compared with count runs, fewer than total, the
  // runs its rule needs for a sound interval.
  few_runs,
  // The baseline was measured at another time: a shift of the machine
  // between the two is not in the interval. value: the drift measured
  // within this report, the larger shift of a figure in ns between the
  // first and the second half of its runs (a fraction; NaN where it has
  // fewer than 4 runs or no figures in ns).
  baseline_drift_not_in_interval,
};

struct finding {
  finding_kind kind;
  phase_id phase = phase_id::single;
  int run = 0;
  double value = std::numeric_limits<double>::quiet_NaN();
  double reference = std::numeric_limits<double>::quiet_NaN();
  double limit = std::numeric_limits<double>::quiet_NaN();
  std::size_t count = 0, total = 0;

  bool is_warning() const {
    return kind == finding_kind::wide_spread || kind == finding_kind::outlier ||
           kind == finding_kind::too_few_runs_to_compare ||
           kind == finding_kind::undecided_at_budget || kind == finding_kind::few_runs;
  }
};

}  // namespace report
