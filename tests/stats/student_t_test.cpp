// Student's t against the published tables (to their four decimals), its
// closed forms at 1 and 2 degrees of freedom (to the double's precision),
// and the properties the intervals lean on: symmetry, a whole range of
// tail probabilities, degrees of freedom that are not whole.
#include <gtest/gtest.h>

#include <cmath>

#include "stats/sequential.h"
#include "stats/student_t.h"

namespace {

TEST(student_t, quantiles_are_those_of_the_published_tables) {
  const struct {
    double df, q975, q995, q95;
  } table[] = {
      {1, 12.7062, 63.6567, 6.3138}, {2, 4.3027, 9.9248, 2.9200},
      {3, 3.1824, 5.8409, 2.3534},   {4, 2.7764, 4.6041, 2.1318},
      {5, 2.5706, 4.0321, 2.0150},   {6, 2.4469, 3.7074, 1.9432},
      {7, 2.3646, 3.4995, 1.8946},   {8, 2.3060, 3.3554, 1.8595},
      {9, 2.2622, 3.2498, 1.8331},   {10, 2.2281, 3.1693, 1.8125},
      {11, 2.2010, 3.1058, 1.7959},  {12, 2.1788, 3.0545, 1.7823},
      {13, 2.1604, 3.0123, 1.7709},  {14, 2.1448, 2.9768, 1.7613},
      {15, 2.1314, 2.9467, 1.7531},  {16, 2.1199, 2.9208, 1.7459},
      {17, 2.1098, 2.8982, 1.7396},  {18, 2.1009, 2.8784, 1.7341},
      {19, 2.0930, 2.8609, 1.7291},  {20, 2.0860, 2.8453, 1.7247},
      {21, 2.0796, 2.8314, 1.7207},  {22, 2.0739, 2.8188, 1.7171},
      {23, 2.0687, 2.8073, 1.7139},  {24, 2.0639, 2.7969, 1.7109},
      {25, 2.0595, 2.7874, 1.7081},  {26, 2.0555, 2.7787, 1.7056},
      {27, 2.0518, 2.7707, 1.7033},  {28, 2.0484, 2.7633, 1.7011},
      {29, 2.0452, 2.7564, 1.6991},  {30, 2.0423, 2.7500, 1.6973},
      {40, 2.0211, 2.7045, 1.6839},  {60, 2.0003, 2.6603, 1.6706},
      {120, 1.9799, 2.6174, 1.6577}, {INFINITY, 1.9600, 2.5758, 1.6449},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.df);
    EXPECT_NEAR(stats::student_t_quantile(0.975, row.df), row.q975, 5e-5);
    EXPECT_NEAR(stats::student_t_quantile(0.995, row.df), row.q995, 5e-5);
    EXPECT_NEAR(stats::student_t_quantile(0.95, row.df), row.q95, 5e-5);
    EXPECT_NEAR(stats::student_t_quantile(0.025, row.df), -row.q975, 5e-5);
  }
}

TEST(student_t, closed_forms_symmetry_and_edges) {
  // df 1 is Cauchy's, t = tan(π(p - 1/2)); df 2 has t = (2p - 1)/√(2p(1 - p)).
  for (double p : {0.5001, 0.6, 0.9, 0.975, 0.999, 0.99999}) {
    SCOPED_TRACE(p);
    const double cauchy = std::tan(M_PI * (p - 0.5));
    EXPECT_NEAR(stats::student_t_quantile(p, 1), cauchy, 1e-9 * std::max(1.0, cauchy));
    const double two = (2 * p - 1) / std::sqrt(2 * p * (1 - p));
    EXPECT_NEAR(stats::student_t_quantile(p, 2), two, 1e-9 * std::max(1.0, two));
    EXPECT_NEAR(stats::student_t_cdf(cauchy, 1), p, 1e-12);
  }
  // Whole or not, the distribution function and the quantile invert each
  // other, and the tails are mirrored.
  for (double df : {0.5, 1.0, 1.7, 3.3, 8.0, 47.25, 1e4, 1e8})
    for (double t : {-30.0, -2.0, -0.1, 0.0, 1e-3, 1.5, 4.0, 200.0}) {
      SCOPED_TRACE(testing::Message() << "df " << df << ", t " << t);
      const double p = stats::student_t_cdf(t, df);
      EXPECT_NEAR(stats::student_t_cdf(-t, df), 1 - p, 1e-13);
      if (p > 1e-12 && p < 1 - 1e-12) {
        EXPECT_NEAR(stats::student_t_quantile(p, df), t, 1e-8 * std::max(1.0, std::fabs(t)));
      }
    }
  // Between the tabulated df the quantile falls with the df, towards the normal's.
  double previous = INFINITY;
  for (double df = 1; df < 2000; df *= 1.1) {
    const double q = stats::student_t_quantile(0.975, df);
    EXPECT_LT(q, previous) << df;
    previous = q;
  }
  EXPECT_GT(previous, stats::normal_quantile(0.975));
  EXPECT_TRUE(std::isnan(stats::student_t_quantile(0, 5)));
  EXPECT_TRUE(std::isnan(stats::student_t_quantile(1, 5)));
  EXPECT_TRUE(std::isnan(stats::student_t_quantile(0.9, 0)));
  EXPECT_TRUE(std::isnan(stats::student_t_quantile(0.9, NAN)));
  EXPECT_EQ(stats::student_t_quantile(0.5, 3), 0);
}

}  // namespace
