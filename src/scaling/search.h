// The search of --recommend, apart from the measuring: which points to
// measure, in what order, how often, when to stop, and what to recommend.
// It knows nothing of processes or back ends: it measures through a
// callback and keeps time through a clock, so that its tests run it on a
// known surface of timings with a simulated clock.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "scaling/options.h"
#include "stats/log_interval.h"

namespace scaling::search {

// LP_NUM_THREADS left unset: llvmpipe's default, a rasteriser thread per CPU.
constexpr int lp_unset = -1;

// A point of the space: a configuration of the caller's list, the
// rasteriser threads of llvmpipe and how the workers are spread: P
// processes of T threads.
struct candidate {
  std::size_t config = 0;
  int lp_threads = lp_unset;
  worker_shape shape;

  bool operator==(const candidate& o) const {
    return config == o.config && lp_threads == o.lp_threads && shape == o.shape;
  }
};

// The mode that measures the shape: threads for 1xT, processes for Px1,
// hybrid otherwise.
mode mode_of(const worker_shape& shape);

// What one run of a point gave.
struct sample {
  double images_per_second = 0;
  double image_seconds = 0;  // the median time of one image
  double seconds = 0;        // from the common start to the last image's end
};

struct space {
  int cpus = 1;  // the CPUs this process may use: the shapes fill at most these
  // Per configuration: whether LP_NUM_THREADS is searched (false where the
  // configuration sets it, or runs a driver other than llvmpipe).
  std::vector<bool> searches_lp;
};

struct limits {
  double budget_seconds = 180;
  double max_latency_seconds = std::numeric_limits<double>::infinity();
  std::size_t finalists = 4;
};

enum class phase { coarse, refinement, final };
const char* phase_name(phase p);

struct measured {
  candidate point;
  phase found = phase::coarse;  // the pass that first measured it
  std::vector<sample> runs;
  std::vector<double> costs;  // the clock's seconds for each run
  stats::log_interval rate;   // images per second over its runs
  double image_seconds = 0;   // the median over its runs
  bool eligible = true;       // under the latency limit
};

constexpr std::size_t none = static_cast<std::size_t>(-1);

struct outcome {
  std::vector<measured> points;  // in the order first measured
  // Indexes into points, or none: the highest images per second (the
  // geometric mean over its runs; points with compared_runs or more before
  // the others); the next; the simplest of the fastest and those within its
  // noise (within_noise()) that have compared_runs too; and the one
  // recommended, that simplest.
  std::size_t fastest = none, runner_up = none, simplest = none, recommended = none;
  // The runner-up's interval wholly below the fastest's, both resting on
  // compared_runs or more.
  bool told_apart = false;
  bool budget_ended = false;  // a point was left out, or a round cut short, for the budget
  bool failed = false;        // the measurer said so: the search stopped there
  std::size_t left_out = 0;   // points not started because they would overrun
  double seconds = 0;         // from the start to the end, on the clock
};

// One more run of the point; false when it failed (after saying why) or a
// signal stopped it: the search ends at once.
using measure_fn = std::function<bool(const candidate&, sample&)>;
using clock_fn = std::function<double()>;

// The space: every P and T with P × T at most cpus, and, where searched,
// LP_NUM_THREADS 0, each power of two below cpus, or unset. A coarse pass
// over part of it (P and T from default_workers(cpus); LP_NUM_THREADS 1,
// the power of two nearest the square root of cpus, and unset), then rounds
// of refinement: the values between the best point's and its nearest
// measured neighbours', one setting at a time (at an end without one, the
// end itself), until nothing is left between them; then the best few eligible points
// repeated, one run each in rotation, with the simplest point within the
// fastest's noise, until the fastest's interval is clear of every other's
// (those told apart leave the rotation) or the budget ends (or 100 rounds).
// A point is started only when what it is predicted to take (see
// predicted_cost()), times 1.2 for the load's whims, still fits in the
// budget (the very first, with nothing to predict from, always starts); the coarse pass and the
// refinement stop at half and at three quarters of it, to leave time for
// the repetitions.
outcome run_search(const space& s, const limits& l, const measure_fn& measure,
                   const clock_fn& clock);

// The seconds that one more run of c is predicted to take: the mean of its
// own runs; otherwise the rendering time of the point measured with the
// same configuration and LP_NUM_THREADS (or, without one, any) nearest in
// workers, times c's workers over its own (a run renders K × N images, and
// a rate that more workers raise only shortens it), plus the most that
// anything measured took beyond its rendering (starting the processes, the
// first images); 0 before anything is measured.
double predicted_cost(const std::vector<measured>& points, const candidate& c);

// The fewest runs whose interval the search compares: the interval of two
// runs (Student's t of 12.7) spans a factor of ten at 20% noise, which
// overlaps anything and tells nothing apart.
constexpr std::size_t compared_runs = 3;
bool compared(const stats::log_interval& r);

// Whether noise alone may have set a point p this far from the fastest,
// whose interval rests on compared_runs or more: their intervals overlap
// and p's figure lies within the fastest's interval, or p's figure, where
// it has fewer runs, lies within the fastest's interval widened for p's
// runs. Two points of the same rate, 3 to 10 runs each, overlap 99.4% of
// the time (tests/stats/log_interval_test.cpp); overlap alone took a point
// 9.8% below the fastest (5 runs against 21) for a tie here.
bool within_noise(const stats::log_interval& fastest, const stats::log_interval& p);

// Simpler first: fewer processes, then fewer threads, then the earlier
// configuration, then LP_NUM_THREADS unset before any value, lower first.
bool simpler(const candidate& a, const candidate& b);

}  // namespace scaling::search
