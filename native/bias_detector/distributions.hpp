#pragma once
// The distribution functions behind the bias evidence: chi-square tail
// probabilities (through the regularised incomplete gamma function), the
// normal distribution and its quantile, the asymptotic Kuiper distribution,
// the Holm step-down correction and the sample size of a one-proportion test.
//
// Pure functions on doubles. Arguments outside a function's domain give NaN
// rather than an exception.
#include <cstdint>
#include <span>
#include <vector>

namespace quillet::bias_detector {

// P(a, x) = γ(a, x) / Γ(a) and Q(a, x) = 1 - P(a, x), for a > 0 and x >= 0.
// The series is used below x = a + 1 and the continued fraction above, so
// that each keeps full relative precision in its own tail.
double regularized_gamma_p(double a, double x);
double regularized_gamma_q(double a, double x);

// Probability that a chi-square variable with `dof` degrees of freedom
// exceeds `statistic`: Q(dof / 2, statistic / 2).
double chi_square_upper_tail(double statistic, double dof);

// Standard normal distribution function.
double normal_cdf(double z);
// Two-sided p-value of a standard normal score: P(|Z| >= |z|).
double normal_two_sided_p(double z);
// Inverse of normal_cdf on (0, 1); -inf at 0, +inf at 1, NaN outside.
double normal_quantile(double p);

// Exact binomial tails of a count k out of n trials of probability p:
// P(X >= k) and P(X <= k), summed term by term in logarithms from k away
// from the mean until the terms no longer count.
double binomial_upper_tail(std::uint64_t n, std::uint64_t k, double p);
double binomial_lower_tail(std::uint64_t n, std::uint64_t k, double p);
// Two-sided exact p-value of the count k: twice its smaller tail, at most 1.
double binomial_two_sided_p(std::uint64_t n, std::uint64_t k, double p);

// Upper tail of the asymptotic Kuiper distribution:
// Q(λ) = 2 Σ_{j>=1} (4 j² λ² - 1) exp(-2 j² λ²), clamped to [0, 1].
double kuiper_upper_tail(double lambda);
// p-value of Kuiper's V from `n` observations, with Stephens' small-sample
// factor: Q((√n + 0.155 + 0.24 / √n) V).
double kuiper_p_value(double v, double n);

// Holm's step-down procedure: the p-values taken from the smallest, the
// k-th smallest (k from 1) is rejected while it is at most alpha / (m - k + 1);
// the first one that is not stops the procedure. Returns, for each input in
// its place, whether it is rejected. Equal p-values are taken in input order,
// which cannot change the outcome.
std::vector<bool> holm_rejections(std::span<const double> p_values, double alpha);

// Observations a two-sided one-proportion z test needs to tell p1 from p0
// with the given power at level alpha (normal approximation, rounded up):
// n = ((z_{1-α/2} √(p0 q0) + z_{power} √(p1 q1)) / (p1 - p0))²; the largest
// count when p1 = p0.
std::uint64_t one_proportion_sample_size(double p0, double p1, double alpha, double power);

}  // namespace quillet::bias_detector
