#include "bias_detector/distributions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quillet::bias_detector {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// About 1e-292: small enough to stand in for zero, yet its reciprocal is still finite.
constexpr double kTiny = std::numeric_limits<double>::min() / kEpsilon;
// Bounds both gamma loops; normally the relative tolerance ends them far earlier.
constexpr int kMaxIterations = 100000;
constexpr double kSqrt2 = 1.4142135623730950488;
constexpr double kSqrt2Pi = 2.5066282746310005024;

// exp(-x + a ln x - ln Γ(a)): the factor both expansions share.
double gamma_prefactor(double a, double x) {
  // Combined as logarithms because Γ(a) alone overflows a double once a passes about 171.
  return std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// P(a, x) by its power series; converges fast for x < a + 1.
double gamma_p_series(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  double ap = a;
  for (int i = 0; i < kMaxIterations; ++i) {
    ap += 1.0;
    // The divisor starts at a + 1 and grows, so with x < a + 1 every ratio is below 1 and the
    // terms shrink from the start.
    term *= x / ap;
    sum += term;
    if (std::abs(term) < std::abs(sum) * kEpsilon) break;
  }
  return sum * gamma_prefactor(a, x);
}

// Q(a, x) by its continued fraction (modified Lentz); for x >= a + 1.
double gamma_q_fraction(double a, double x) {
  // At least 2 when x >= a + 1, so the first reciprocal is finite.
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxIterations; ++i) {
    const double an = -static_cast<double>(i) * (static_cast<double>(i) - a);
    b += 2.0;
    d = an * d + b;
    // A denominator that cancels to nearly zero is replaced by kTiny, so the next reciprocal stays
    // finite; c gets the same treatment.
    if (std::abs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::abs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::abs(delta - 1.0) < kEpsilon) break;
  }
  return gamma_prefactor(a, x) * h;
}

// Comparisons with NaN are false, so NaN in either argument is refused. An infinite x passes and
// is handled by the callers.
bool gamma_domain(double a, double x) { return a > 0.0 && x >= 0.0 && std::isfinite(a); }

}  // namespace

double regularized_gamma_p(double a, double x) {
  if (!gamma_domain(a, x)) return kNaN;
  // Zero and infinity are answered first, because the prefactor would take log(0) or mix
  // infinities into NaN.
  if (x == 0.0) return 0.0;
  if (std::isinf(x)) return 1.0;
  if (x < a + 1.0) return gamma_p_series(a, x);
  return 1.0 - gamma_q_fraction(a, x);
}

double regularized_gamma_q(double a, double x) {
  if (!gamma_domain(a, x)) return kNaN;
  if (x == 0.0) return 1.0;
  if (std::isinf(x)) return 0.0;
  if (x < a + 1.0) return 1.0 - gamma_p_series(a, x);
  // Returned directly: taking 1 - P here would lose a tiny tail to rounding.
  return gamma_q_fraction(a, x);
}

double chi_square_upper_tail(double statistic, double dof) {
  // For 50.998 and 36 degrees this is Q(18, 25.499), about 0.05, taken from the fraction since
  // 25.499 >= 19.
  return regularized_gamma_q(dof / 2.0, statistic / 2.0);
}

// erfc keeps small lower tails: z = -10 gives about 7.6e-24, where 1 + erf would round to 0.
double normal_cdf(double z) { return 0.5 * std::erfc(-z / kSqrt2); }

double normal_two_sided_p(double z) { return std::erfc(std::abs(z) / kSqrt2); }

