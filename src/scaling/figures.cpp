// The figures of each point, from its runs' timings.
#include <algorithm>
#include <cmath>

#include "scaling/results.h"

namespace scaling {

namespace {

// Takes a copy, so sorting leaves the caller's values in place. {5, 1, 3} gives 3 and {4, 1, 3, 2}
// gives 2.5. The empty case must return first, as there is no middle element to read.
double median_of(std::vector<double> values) {
  if (values.empty()) return no_figure;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

const char* mode_name(mode m) { return m == mode::threads ? "threads" : "processes"; }

std::string configuration::label() const { return backend + ", " + setting.label(); }

// The latest end and not a sum of durations; 0 for a worker without images.
double worker_record::seconds() const {
  std::int64_t last = 0;
  for (const image_record& i : images) last = std::max(last, i.end_ns);
  return static_cast<double>(last) * 1e-9;
}

double run_record::seconds() const {
  double last = 0;
  for (const worker_record& w : workers) last = std::max(last, w.seconds());
  return last;
}

double run_record::images_per_second() const {
  std::size_t images = 0;
  for (const worker_record& w : workers) images += w.images.size();
  const double s = seconds();
  return s > 0 ? static_cast<double>(images) / s : no_figure;
}

point_figures figures_of(const point& p, const point* base) {
  point_figures f;
  std::vector<double> rates, firsts, images;
  for (const run_record& r : p.runs) {
    if (const double rate = r.images_per_second(); !std::isnan(rate)) rates.push_back(rate);
    for (const worker_record& w : r.workers) {
      firsts.push_back(w.first.seconds());
      for (const image_record& i : w.images) images.push_back(i.seconds());
    }
  }
  // min_element and max_element give an end iterator for an empty range, which must not be
  // dereferenced.
  if (!rates.empty()) {
    f.median = median_of(rates);
    f.min = *std::min_element(rates.begin(), rates.end());
    f.max = *std::max_element(rates.begin(), rates.end());
  }
  f.first_image = median_of(firsts);
  f.image = median_of(images);
  if (base != nullptr) {
    // The base's median is computed from its runs, so the order in which points are analysed does
    // not matter. Passing no base on ends the recursion after one step.
    const double one = base == &p ? f.median : figures_of(*base, nullptr).median;
    // Also false for NaN, which leaves speed-up and efficiency at their initial values. Medians of
    // 320 and 100 at K = 4 give 3.2 and 0.8.
    if (one > 0) {
      f.speedup = f.median / one;
      f.efficiency = f.speedup / p.workers;
    }
  }
  return f;
}

void analyse(scaling_data& data) {
  for (point& p : data.points) {
    const point* base = nullptr;
    // The base shares the point's configuration and mode, so a point with one worker can be its
    // own base. Without such a point, base stays null.
    for (const point& q : data.points)
      if (q.config == p.config && q.how == p.how && q.workers == 1) base = &q;
    p.figures = figures_of(p, base);
  }
}

bool scaling_data::images_agree() const {
  for (const point& p : points)
    for (const run_record& r : p.runs)
      for (const worker_record& w : r.workers) {
        // The first image is kept apart from the others and needs its own test. Data without runs
        // counts as agreeing.
        if (w.first.differing != 0) return false;
        for (const image_record& i : w.images)
          if (i.differing != 0) return false;
      }
  return true;
}

std::string point_name(const scaling_data& data, const point& p) {
  const configuration& c = data.configs[p.config];
  return c.backend + ", " + mode_name(p.how) + ", K=" + std::to_string(p.workers) + ", " +
         c.setting.label();
}

}  // namespace scaling
