#pragma once
// The dealer's signature: how many pockets the ball tends to travel from
// one result to the next, how steadily, and which pockets that points to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "wheel/wheel.hpp"

namespace quillet::analytics {

using wheel::SpinHistory;
using wheel::SpinNumber;

// Below this consistency the signature predicts nothing.
inline constexpr double kMinSignatureConsistency = 30.0;

struct DealerSignature {
  // Signed wheel distances of the history, newest pair first; pairs with an
  // invalid number are skipped.
  std::vector<std::int32_t> distances;
  double avg_distance = 0.0;
  double std_dev = 0.0;      // population form
  double consistency = 0.0;  // 0..100

  static DealerSignature from_history(SpinHistory history);

  // [floor(avg - std), ceil(avg + std)], saturated to 32 bits.
  std::pair<std::int32_t, std::int32_t> distance_range() const;

  // The figures above from their parts, shared with models that keep
  // running sums of the distances instead of the list.
  // Consistency of `count` distances (more than 2) spread by `std_dev`.
  static double consistency_of(double count, double std_dev) {
    // A long record counts fully from 10 distances when the spread is tight,
    // from 15 otherwise; a spread of 15 pockets or more means no habit at all.
    const double record_length = std_dev < 2.0 ? 7.0 : 12.0;
    const double record = std::clamp((count - 3.0) / record_length, 0.0, 1.0);
    const double steadiness = std::max(1.0 - std_dev / 15.0, 0.0);
    return record * steadiness * 100.0;
  }
  static std::pair<std::int32_t, std::int32_t> range_of(double avg_distance, double std_dev);
  // Appends to `out` the pockets at offsets range.first..range.second from
  // the valid number `latest`, in ascending order of offset, until `out`
  // holds `count` numbers.
  static void append_pockets(SpinNumber latest, std::pair<std::int32_t, std::int32_t> range,
                             std::size_t count, std::vector<SpinNumber>& out);

  // The pockets at offsets lo..hi of distance_range() from `latest`, in
  // ascending order of offset, at most `count` of them. Empty when the
  // consistency is below 30 or `latest` is invalid.
  std::vector<SpinNumber> predict(SpinNumber latest, std::size_t count) const;
};

struct SignaturePredictionResult {
  std::vector<SpinNumber> predictions;
  double avg_distance = 0.0;
  double std_dev = 0.0;
  double consistency = 0.0;
  std::vector<std::int32_t> distance_history;
  std::pair<std::int32_t, std::int32_t> predicted_distance_range{0, 0};
};

// Signature of the history and its prediction from the latest spin.
// Histories shorter than 15 spins give the empty result.
SignaturePredictionResult get_signature_predictions(SpinHistory history, std::size_t count);

Json to_json(const SignaturePredictionResult& result);

}  // namespace quillet::analytics
