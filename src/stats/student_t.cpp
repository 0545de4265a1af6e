#include "stats/student_t.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stats/sequential.h"

namespace stats {

namespace {

// The continued fraction of the incomplete beta function, by the modified
// Lentz method; converges quickly for x < (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
  constexpr double tiny = 1e-300;
  auto guard = [](double v) { return std::fabs(v) < tiny ? tiny : v; };
  double c = 1, d = 1 / guard(1 - (a + b) * x / (a + 1)), h = d;
  for (int m = 1; m <= 1000; ++m) {
    const double m2 = 2.0 * m;
    double term = m * (b - m) * x / ((a - 1 + m2) * (a + m2));
    d = 1 / guard(1 + term * d);
    c = guard(1 + term / c);
    h *= d * c;
    term = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1 + m2));
    d = 1 / guard(1 + term * d);
    c = guard(1 + term / c);
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-15) break;
  }
  return h;
}

// The regularised incomplete beta function I_x(a, b).
double incomplete_beta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * beta_fraction(a, b, x) / a;
  return 1 - front * beta_fraction(b, a, 1 - x) / b;
}

}  // namespace

double student_t_cdf(double t, double df) {
  if (!(df > 0) || std::isnan(t)) return std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(df)) return normal_cdf(t);
  // P(|T| > |t|) = I_{df/(df+t²)}(df/2, 1/2); df/(df+t²) loses t's
  // precision when t² is small against df, where its complement does not.
  const double t2 = t * t;
  const double tail = t2 < df ? 1 - incomplete_beta(0.5, df / 2, t2 / (df + t2))
                              : incomplete_beta(df / 2, 0.5, df / (df + t2));
  return t > 0 ? 1 - tail / 2 : tail / 2;
}

double student_t_quantile(double p, double df) {
  if (!(p > 0 && p < 1) || !(df > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(df)) return normal_quantile(p);
  if (p == 0.5) return 0;
  // The search is on the smaller tail, which keeps its precision where
  // 1 - p would lose it.
  const double tail = std::min(p, 1 - p);
  double lo = 0, hi = 1;
  while (student_t_cdf(-hi, df) > tail && hi < 1e300) hi *= 2;
  // Bisection to the double's precision: wanted a few times per look.
  for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = (lo + hi) / 2;
    (student_t_cdf(-mid, df) > tail ? lo : hi) = mid;
  }
  const double t = (lo + hi) / 2;
  return p < 0.5 ? -t : t;
}

}  // namespace stats
