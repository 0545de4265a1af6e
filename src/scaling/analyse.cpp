// The figures of each point, from its runs' timings.
#include <algorithm>
#include <cmath>

#include "scaling/results.h"
#include "stats/rank_sum.h"
#include "stats/summary.h"

namespace scaling {

const char* mode_name(mode m) {
  switch (m) {
    case mode::threads: return "threads";
    case mode::processes: return "processes";
    case mode::hybrid: return "hybrid";
  }
  return "";
}

point point_at(std::size_t config, mode how, worker_shape shape) {
  point p;
  p.config = config;
  p.how = how;
  p.workers = shape.workers();
  p.processes = shape.processes;
  return p;
}

std::string point_size(const point& p) {
  return p.how == mode::hybrid ? shape_text(p.shape()) : "K=" + std::to_string(p.workers);
}

std::string configuration::label() const {
  return backend + ", " + settings.label_without_backend();
}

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

namespace {

// Images per second of each run that has a figure, divided by `by`.
std::vector<double> rates_of(const point& p, double by = 1) {
  std::vector<double> rates;
  for (const run_record& r : p.runs)
    if (const double rate = r.images_per_second(); !std::isnan(rate)) rates.push_back(rate / by);
  return rates;
}

}  // namespace

stats::log_interval rate_interval(const point& p) { return stats::geometric_interval(rates_of(p)); }

stats::log_ratio_interval rate_ratio(const point& a, const point& b) {
  const stats::mean_estimate d =
      stats::difference(stats::newey_west_mean(stats::logs_of(rates_of(a))),
                        stats::newey_west_mean(stats::logs_of(rates_of(b))));
  stats::log_ratio_interval r = stats::interval_at(d, stats::fixed_boundary(0.05));
  if (!std::isfinite(r.half_width)) r.low = r.high = std::numeric_limits<double>::quiet_NaN();
  return r;
}

point_figures figures_of(const point& p) {
  point_figures f;
  const std::vector<double> rates = rates_of(p);
  std::vector<double> firsts, images;
  for (const run_record& r : p.runs) {
    for (const worker_record& w : r.workers) {
      firsts.push_back(w.first.seconds());
      for (const image_record& i : w.images) images.push_back(i.seconds());
    }
  }
  const stats::summary s = stats::summarise(rates);
  f.runs = s.count;
  f.median = s.median;
  f.min = s.min;
  f.max = s.max;
  f.spread = stats::relative_spread(s);
  f.first_image = stats::median(firsts);
  f.image = stats::median(images);
  return f;
}

const char* finding_name(finding_kind kind) {
  switch (kind) {
    case finding_kind::wide_spread: return "wide_spread";
    case finding_kind::efficiency_within_noise: return "efficiency_within_noise";
    case finding_kind::efficiency_on_few_runs: return "efficiency_on_few_runs";
    case finding_kind::efficiency_above_linear: return "efficiency_above_linear";
  }
  return "";
}

const point* lone_point(const scaling_data& data, const point& p) {
  const point* other_mode = nullptr;
  for (const point& one : data.points) {
    if (one.config != p.config || one.workers != 1) continue;
    if (one.how == p.how) return &one;
    if (other_mode == nullptr) other_mode = &one;
  }
  return other_mode;
}

namespace {

// An efficiency above 100% at K against the runs of K = 1: measured when
// the runs at K, divided by K, lie so far above those of K = 1 that noise
// alone would set them so at most chance_limit of the time were the
// scaling exactly linear (a one-sided rank-sum test); on too few runs when
// not even runs wholly apart could pass; within the noise otherwise.
finding efficiency_finding(const point& k, const point& one) {
  const point_figures &fk = k.figures, &f1 = one.figures;
  finding f{finding_kind::efficiency_within_noise};
  f.value = fk.efficiency;
  f.low = fk.min / (k.workers * f1.max);
  f.high = fk.max / (k.workers * f1.min);
  // The slack keeps a chance of exactly the limit, 1 in 20 with 3 runs
  // each, from failing it by rounding.
  const double limit = chance_limit * (1 + 1e-9);
  const double smallest = stats::chance_all_above(fk.runs, f1.runs);
  if (smallest > limit) {
    f.kind = finding_kind::efficiency_on_few_runs;
    f.chance = smallest;
    return f;
  }
  f.chance = stats::rank_sum_p_value(rates_of(k, k.workers), rates_of(one));
  if (f.chance <= limit) f.kind = finding_kind::efficiency_above_linear;
  return f;
}

}  // namespace

void analyse(scaling_data& data) {
  for (point& p : data.points) p.figures = figures_of(p);
  // Then each point against the K = 1 point of its configuration and mode.
  for (point& p : data.points) {
    const point* one = lone_point(data, p);
    if (one != nullptr && one->figures.median > 0) {
      p.figures.speedup = p.figures.median / one->figures.median;
      p.figures.efficiency = p.figures.speedup / p.workers;
    }
  }
  for (point& p : data.points) {
    p.findings.clear();
    const point_figures& f = p.figures;
    if (std::isfinite(f.spread) && f.spread > stats::spread_limit) {
      finding w{finding_kind::wide_spread};
      w.value = f.spread;
      w.limit = stats::spread_limit;
      p.findings.push_back(w);
    }
    if (p.workers > 1 && f.efficiency > 1 + 1e-9)
      p.findings.push_back(efficiency_finding(p, *lone_point(data, p)));
  }
}

bool scaling_data::images_agree() const {
  for (const point& p : points)
    for (const run_record& r : p.runs)
      for (const worker_record& w : r.workers) {
        if (w.first.differing != 0) return false;
        for (const image_record& i : w.images)
          if (i.differing != 0) return false;
      }
  return true;
}

std::string point_name(const scaling_data& data, const point& p) {
  const configuration& c = data.configurations[p.config];
  return c.backend + ", " + mode_name(p.how) + ", " + point_size(p) + ", " +
         c.settings.environment_label();
}

}  // namespace scaling
