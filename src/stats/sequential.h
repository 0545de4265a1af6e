// The report's sequential gate (docs/gate-method.md): figures compared on
// the log scale, a Newey-West variance for runs that are not independent,
// Student's t for a variance estimated from few runs, and the boundaries of
// a group-sequential design with Pocock-type error spending, which keep the
// promised error rate however many times the data are looked at.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace stats {

// The standard normal distribution function, and its quantile (0 < p < 1).
double normal_cdf(double z);
double normal_quantile(double p);

// Bartlett-kernel lags for n values: round(n^(1/3)), at least 1, at most n - 1.
std::size_t newey_west_lags(std::size_t n);

// Fewer values than this say nothing of their correlation: the lag-1
// correlation of 5 independent values has a standard deviation of about
// 0.4, and a floor built on it widened intervals many times over.
constexpr std::size_t ar1_min_runs = 10;

// The mean of values, in their order, and an estimate of the variance of
// that mean that allows for successive runs sharing the load of the moment:
// the Newey-West estimate (Bartlett kernel, newey_west_lags(n) lags,
// divided by n - 1), never below the plain s²/n, with Student's n - 1
// degrees of freedom. From ar1_min_runs values on, also never below the
// AR(1) estimate from the lag-1 correlation ρ (corrected for its bias at n,
// 0 to 0.9), with (n - 1)(1 - ρ)/(1 + ρ) degrees of freedom (at least 1).
// Infinite variance for fewer than 2 values.
struct mean_estimate {
  double mean = std::numeric_limits<double>::quiet_NaN();
  double variance = std::numeric_limits<double>::infinity();
  double df = 0;  // degrees of freedom of the variance
  std::size_t count = 0;
};
mean_estimate newey_west_mean(const std::vector<double>& values);

// mean(now) - mean(before) of two independent series, the variances added,
// the degrees of freedom by Welch and Satterthwaite.
mean_estimate difference(const mean_estimate& now, const mean_estimate& before);

// The natural logarithms of positive figures (a figure that is not
// positive is left out).
std::vector<double> logs_of(const std::vector<double>& figures);

// An interval on the log scale at a boundary c (on the normal scale), as a
// ratio: exp(mean) with exp(mean ± t_df(Φ(c))·√variance), t_df Student's
// exact quantile.
struct log_ratio_interval {
  double ratio = std::numeric_limits<double>::quiet_NaN();
  double low = ratio, high = ratio;
  double half_width = std::numeric_limits<double>::infinity();  // on the log scale
};
log_ratio_interval interval_at(const mean_estimate& e, double boundary);

// The boundary of a fixed two-sided interval of confidence 1 - alpha.
double fixed_boundary(double alpha);

// Lan and DeMets' Pocock-type spending function: the error that may have
// been spent by information fraction t (0 < t <= 1), alpha·ln(1 + (e-1)t).
double pocock_spending(double t, double alpha);

// The two-sided boundaries c_k of a group-sequential design whose looks
// come at increasing information fractions (the last 1), spending alpha by
// pocock_spending: the probability that the standard normal sequence with
// Cov(Z_j, Z_k) = √(t_j/t_k) first leaves ±c_k at look k is the error spent
// between looks k-1 and k. Computed by the recursion on the score on a
// grid of 161 points with Simpson weights, each c_k by bisection.
std::vector<double> group_sequential_bounds(const std::vector<double>& fractions, double alpha);

// The looks of a budget of `budget` seconds: every `every` seconds from
// `first` on, below the budget, and the budget itself.
std::vector<double> look_times(double budget, double first = 10, double every = 5);

// Where an interval stands against a gate's limit (on the ratio scale):
// wholly above it, wholly below it, or across it.
enum class gate_verdict { slower, not_slower, undecided };
gate_verdict verdict_against(const log_ratio_interval& r, double limit);

}  // namespace stats
