// What offscreen-bench-scaling measures and the figures it draws from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "output/wording.h"
#include "render/backend.h"
#include "scaling/options.h"
#include "settings/configuration_settings.h"
#include "stats/log_interval.h"
#include "stats/sequential.h"

namespace scaling {

// One image as its worker timed it, in nanoseconds of CLOCK_MONOTONIC from
// the run's common start to the start and the end of its rendering, and the
// pixels in which it differs from the reference image.
struct image_record {
  std::int64_t start_ns = 0, end_ns = 0;
  std::size_t differing = 0;
  double seconds() const { return static_cast<double>(end_ns - start_ns) * 1e-9; }
};

struct worker_record {
  int worker = 0;                    // 1 to K
  image_record first;                // timed from the first common start
  std::vector<image_record> images;  // timed from the second
  // From the second common start to the end of its last image.
  double seconds() const;
};

struct run_record {
  int number = 0;  // 1 to R
  std::vector<worker_record> workers;
  // From the second common start to the end of the last image of any
  // worker, and K × N images over that time.
  double seconds() const;
  double images_per_second() const;
};

// A configuration on one back end, and what its lone reference worker saw.
struct configuration {
  // As the command line gave it: empty for the unchanged environment; a
  // back end only where it named one.
  settings::configuration_settings settings;
  std::string backend;    // the one it runs on
  render::gl_strings gl;  // what the lone worker's context says
  // Where EGL lists the chosen device and its nodes, as the lone worker
  // found them; empty without a device.
  std::optional<render::device_description> device;
  std::vector<unsigned char> reference;  // the lone worker's image (RGBA)

  // "osmesa, unchanged environment", "egl, LP_NUM_THREADS=1",
  // "egl, device=software".
  std::string label() const;
};

constexpr double no_figure = std::numeric_limits<double>::quiet_NaN();

struct point_figures {
  // Images per second over the runs: of how many runs (those with a
  // figure), their median, range, and standard deviation over mean.
  std::size_t runs = 0;
  double median = no_figure, min = no_figure, max = no_figure, spread = no_figure;
  // The median over that of K = 1 of the same configuration and mode,
  // and that over K; NaN where K = 1 was not measured.
  double speedup = no_figure, efficiency = no_figure;
  // Seconds: the median of the workers' first images (the first-use cost),
  // and of all their later images.
  double first_image = no_figure, image = no_figure;
};

// An efficiency above 100% counts as measured, not as noise, only where
// noise alone would set the runs of K this far above K times those of K = 1
// at most this often (a one-sided rank-sum test; with 3 runs each, only
// runs wholly apart pass, which noise alone gives 1 time in 20).
constexpr double chance_limit = 0.05;

// What the analysis has to say about a point's figures: warnings about
// figures not to be trusted as they stand, and notes that explain them.
// Kept as values; each format puts them into words.
enum class finding_kind {
  // Warnings.
  wide_spread,              // value: spread of images per second, limit
  efficiency_within_noise,  // value: efficiency; low, high, chance
  efficiency_on_few_runs,   // value, low, high; chance: the smallest there can be
  // Notes.
  efficiency_above_linear,  // value, low, high, chance
};
// "wide_spread", as JSON and CSV name the kind.
const char* finding_name(finding_kind kind);

struct finding {
  finding_kind kind;
  double value = no_figure, limit = no_figure;
  // An efficiency's lowest and highest value over every pairing of a run at
  // K with a run at K = 1: K's slowest over K times K = 1's fastest, and K's
  // fastest over K times K = 1's slowest.
  double low = no_figure, high = no_figure;
  // The chance that noise alone sets the runs at K as far above K times
  // those at K = 1 as they are, were the scaling exactly linear: the p-value
  // of stats::rank_sum_p_value(); for efficiency_on_few_runs, the smallest
  // that so few runs can give (stats::chance_all_above()).
  double chance = no_figure;

  bool is_warning() const { return kind != finding_kind::efficiency_above_linear; }
};

struct point {
  std::size_t config = 0;  // in scaling_data::configurations
  mode how = mode::threads;
  int workers = 1;    // K, all the processes' threads
  int processes = 1;  // P: 1 for threads, K for processes
  std::vector<run_record> runs;
  point_figures figures;          // filled in by analyse()
  std::vector<finding> findings;  // likewise, warnings first

