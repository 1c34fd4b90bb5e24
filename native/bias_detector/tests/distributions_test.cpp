#include "bias_detector/distributions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillet::bias_detector {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Distributions, ChiSquareTailAtPublishedCriticalValues) {
  struct Case {
    double dof;
    double critical;  // table value, 3 decimals
    double alpha;
    double tolerance;  // the table's rounding of the critical value
  };
  const Case cases[] = {
      {1, 3.841, 0.05, 2e-5},     {1, 6.635, 0.01, 2e-5},    {2, 5.991, 0.05, 2e-5},
      {10, 18.307, 0.05, 2e-5},   {10, 23.209, 0.01, 2e-5},  {36, 50.998, 0.05, 1e-5},
      {36, 58.619, 0.01, 1e-5},   {36, 67.985, 0.001, 1e-6}, {100, 124.342, 0.05, 1e-5},
      {100, 135.807, 0.01, 1e-5}, {36, 23.269, 0.95, 2e-5},  // lower tail, series branch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dof << " dof at " << c.critical);
    EXPECT_NEAR(chi_square_upper_tail(c.critical, c.dof), c.alpha, c.tolerance);
  }
}

TEST(Distributions, IncompleteGammaIdentitiesAndEdges) {
  // Q(1, x) = exp(-x); P + Q = 1 on both sides of the branch point a + 1.
  for (const double x : {0.001, 0.5, 1.9, 2.1, 10.0, 80.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(regularized_gamma_q(1.0, x), std::exp(-x), 1e-15);
    for (const double a : {0.5, 1.0, 18.0}) {
      EXPECT_NEAR(regularized_gamma_p(a, x) + regularized_gamma_q(a, x), 1.0, 1e-14);
    }
  }
  // Half-integer a: Q(1/2, x) = erfc(√x).
  EXPECT_NEAR(regularized_gamma_q(0.5, 2.0), std::erfc(std::sqrt(2.0)), 1e-15);
  // The far tail keeps its relative precision (100,000 spins on one number).
  const double far = chi_square_upper_tail(3600.0, 36);
  EXPECT_GE(far, 0.0);
  EXPECT_LT(far, 1e-300);
  EXPECT_EQ(chi_square_upper_tail(0.0, 36), 1.0);
  EXPECT_EQ(regularized_gamma_p(18.0, std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_TRUE(std::isnan(regularized_gamma_q(0.0, 1.0)));
  EXPECT_TRUE(std::isnan(regularized_gamma_q(18.0, -1.0)));
  EXPECT_TRUE(std::isnan(regularized_gamma_p(kNaN, 1.0)));
}

TEST(Distributions, NormalQuantilesMatchPublishedValues) {
  struct Case {
    double p;
    double z;  // 6 decimals
  };
  const Case cases[] = {{0.5, 0.0},         {0.8, 0.841621},   {0.9, 1.281552},
                        {0.95, 1.644854},   {0.975, 1.959964}, {0.99, 2.326348},
                        {0.995, 2.575829},  {0.999, 3.090232}, {0.025, -1.959964},
                        {0.005, -2.575829}, {1e-10, -6.361341}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_NEAR(normal_quantile(c.p), c.z, 5e-7);
    EXPECT_NEAR(normal_cdf(c.z), c.p, 5e-7 * 0.4);  // density below 0.4
  }
  EXPECT_NEAR(normal_two_sided_p(1.959964), 0.05, 1e-7);
  EXPECT_NEAR(normal_two_sided_p(-2.575829), 0.01, 1e-7);
  // The quantile inverts the distribution function to full precision.
  for (const double p : {1e-300, 1e-12, 0.02425, 0.3, 0.7, 0.97575, 1 - 1e-12}) {
    SCOPED_TRACE(p);
    const double z = normal_quantile(p);
    EXPECT_NEAR(normal_cdf(z) / p, 1.0, 1e-13);
  }
  EXPECT_EQ(normal_quantile(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(normal_quantile(1.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(normal_quantile(1.5)));
  EXPECT_TRUE(std::isnan(normal_quantile(kNaN)));
}

TEST(Distributions, KuiperTailAtStephensCriticalPoints) {
  // Upper-tail points of V (√n + 0.155 + 0.24/√n), 3 decimals.
  struct Case {
    double lambda;
    double alpha;
  };
  const Case cases[] = {{1.537, 0.15}, {1.620, 0.10}, {1.747, 0.05}, {1.862, 0.025}, {2.001, 0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lambda);
    EXPECT_NEAR(kuiper_upper_tail(c.lambda), c.alpha, c.alpha * 0.01);
  }
  // 2 (3 e^-2 + 15 e^-8 + 35 e^-18 + ...); the first term of the series is 0 at λ = 0.5.
  EXPECT_NEAR(kuiper_upper_tail(1.0), 0.822077, 1e-6);
  EXPECT_NEAR(kuiper_upper_tail(0.5), 1.0, 1e-4);
  // No jump where the series takes over, and a tail that only falls.
  EXPECT_EQ(kuiper_upper_tail(0.0), 1.0);
  EXPECT_NEAR(kuiper_upper_tail(0.15), 1.0, 1e-12);
  double previous = 1.0;
  for (double lambda = 0.15; lambda < 4.0; lambda += 0.01) {
    const double q = kuiper_upper_tail(lambda);
    EXPECT_LE(q, previous + 1e-14) << lambda;  // rounding noise where it is 1
    previous = q;
  }
  EXPECT_LT(kuiper_upper_tail(10.0), 1e-80);
  // Stephens' factor: n = 100 gives √n + 0.155 + 0.024.
  EXPECT_NEAR(kuiper_p_value(0.2, 100) / kuiper_upper_tail(10.179 * 0.2), 1.0, 1e-12);
  EXPECT_TRUE(std::isnan(kuiper_p_value(0.2, 0)));
}

TEST(Distributions, HolmStepsDownAndStopsAtTheFirstKeptHypothesis) {
  struct Case {
    const char* what;
    std::vector<double> p;
    std::vector<bool> rejected;
  };
  const Case cases[] = {
      // Sorted 0.005 <= .05/4, 0.01 <= .05/3, then 0.03 > .05/2 stops.
      {"worked case", {0.01, 0.04, 0.03, 0.005}, {true, false, false, true}},
      // 0.04 alone would pass .05/1, but the procedure stopped at 0.02 > .05/3.
      {"stops", {0.02, 0.03, 0.001, 0.04}, {false, false, true, false}},
      // Bonferroni (.05/3 each) keeps only the first; Holm rejects all three.
      {"beyond Bonferroni", {0.001, 0.02, 0.04}, {true, true, true}},
      {"bound is inclusive", {0.01, 0.02, 0.03, 0.04, 0.05}, {true, false, false, false, false}},
      {"ties", {0.015, 0.015, 0.5}, {true, true, false}},
      {"NaN is never rejected", {kNaN, 0.001}, {false, true}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(holm_rejections(c.p, 0.05), c.rejected);
  }
}

TEST(Distributions, BinomialTailsAgainstHandCountedCases) {
  struct Case {
    std::uint64_t n, k;
    double p, upper, lower;
  };
  // n = 10, p = 1/2: C(10, k) / 1024 summed by hand.
  const Case cases[] = {
      {10, 8, 0.5, 56.0 / 1024, 1013.0 / 1024},
      {10, 2, 0.5, 1013.0 / 1024, 56.0 / 1024},
      {10, 0, 0.5, 1.0, 1.0 / 1024},
      {10, 10, 0.5, 1.0 / 1024, 1.0},
      {3, 3, 0.1, 0.001, 1.0},
      {3, 0, 0.1, 1.0, 0.729},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(binomial_upper_tail(c.n, c.k, c.p), c.upper, 1e-12) << c.n << " " << c.k;
    EXPECT_NEAR(binomial_lower_tail(c.n, c.k, c.p), c.lower, 1e-12) << c.n << " " << c.k;
  }
  EXPECT_NEAR(binomial_two_sided_p(10, 8, 0.5), 112.0 / 1024, 1e-12);
  EXPECT_EQ(binomial_two_sided_p(10, 5, 0.5), 1.0);
  // A far tail keeps its relative precision: P(X >= 100) of 2,000 spins at
  // 1/37 against the log of the single largest term, which dominates it.
  const double tail = binomial_upper_tail(2000, 100, 1.0 / 37);
  EXPECT_GT(tail, 0.0);
  EXPECT_LT(tail, 1e-7);
  EXPECT_GT(tail, binomial_upper_tail(2000, 101, 1.0 / 37));
}

TEST(Distributions, OneProportionSampleSize) {
  // Textbook case: 0.5 against 0.6, 5 % two-sided, 80 % power.
  EXPECT_EQ(one_proportion_sample_size(0.5, 0.6, 0.05, 0.8), 194u);
  // One number at 1.5 times 1/37:
  // ((1.959964 √(1/37 · 36/37) + 0.841621 √(1.5/37 · 35.5/37)) / (0.5/37))² = 1281.8
  EXPECT_EQ(one_proportion_sample_size(1.0 / 37, 1.5 / 37, 0.05, 0.8), 1282u);
  // A smaller bias needs more spins; no difference cannot be detected.
  EXPECT_GT(one_proportion_sample_size(1.0 / 37, 1.2 / 37, 0.05, 0.8), 1282u * 4);
  EXPECT_EQ(one_proportion_sample_size(0.1, 0.1, 0.05, 0.8),
            std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace quillet::bias_detector
