#include "stats/sequential.h"

#include "stats/student_t.h"

#include <algorithm>
#include <cmath>

namespace stats {

namespace {

double normal_pdf(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); }

}  // namespace

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double normal_quantile(double p) {
  if (!(p > 0 && p < 1)) return std::numeric_limits<double>::quiet_NaN();
  // Bisection to the double's precision: the quantile is wanted a few times
  // per report, never in a loop that counts.
  double lo = -40, hi = 40;
  for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
    const double mid = (lo + hi) / 2;
    (normal_cdf(mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

std::size_t newey_west_lags(std::size_t n) {
  if (n < 2) return 0;
  const auto lags = static_cast<std::size_t>(std::lround(std::cbrt(static_cast<double>(n))));
  return std::max<std::size_t>(1, std::min(n - 1, lags));
}

mean_estimate newey_west_mean(const std::vector<double>& x) {
  mean_estimate e;
  const std::size_t n = x.size();
  e.count = n;
  if (n == 0) return e;
  double sum = 0;
  for (double v : x) sum += v;
  e.mean = sum / static_cast<double>(n);
  if (n < 2) return e;
  auto gamma = [&](std::size_t lag) {
    double g = 0;
    for (std::size_t t = lag; t < n; ++t) g += (x[t] - e.mean) * (x[t - lag] - e.mean);
    return g / static_cast<double>(n);
  };
  const double plain = gamma(0);
  const std::size_t lags = newey_west_lags(n);
  double long_run = plain;
  for (std::size_t l = 1; l <= lags; ++l)
    long_run += 2 * (1 - static_cast<double>(l) / static_cast<double>(lags + 1)) * gamma(l);
  // A long-run variance below the plain one would claim that the runs cancel
  // each other's noise: the plain one is the floor.
  const double nw = std::max(long_run, plain);
  e.variance = nw / static_cast<double>(n - 1);
  e.df = static_cast<double>(n - 1);
  if (n < ar1_min_runs) return e;
  // With more runs the Bartlett kernel still sees too little of a
  // correlation that lasts (runs of this machine follow each other at 0.45,
  // and on such runs it let 12% of fixed 5% intervals miss): the long-run
  // variance of an AR(1) series with the lag-1 correlation, corrected for
  // its bias at n (Kendall), is a second floor, and the degrees of freedom
  // shrink to the runs' effective number, (n - 1)(1 - ρ)/(1 + ρ).
  double rho = plain > 0 ? gamma(1) / plain : 0;
  rho = std::min(std::max(rho + (1 + 3 * rho) / static_cast<double>(n), 0.0), 0.9);
  const double ar1 = plain * (1 + rho) / (1 - rho);
  e.variance = std::max(nw, ar1) / static_cast<double>(n - 1);
  e.df = std::max(1.0, static_cast<double>(n - 1) * (1 - rho) / (1 + rho));
  return e;
}

mean_estimate difference(const mean_estimate& now, const mean_estimate& before) {
  mean_estimate d;
  d.count = std::min(now.count, before.count);
  d.mean = now.mean - before.mean;
  d.variance = now.variance + before.variance;
  if (!(now.df > 0 && before.df > 0) || !std::isfinite(d.variance)) {
    d.variance = std::numeric_limits<double>::infinity();
    return d;
  }
  const double denominator =
      now.variance * now.variance / now.df + before.variance * before.variance / before.df;
  d.df = denominator > 0 ? d.variance * d.variance / denominator
                         : std::numeric_limits<double>::infinity();
  return d;
}

std::vector<double> logs_of(const std::vector<double>& figures) {
  std::vector<double> logs;
  logs.reserve(figures.size());
  for (double f : figures)
    if (f > 0 && std::isfinite(f)) logs.push_back(std::log(f));
  return logs;
}

log_ratio_interval interval_at(const mean_estimate& e, double boundary) {
  log_ratio_interval r;
  if (std::isnan(e.mean)) return r;
  r.ratio = std::exp(e.mean);
  if (std::isfinite(e.variance) && e.df > 0) {
    r.half_width = student_t_quantile(normal_cdf(boundary), e.df) * std::sqrt(e.variance);
    r.low = std::exp(e.mean - r.half_width);
    r.high = std::exp(e.mean + r.half_width);
  } else {
    r.low = 0;
    r.high = std::numeric_limits<double>::infinity();
  }
  return r;
}

double fixed_boundary(double alpha) { return normal_quantile(1 - alpha / 2); }

double pocock_spending(double t, double alpha) {
  return alpha * std::log(1 + (M_E - 1) * std::min(t, 1.0));
}

std::vector<double> group_sequential_bounds(const std::vector<double>& fractions, double alpha) {
  constexpr int points = 161;
  std::vector<double> bounds, grid, density;
  double spent = 0, previous = 0;
  for (double t : fractions) {
    const double target = pocock_spending(t, alpha) - spent;
    const double step = t - previous;
    double c;
    if (grid.empty()) {
      c = normal_quantile(1 - target / 2);
    } else {
      const double sd = std::sqrt(step);
      // The probability of a first crossing at this look with boundary c.
      auto crossing = [&](double c) {
        const double b = c * std::sqrt(t);
        double p = 0;
        for (std::size_t i = 0; i < grid.size(); ++i)
          p += density[i] * (normal_cdf((-b - grid[i]) / sd) + 1 - normal_cdf((b - grid[i]) / sd));
        return p;
      };
      double lo = 0.5, hi = 8.0;
      for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (crossing(mid) > target ? lo : hi) = mid;
      }
      c = hi;
    }
    // The density of the score S = Z√t on (-c√t, c√t) of paths that have
    // not crossed yet, times the Simpson weights of its grid.
    const double b = c * std::sqrt(t);
    const double h = 2 * b / (points - 1);
    std::vector<double> next_grid(points), next_density(points);
    for (int i = 0; i < points; ++i) {
      const double u = -b + h * i;
      double value;
      if (grid.empty()) {
        value = normal_pdf(u / std::sqrt(t)) / std::sqrt(t);
      } else {
        const double sd = std::sqrt(step);
        value = 0;
        for (std::size_t j = 0; j < grid.size(); ++j)
          value += density[j] * normal_pdf((u - grid[j]) / sd) / sd;
      }
      const double simpson = (i == 0 || i == points - 1 ? 1 : i % 2 ? 4 : 2) * h / 3;
      next_grid[i] = u;
      next_density[i] = value * simpson;
    }
    grid = std::move(next_grid);
    density = std::move(next_density);
    spent += target;
    previous = t;
    bounds.push_back(c);
  }
  return bounds;
}

std::vector<double> look_times(double budget, double first, double every) {
  std::vector<double> looks;
  for (double t = first; t < budget - 1e-9; t += every) looks.push_back(t);
  looks.push_back(budget);
  return looks;
}

gate_verdict verdict_against(const log_ratio_interval& r, double limit) {
  // The slack keeps an interval that ends exactly at the limit undecided.
  if (r.low > limit * (1 + 1e-9)) return gate_verdict::slower;
  if (r.high < limit * (1 - 1e-9)) return gate_verdict::not_slower;
  return gate_verdict::undecided;
}

}  // namespace stats
