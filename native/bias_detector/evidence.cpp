/*
 * Turns spins into the evidence record for one wheel. Both span overloads reduce the list to 37
 * counts and hand over to the array overloads, so the statistics are worked out in one place. From
 * the counts come the chi-square, a normal score for each number with Holm's correction across
 * them, and Kuiper's V over the wheel positions. Tests are fed unrounded values and rounding
 * happens as results are stored; the French message is built last because it reads the finished
 * record.
 */
#include "bias_detector/evidence.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "bias_detector/distributions.hpp"
#include "common/numeric.hpp"
#include "wheel/wheel.hpp"

namespace quillet::bias_detector {
namespace {

using wheel::is_valid_number;
using wheel::kPockets;
using wheel::wheel_position;

constexpr double kFairRate = 1.0 / kPockets;

// "p=0.0421", or "p<0.0001" when the rounded value is 0.
std::string p_text(double rounded) {
  // The argument is already rounded to 4 decimals, so 0.00004 arrives as 0 and prints "p<0.0001",
  // while 0.00006 arrives as 0.0001 and prints "p=0.0001".
  return rounded > 0.0 ? "p=" + format_shortest(rounded) : std::string("p<0.0001");
}

std::string summary(const BiasEvidence& e) {
  // This branch reads only valid_spins and spins_for_detection, so both must be set before the
  // call even when no test has run.
  if (!e.sufficient_data) {
    return "Données insuffisantes pour les tests (" + std::to_string(e.valid_spins) +
           "/100 spins). Un numéro sorti 1,5 fois plus souvent que la normale demande environ " +
           std::to_string(e.spins_for_detection) + " spins pour être repéré.";
  }
  std::string text =
      "χ²=" + format_shortest(e.chi_square) + " (" + p_text(e.chi_square_p_value) + "). ";
  if (e.significant_numbers.empty()) {
    text += "Aucun numéro significatif après correction (37 tests).";
  } else {
    text += "Numéros significatifs après correction (37 tests): ";
    for (std::size_t i = 0; i < e.significant_numbers.size(); ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(e.significant_numbers[i]);
    }
    text += ".";
  }
  text += " Regroupement sur la roue: V=" + format_shortest(e.kuiper_v) + " (" +
          p_text(e.kuiper_p_value) + ").";
  return text;
}

}  // namespace

double wheel_kuiper_v(std::span<const std::uint8_t> spins) {
  std::array<std::uint64_t, kPockets> counts{};
  for (const std::uint8_t s : spins) {
    // The check comes before the indexing: a value above 36 would write past the end of the 37
    // counts.
    if (is_valid_number(s)) ++counts[s];
  }
  return wheel_kuiper_v(counts);
}

double wheel_kuiper_v(const std::array<std::uint64_t, kPockets>& counts) {
  std::array<std::int64_t, kPockets> at_position{};
  std::int64_t m = 0;
  for (int j = 0; j < kPockets; ++j) {
    const auto c = static_cast<std::int64_t>(counts[static_cast<std::size_t>(j)]);
    // Counts are moved from number order to wheel order, because Kuiper's statistic depends on
    // which pockets are neighbours. The totals are signed since the gaps below can be negative.
    at_position[static_cast<std::size_t>(wheel_position(static_cast<std::uint8_t>(j)))] += c;
    m += c;
  }
  // Without this return an empty sample would divide 0 by 0 at the end.
  if (m == 0) return 0.0;
  // 37 m (F_m(k) - F(k)) at the end of each position, in whole numbers: the
  // largest rise above and fall below the fair wheel's distribution. The
  // last point is 0, so the largest distance above and below are both >= 0,
  // and turning the wheel only adds a constant to every point.
  std::int64_t cumulative = 0;
  std::int64_t highest = 0;
  std::int64_t lowest = 0;
  for (int k = 0; k < kPockets; ++k) {
    cumulative += at_position[static_cast<std::size_t>(k)];
    const std::int64_t gap = kPockets * cumulative - (static_cast<std::int64_t>(k) + 1) * m;
    highest = std::max(highest, gap);
    lowest = std::min(lowest, gap);
  }
  // Dividing by 37 m undoes the scaling. One spin at position 0 gives gaps from 36 down to 0, so V
  // = 36/37; at position 5 the extremes are 31 and -5, and V is again 36/37.
  return static_cast<double>(highest - lowest) /
         (static_cast<double>(kPockets) * static_cast<double>(m));
}

std::uint64_t spins_for_detection() {
  // The inputs are constants, so the size is computed on the first call and kept for later ones.
  static const std::uint64_t n = one_proportion_sample_size(
      kFairRate, kDetectionRateRatio * kFairRate, kEvidenceAlpha, kDetectionPower);
  return n;
}

BiasEvidence bias_evidence(std::span<const std::uint8_t> spins) {
  std::array<std::uint64_t, kPockets> counts{};
  for (const std::uint8_t s : spins) {
    if (is_valid_number(s)) ++counts[s];
  }
  // The full length goes along as the total, since the counts no longer show how many values were
  // dropped.
  return bias_evidence(counts, spins.size());
}

BiasEvidence bias_evidence(const std::array<std::uint64_t, kPockets>& counts, std::uint64_t total) {
  BiasEvidence e;
  e.total_spins = total;
  e.spins_for_detection = spins_for_detection();

  for (const std::uint64_t c : counts) e.valid_spins += c;
  e.sufficient_data = e.valid_spins >= kEvidenceMinimumSpins;
  if (!e.sufficient_data) {
    e.message = summary(e);
    return e;
  }

  const double m = static_cast<double>(e.valid_spins);
  // With 370 valid spins, expected is 10 and sd about 3.12; a count of 20 adds 10 to the
  // chi-square and scores z of about 3.21.
  const double expected = m * kFairRate;
  const double sd = std::sqrt(m * kFairRate * (1.0 - kFairRate));
  std::array<double, kPockets> p_values{};
  double chi_square = 0.0;
  e.numbers.reserve(kPockets);
  for (int j = 0; j < kPockets; ++j) {
    const double observed = static_cast<double>(counts[static_cast<std::size_t>(j)]);
    const double diff = observed - expected;
    chi_square += diff * diff / expected;
    const double z = diff / sd;
    p_values[static_cast<std::size_t>(j)] = normal_two_sided_p(z);
    // The flag starts as false because Holm's procedure needs all 37 p-values before it can decide
    // on one of them.
    e.numbers.push_back({static_cast<std::uint8_t>(j), counts[static_cast<std::size_t>(j)],
                         round_dp(expected, 2), round_dp(z, 4),
                         round_dp(p_values[static_cast<std::size_t>(j)], 4), false});
  }
  const std::vector<bool> significant = holm_rejections(p_values, kEvidenceAlpha);
  for (int j = 0; j < kPockets; ++j) {
    if (!significant[static_cast<std::size_t>(j)]) continue;
    e.numbers[static_cast<std::size_t>(j)].significant = true;
    e.significant_numbers.push_back(static_cast<std::uint8_t>(j));
  }

  e.chi_square = round_dp(chi_square, 2);
  // The unrounded chi-square goes in here, not the field just stored with 2 decimals.
  e.chi_square_p_value = round_dp(chi_square_upper_tail(chi_square, kPockets - 1), 4);
  const double v = wheel_kuiper_v(counts);
  e.kuiper_v = round_dp(v, 4);
  e.kuiper_p_value = round_dp(kuiper_p_value(v, m), 4);
  e.message = summary(e);
  return e;
}

Json to_json(const NumberEvidence& value) {
  Json out = Json::object();
  out["number"] = value.number;
  out["count"] = value.count;
  out["expected"] = json_number(value.expected);
  out["z"] = json_number(value.z);
  out["p_value"] = json_number(value.p_value);
  out["significant"] = value.significant;
  return out;
}

// Both lists start as empty arrays, so a record without enough spins still carries them as arrays
// rather than null.
Json to_json(const BiasEvidence& value) {
  Json out = Json::object();
  out["total_spins"] = value.total_spins;
  out["valid_spins"] = value.valid_spins;
  out["sufficient_data"] = value.sufficient_data;
  out["chi_square"] = json_number(value.chi_square);
  out["degrees_of_freedom"] = value.degrees_of_freedom;
  out["chi_square_p_value"] = json_number(value.chi_square_p_value);
  Json numbers = Json::array();
  for (const NumberEvidence& n : value.numbers) numbers.push_back(to_json(n));
  out["numbers"] = std::move(numbers);
  Json significant = Json::array();
  for (const std::uint8_t n : value.significant_numbers) significant.push_back(n);
  out["significant_numbers"] = std::move(significant);
  out["kuiper_v"] = json_number(value.kuiper_v);
  out["kuiper_p_value"] = json_number(value.kuiper_p_value);
  out["spins_for_detection"] = value.spins_for_detection;
  out["message"] = value.message;
  return out;
}

}  // namespace quillet::bias_detector
