// Student's t distribution, exact to about 1e-12: its distribution function
// through the regularised incomplete beta function, and its quantile by
// bisection on it. For every interval whose variance is estimated from the
// runs, whatever their number.
#pragma once

namespace stats {

// P(T <= t) for T with df degrees of freedom (df > 0, not necessarily whole:
// Welch's are not); the normal distribution for an infinite df.
double student_t_cdf(double t, double df);

// The t with student_t_cdf(t, df) = p (0 < p < 1); NaN outside it or for
// df <= 0.
double student_t_quantile(double p, double df);

}  // namespace stats
