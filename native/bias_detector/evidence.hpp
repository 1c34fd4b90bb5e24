#pragma once
// The statistical evidence shown beside the bias verdicts: how surprising
// the spins are for a fair wheel, and how many spins a real bias would need.
//
// The record (`bias_evidence` command; fields in this order):
//   total_spins          length of the list received
//   valid_spins          values 0..36 in it; every test below counts these only
//   sufficient_data      valid_spins >= 100; below, every figure is 0 and both
//                        lists are empty
//   chi_square           Σ (count - E)² / E with E = valid_spins / 37, 2 decimals
//   degrees_of_freedom   36
//   chi_square_p_value   P(χ²₃₆ >= chi_square), 4 decimals
//   numbers              37 records, number 0 to 36:
//     number, count, expected (E, 2 decimals),
//     z        (count - E) / √(valid_spins · 1/37 · 36/37), 4 decimals
//     p_value  two-sided normal p-value of z, 4 decimals
//     significant  still significant at 5 % after Holm's correction for the
//                  37 tests (decided on the unrounded p-values)
//   significant_numbers  the numbers marked significant, ascending
//   kuiper_v             Kuiper's V of the wheel positions against a fair
//                        wheel, 4 decimals; it does not depend on where the
//                        count of positions starts or on the direction, so a
//                        cluster is found wherever it sits on the wheel
//   kuiper_p_value       asymptotic p-value of V with Stephens' factor,
//                        4 decimals (conservative: the positions are discrete)
//   spins_for_detection  spins a two-sided 5 % test needs to catch, 8 times
//                        out of 10, one number falling at 1.5 times its fair
//                        rate of 1/37 (the same for every history)
//   message              one French line summing up the above
// Figures are rounded halves away from zero; the order of the spins does not
// matter.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace quillet::bias_detector {

inline constexpr std::size_t kEvidenceMinimumSpins = 100;
inline constexpr double kEvidenceAlpha = 0.05;
inline constexpr double kDetectionPower = 0.8;
inline constexpr double kDetectionRateRatio = 1.5;

struct NumberEvidence {
  std::uint8_t number = 0;
  std::uint64_t count = 0;
  double expected = 0;
  double z = 0;
  double p_value = 0;
  bool significant = false;
};

struct BiasEvidence {
  std::uint64_t total_spins = 0;
  std::uint64_t valid_spins = 0;
  bool sufficient_data = false;
  double chi_square = 0;
  std::int32_t degrees_of_freedom = 36;
  double chi_square_p_value = 0;
  std::vector<NumberEvidence> numbers;
  std::vector<std::uint8_t> significant_numbers;
  double kuiper_v = 0;
  double kuiper_p_value = 0;
  std::uint64_t spins_for_detection = 0;
  std::string message;
};

// Kuiper's V of the wheel positions of the valid spins against the uniform
// wheel, unrounded; 0 without a valid spin.
double wheel_kuiper_v(std::span<const std::uint8_t> spins);
// The same from the count of each number 0 to 36.
double wheel_kuiper_v(const std::array<std::uint64_t, 37>& counts);

// Spins needed to detect one number at 1.5 / 37 (80 % power, 5 % two-sided).
std::uint64_t spins_for_detection();

BiasEvidence bias_evidence(std::span<const std::uint8_t> spins);
// The same for a list given by its length `total` (values above 36
// included) and how often each number 0..36 occurs in it.
BiasEvidence bias_evidence(const std::array<std::uint64_t, 37>& counts, std::uint64_t total);

Json to_json(const NumberEvidence& value);
Json to_json(const BiasEvidence& value);

}  // namespace quillet::bias_detector
