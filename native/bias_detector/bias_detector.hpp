#pragma once
// Wheel bias detection: a chi-square test on the frequency of each number,
// a Kolmogorov-Smirnov test on the wheel positions of the results, and a
// full analysis that merges both into one verdict and a play recommendation.
//
// Every operation is a pure function of the spin list it receives. The order
// of the list does not matter. Values above 36 are not counted by either test
// but still count in the list length n and in the 100-spin minimum.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quillet::bias_detector {

using SpinNumber = std::uint8_t;
using SpinList = std::span<const SpinNumber>;
// How often each number 0..36 occurs in a list.
using NumberCounts = std::array<std::uint64_t, 37>;

inline constexpr std::size_t kMinimumSpins = 100;
inline constexpr double kPerNumberThreshold = 3.841;  // chi-square, 1 dof, 95 %
inline constexpr double kWeakThreshold = 50.998;      // 36 dof, 95 %
inline constexpr double kModerateThreshold = 58.619;  // 36 dof, 99 %
inline constexpr double kStrongThreshold = 67.985;    // 36 dof, 99.9 %
inline constexpr std::int32_t kDegreesOfFreedom = 36;
inline constexpr double kKsCoefficient = 1.358;  // 95 %: critical value = 1.358 / sqrt(m)
inline constexpr int kSectorHalfWidth = 4;
inline constexpr std::size_t kSectorSize = 2 * kSectorHalfWidth + 1;
inline constexpr std::size_t kHotSuggestedWeak = 7;
inline constexpr std::size_t kHotSuggestedModerate = 10;
inline constexpr std::size_t kHotSuggestedStrong = 13;
inline constexpr std::size_t kHotInSummary = 5;

enum class BiasLevel { None, Weak, Moderate, Strong, InsufficientData };
enum class BiasDirection { Hot, Cold };
enum class PlayAction { PlayAggressive, PlayNormal, PlayCautious, DontPlay, Wait };

std::string_view to_string(BiasLevel level);
std::string_view to_string(BiasDirection direction);
std::string_view to_string(PlayAction action);

// One number whose own chi-square term exceeds the per-number threshold.
struct BiasedNumber {
  SpinNumber number = 0;
  std::uint32_t observed = 0;
  double expected = 0;           // n / 37, 2 decimals
  double deviation_percent = 0;  // (observed - E) / E * 100, 2 decimals
  BiasDirection direction = BiasDirection::Cold;
  double contribution = 0;  // (observed - E)^2 / E, 2 decimals
};

struct PlayRecommendation {
  PlayAction action = PlayAction::Wait;
  std::uint8_t confidence = 0;  // percent: 0, 60, 75 or 90
  std::vector<SpinNumber> suggested_numbers;
  std::string message;
  double kelly_multiplier = 0;  // 0, 0.5, 1.0 or 1.5
};

struct BiasResult {
  double chi_square_value = 0;  // 2 decimals
  std::int32_t degrees_of_freedom = kDegreesOfFreedom;
  BiasLevel bias_level = BiasLevel::InsufficientData;
  std::vector<BiasedNumber> biased_numbers;  // largest |deviation| first
  std::uint64_t total_spins = 0;             // length of the list received
  PlayRecommendation recommendation;
};

struct SectorBiasResult {
  double ks_statistic = 0;    // 4 decimals
  double critical_value = 0;  // 4 decimals
  bool has_sector_bias = false;
  std::optional<std::vector<SpinNumber>> dominant_sector;  // 9 numbers around the peak
  std::uint8_t peak_wheel_position = 0;
  std::string message;
};

struct FullBiasAnalysis {
  BiasResult chi_square;
  SectorBiasResult ks_sector;
  BiasLevel overall_bias = BiasLevel::InsufficientData;
  std::vector<SpinNumber> suggested_numbers;  // ascending
  bool playable = false;
  std::string summary;
};

class BiasDetector {
 public:
  BiasResult chi_square_test(SpinList spins) const;
  SectorBiasResult ks_sector_test(SpinList spins) const;
  FullBiasAnalysis full_analysis(SpinList spins) const;

  // The same operations on a list given by its length and its counts (a
  // list too long to send, such as the spin journal): `total` is the length,
  // values above 36 included, so it is at least the sum of the counts.
  BiasResult chi_square_test(const NumberCounts& counts, std::uint64_t total) const;
  SectorBiasResult ks_sector_test(const NumberCounts& counts, std::uint64_t total) const;
  FullBiasAnalysis full_analysis(const NumberCounts& counts, std::uint64_t total) const;
};

// 100 - current below the minimum, else 0.
constexpr std::uint64_t spins_needed(std::uint64_t current) {
  return current < kMinimumSpins ? kMinimumSpins - current : 0;
}

// Result records as the bridge sends them: fields in record order,
// enumerations as their names.
Json to_json(const BiasedNumber& value);
Json to_json(const PlayRecommendation& value);
Json to_json(const BiasResult& value);
Json to_json(const SectorBiasResult& value);
Json to_json(const FullBiasAnalysis& value);

}  // namespace quillet::bias_detector
