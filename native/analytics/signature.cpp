/*
 * Turns a newest-first spin history into signed wheel distances and, from those, a run of pockets
 * around the latest result. Building the signature fills the distances first, then the mean,
 * spread and consistency; prediction reads only those figures and walks the offset range from the
 * latest number's wheel position. The static helpers take plain figures, so a caller without a
 * distance list gets the same range and pockets.
 */
#include "analytics/signature.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.hpp"

namespace quillet::analytics {

using wheel::is_valid_number;
using wheel::number_at;
using wheel::wheel_distance;
using wheel::wheel_position;

namespace {

constexpr std::size_t kMinHistory = 15;

// Casting NaN or a double outside the int32 range is undefined behaviour, so those cases are
// settled before the cast. NaN fails both comparisons and needs its own test.
std::int32_t saturate_i32(double value) {
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(value)) return 0;
  if (value <= lo) return std::numeric_limits<std::int32_t>::min();
  if (value >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace

DealerSignature DealerSignature::from_history(SpinHistory history) {
  DealerSignature s;
  if (history.size() >= 2) s.distances.reserve(history.size() - 1);
  for (std::size_t i = 0; i + 1 < history.size(); ++i) {
    if (const auto d = wheel_distance(history[i + 1], history[i])) s.distances.push_back(*d);
  }

  const std::size_t n = s.distances.size();
  // With two distances or fewer the figures stay 0, but the distances gathered so far are still
  // returned.
  if (n <= 2) return s;

  double sum = 0.0;
  for (const auto d : s.distances) sum += d;
  const double count = static_cast<double>(n);
  s.avg_distance = sum / count;
  double squares = 0.0;
  for (const auto d : s.distances) squares += (d - s.avg_distance) * (d - s.avg_distance);
  s.std_dev = std::sqrt(squares / count);

  s.consistency = consistency_of(count, s.std_dev);
  return s;
}

std::pair<std::int32_t, std::int32_t> DealerSignature::range_of(double avg_distance,
                                                                double std_dev) {
  return {saturate_i32(std::floor(avg_distance - std_dev)),
          saturate_i32(std::ceil(avg_distance + std_dev))};
}

std::pair<std::int32_t, std::int32_t> DealerSignature::distance_range() const {
  return range_of(avg_distance, std_dev);
}

void DealerSignature::append_pockets(SpinNumber latest, std::pair<std::int32_t, std::int32_t> range,
                                     std::size_t count, std::vector<SpinNumber>& out) {
  const std::int64_t origin = wheel_position(latest);
  // A 64-bit j can step past an upper bound of INT32_MAX and end the loop. The sum may be
  // negative: position 0 with offset -2 wraps to position 35.
  for (std::int64_t j = range.first; j <= range.second && out.size() < count; ++j)
    out.push_back(number_at(origin + j));
}

std::vector<SpinNumber> DealerSignature::predict(SpinNumber latest, std::size_t count) const {
  std::vector<SpinNumber> out;
  // The negated comparison turns away a NaN consistency too, which a plain less-than would let
  // through.
  if (!(consistency >= kMinSignatureConsistency) || !is_valid_number(latest)) return out;
  append_pockets(latest, distance_range(), count, out);
  return out;
}

SignaturePredictionResult get_signature_predictions(SpinHistory history, std::size_t count) {
  SignaturePredictionResult result;
  if (history.size() < kMinHistory) return result;

  DealerSignature signature = DealerSignature::from_history(history);
  result.predictions = signature.predict(history[0], count);
  result.avg_distance = signature.avg_distance;
  result.std_dev = signature.std_dev;
  result.consistency = signature.consistency;
  // The range is reported even when the consistency is too low for predictions.
  result.predicted_distance_range = signature.distance_range();
  result.distance_history = std::move(signature.distances);
  return result;
}

Json to_json(const SignaturePredictionResult& result) {
  Json j = Json::object();
  j["predictions"] = result.predictions;
  j["avg_distance"] = json_number(result.avg_distance);
  j["std_dev"] = json_number(result.std_dev);
  j["consistency"] = json_number(result.consistency);
  j["distance_history"] = result.distance_history;
  j["predicted_distance_range"] =
      Json::array({result.predicted_distance_range.first, result.predicted_distance_range.second});
  return j;
}

}  // namespace quillet::analytics