  // T, the threads (and slots) of each of its processes.
  int threads() const { return workers / processes; }
  worker_shape shape() const { return {processes, threads()}; }
};

// The point of a configuration in a mode with that shape, not yet run.
point point_at(std::size_t config, mode how, worker_shape shape);

// What --recommend found: the points it names, as indexes into
// scaling_data::points (no_point where there is none), and how the search
// went.
constexpr std::size_t no_point = static_cast<std::size_t>(-1);
struct recommendation {
  // The highest images per second (the geometric mean of its runs); the
  // next; the simplest of the fastest and the points within its noise
  // (fewest processes, then fewest threads); and the one recommended, that
  // simplest. None of them where no point met the latency limit.
  std::size_t fastest = no_point, runner_up = no_point, simplest = no_point, recommended = no_point;
  bool told_apart = false;    // the runner-up's interval wholly below the fastest's
  double budget_seconds = 0;  // --budget
  double max_latency_seconds = std::numeric_limits<double>::infinity();  // --max-latency
  double seconds = 0;                                                    // what the search took
  bool budget_ended = false;  // points were left out, or rounds cut short, for the budget
  std::size_t left_out = 0;   // points not started as they would not have fitted
  // By point: the pass that first measured it ("coarse", "refinement",
  // "final"), and whether it met the latency limit.
  std::vector<std::string> found;
  std::vector<bool> eligible;
  // The command line that measures the recommended point again, with as
  // many runs; "" without one.
  std::string command;
  // What the answer does not cover: the back ends built here that no
  // configuration asked for (without --backend, all but the default), and
  // the configurations asked for that the budget left unmeasured, by label.
  std::vector<std::string> backends_not_measured, configurations_not_measured;
  // Fewer than two points of two runs each: nothing was compared, and the
  // recommendation is one measurement, not the answer of a search.
  bool too_little = false;
};

// With configurations of several scenes or sizes, --recommend searches
// each scene's configurations apart, in an equal share of the budget: one
// of these per scene and size, in the order of their first configuration.
struct scene_recommendation {
  std::string scene, size;  // as the configurations name them: "fill", "512x512"
  recommendation found;     // its points are data's points; found/eligible empty
  // For every other scene j, the rate that this scene's points measured at
  // scene j's recommended shape and LP_NUM_THREADS over this scene's own
  // fastest, with its interval (rate_ratio()): how much it would lose on
  // the other's best; a NaN ratio where that shape was not measured here.
  std::vector<stats::log_ratio_interval> at_others_best;
};

struct scaling_data {
  // What the command was asked for: the runs R, the images N per worker
  // after its first, their time limit.
  options opts;
  // When it started, where, on how many CPUs under what load, in what
  // environment; each configuration has its own Mesa.
  machine::facts machine;
  std::vector<configuration> configurations;
  std::vector<point> points;  // by configuration, mode, then K; as measured with --recommend
  std::optional<recommendation> recommended;    // with --recommend: of the first scene
  std::vector<scene_recommendation> per_scene;  // with --recommend and several scenes
  output::progress progress;                    // how far the runs had got

  bool images_agree() const;
};

// The images per second of the point's runs: their geometric mean and its
// 95% interval, which --recommend ranks and compares points by.
stats::log_interval rate_interval(const point& p);
// The images per second of point a over those of point b: the ratio of
// their geometric means, with the 95% interval of the difference of their
// mean logs (Newey-West, Welch's t), as the report compares figures with a
// baseline; without an interval where a point has fewer than two runs.
stats::log_ratio_interval rate_ratio(const point& a, const point& b);

// The figures of one point but those against K = 1.
point_figures figures_of(const point& p);
// Fills in every point's figures, with the speed-up and efficiency over
// the point of K = 1 of the same configuration and mode, and its
// findings: a spread of its images per second above stats::spread_limit
// (the report's rule for its times), and every efficiency above 100%,
// either as a warning (noise alone would give such runs more often than
// chance_limit, or there are too few runs for any to pass) or as a note
// (measured).
void analyse(scaling_data& data);

// "osmesa, threads, K=4, unchanged environment", "osmesa, hybrid, 2x4, …".
std::string point_name(const scaling_data& data, const point& p);
// "K=4", or the hybrid mode's "2x4": the point within its mode.
std::string point_size(const point& p);
// The K = 1 point of the same configuration and mode; without one, that of
// another mode (one worker is the same in every mode: one process, one
// slot), as --recommend measures it once; or null.
const point* lone_point(const scaling_data& data, const point& p);

}  // namespace scaling
