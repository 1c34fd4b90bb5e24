#pragma once
// The dealer's signature: how many pockets the ball tends to travel from
// one result to the next, how steadily, and which pockets that points to.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analytics/wheel.hpp"
#include "common/json.hpp"

namespace quillet::backtester {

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

}  // namespace quillet::backtester