double normal_quantile(double p) {
  if (std::isnan(p) || p < 0.0 || p > 1.0) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;

  // Acklam's rational approximation (relative error below 1.2e-9) ...
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double kLow = 0.02425;
  double x;
  if (p < kLow || p > 1.0 - kLow) {
    // Works from the nearer tail, so both ends share one formula; the sign is turned below for the
    // upper end.
    const double q = std::sqrt(-2.0 * std::log(p < kLow ? p : 1.0 - p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    if (p > kLow) x = -x;
  } else {
    const double q = p - 0.5;
    const double r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  // ... then one Halley step on the exact distribution function, which
  // brings it to full double precision. The error is taken on the nearer
  // tail so that it keeps its relative precision.
  const double e = p < 0.5 ? normal_cdf(x) - p : (1.0 - p) - normal_cdf(-x);
  // Multiplying by √(2π) exp(x² / 2) divides the error by the normal density, which gives the
  // Newton step; the next line corrects it for curvature.
  const double u = e * kSqrt2Pi * std::exp(x * x / 2.0);
  return x - u / (1.0 + x * u / 2.0);
}

double kuiper_upper_tail(double lambda) {
  if (std::isnan(lambda)) return kNaN;
  // Below 0.15 the tail differs from 1 by less than exp(-200).
  if (lambda < 0.15) return 1.0;
  const double l2 = lambda * lambda;
  double sum = 0.0;
  for (int j = 1; j < 1000; ++j) {
    const double jj = static_cast<double>(j) * static_cast<double>(j);
    // For λ = 1 the first two terms are 0.4060 and 0.0050, so the result is about 0.822.
    const double term = (4.0 * jj * l2 - 1.0) * std::exp(-2.0 * jj * l2);
    sum += term;
    // The terms shrink for good once 4 j² λ² is past 1.
    if (4.0 * jj * l2 > 1.0 && std::abs(term) <= kEpsilon * std::abs(sum)) break;
  }
  return std::clamp(2.0 * sum, 0.0, 1.0);
}

double kuiper_p_value(double v, double n) {
  // The negated comparison also catches a NaN n.
  if (!(n > 0.0) || std::isnan(v)) return kNaN;
  const double root = std::sqrt(n);
  return kuiper_upper_tail((root + 0.155 + 0.24 / root) * v);
}

std::vector<bool> holm_rejections(std::span<const double> p_values, double alpha) {
  const std::size_t m = p_values.size();
  // Indices are sorted instead of the values, so each decision can be written back to its input's
  // place.
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // NaN sorts last and is never rejected.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const double a = p_values[i];
    const double b = p_values[j];
    // NaN needs its own rules, since a plain < on it would break the ordering the sort requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  std::vector<bool> rejected(m, false);
  for (std::size_t k = 0; k < m; ++k) {
    const double p = p_values[order[k]];
    // Here k starts at 0. With 37 values and alpha 0.05 the limits are 0.05 / 37, then 0.05 / 36,
    // and so on. The negation makes NaN stop the loop too.
    if (!(p <= alpha / static_cast<double>(m - k))) break;
    rejected[order[k]] = true;
  }
  return rejected;
}

// For p0 = 0.5, p1 = 0.6, alpha 0.05 and power 0.8, spread is about 1.392, and (1.392 / 0.1)² is
// about 193.9, so 194.
std::uint64_t one_proportion_sample_size(double p0, double p1, double alpha, double power) {
  const double z_alpha = normal_quantile(1.0 - alpha / 2.0);
  const double z_power = normal_quantile(power);
  const double spread = z_alpha * std::sqrt(p0 * (1.0 - p0)) + z_power * std::sqrt(p1 * (1.0 - p1));
  const double n = std::pow(spread / (p1 - p0), 2.0);
  // NaN, as from an alpha or power outside [0, 1], must not reach the integer cast, which would be
  // undefined; 0 marks it.
  if (std::isnan(n)) return 0;
  // Equal proportions cannot be told apart at any size.
  if (n >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::ceil(n));
}

namespace {

double log_binomial_term(std::uint64_t n, std::uint64_t k, double log_p, double log_q) {
  const double nd = static_cast<double>(n);
  const double kd = static_cast<double>(k);
  return std::lgamma(nd + 1.0) - std::lgamma(kd + 1.0) - std::lgamma(nd - kd + 1.0) + kd * log_p +
         (nd - kd) * log_q;
}

// Σ over i from k in direction `step` (+1 or -1) of the binomial terms, each
// from the one before by the ratio of successive terms; they shrink
// geometrically away from the mean, so the sum stops once a term adds
// nothing at double precision.
double binomial_tail_sum(std::uint64_t n, std::uint64_t k, double p, int step) {
  const double log_p = std::log(p);
  const double log_q = std::log1p(-p);
  const double odds = p / (1.0 - p);
  const double nd = static_cast<double>(n);
  double term = 1.0;  // relative to the term at k
  double sum = 0.0;
  std::uint64_t i = k;
  while (true) {
    sum += term;
    if (term < 1e-17 * sum) break;
    if (step > 0 ? i == n : i == 0) break;
    const double id = static_cast<double>(i);
    if (step > 0) {
      term *= (nd - id) / (id + 1.0) * odds;
      ++i;
    } else {
      term *= id / (nd - id + 1.0) / odds;
      --i;
    }
  }
  return std::min(1.0, std::exp(log_binomial_term(n, k, log_p, log_q)) * sum);
}

}  // namespace

double binomial_upper_tail(std::uint64_t n, std::uint64_t k, double p) {
  if (!(p > 0.0 && p < 1.0) || k > n) return k > n ? 0.0 : kNaN;
  if (k == 0) return 1.0;
  // Below the mean the upper tail is the complement of the lower one.
  if (static_cast<double>(k) < static_cast<double>(n) * p)
    return 1.0 - binomial_tail_sum(n, k - 1, p, -1);
  return binomial_tail_sum(n, k, p, +1);
}

double binomial_lower_tail(std::uint64_t n, std::uint64_t k, double p) {
  if (!(p > 0.0 && p < 1.0)) return kNaN;
  if (k >= n) return 1.0;
  if (static_cast<double>(k) > static_cast<double>(n) * p)
    return 1.0 - binomial_tail_sum(n, k + 1, p, +1);
  return binomial_tail_sum(n, k, p, -1);
}

double binomial_two_sided_p(std::uint64_t n, std::uint64_t k, double p) {
  return std::min(1.0, 2.0 * std::min(binomial_upper_tail(n, k, p), binomial_lower_tail(n, k, p)));
}

}  // namespace quillet::bias_detector
