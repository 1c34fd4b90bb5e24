/*
 * Builds a weighted table of which number followed which and ranks the successors of the latest
 * spin. One pass over the history fills the rows and their totals together; ranking then smooths a
 * row into probabilities, and the prediction function adds a confidence made of data volume, the
 * lead of the first successor and recency. Histories run newest first, so a transition goes from
 * index p + 1 to index p. A matrix has to be built before it is queried, as a fresh one has empty
 * rows.
 */
#include "analytics/markov.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.hpp"

namespace quillet::analytics {

using wheel::is_valid_number;

namespace {

constexpr double kMinRowTotal = 3.0;
constexpr std::size_t kMinHistory = 10;

// Descending by probability; NaN sorts last so the ordering stays strict
// and weak even for absurd decay factors.
bool more_probable(const std::pair<SpinNumber, double>& a, const std::pair<SpinNumber, double>& b) {
  if (std::isnan(a.second)) return false;
  if (std::isnan(b.second)) return true;
  return a.second > b.second;
}

}  // namespace

std::uint32_t truncate_to_u32(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  // Converting a double beyond the target's range is undefined behaviour, so the clamp must come
  // before the cast.
  if (value >= kMax) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

void MarkovMatrix::build(SpinHistory history, double decay) {
  for (auto& row : transitions_) row.fill(0.0);
  row_totals_.fill(0.0);
  decay_ = decay;
  total_transitions_ = 0;

  double w = 1.0;  // decay^p for the pair at index p
  // The weight is updated in the loop header so that the continue below cannot skip it. With decay
  // 0.5 the pairs at index 0, 1 and 2 weigh 1, 0.5 and 0.25, even if the one at index 1 is
  // dropped.
  for (std::size_t p = 0; p + 1 < history.size(); ++p, w *= decay) {
    const SpinNumber from = history[p + 1];
    const SpinNumber to = history[p];
    // One invalid spin inside the history drops two pairs, the one leading to it and the one
    // leaving it.
    if (!is_valid_number(from) || !is_valid_number(to)) continue;
    transitions_[from][to] += w;
    row_totals_[from] += w;
    // Stops at the maximum instead of wrapping to 0.
    if (total_transitions_ != std::numeric_limits<std::uint32_t>::max()) ++total_transitions_;
  }
}

MarkovMatrix MarkovMatrix::from_history(SpinHistory history, double decay) {
  MarkovMatrix m;
  m.build(history, decay);
  return m;
}

double MarkovMatrix::weight(SpinNumber from, SpinNumber to) const {
  if (!is_valid_number(from) || !is_valid_number(to)) return 0.0;
  return transitions_[from][to];
}

double MarkovMatrix::row_total(SpinNumber from) const {
  return is_valid_number(from) ? row_totals_[from] : 0.0;
}

void rank_markov_row(const MarkovRow& row, double total, double alpha_floor,
                     std::vector<std::pair<SpinNumber, double>>& out) {
  out.clear();
  if (!(total >= kMinRowTotal)) return;

  // Smoothing fades as the row fills: a total of 30 gives 2 / e, about 0.736, while 120 gives
  // about 0.037, which the floor then raises.
  const double alpha = std::max(2.0 * std::exp(-total / 30.0), alpha_floor);
  // Counts alpha once for each of the 37 numbers, so a whole row would sum to 1; the listed
  // successors sum to less when some were never seen. A weight of 6 in a total of 30 gives 6.736 /
  // 57.22, about 0.118.
  const double denominator = kPockets * alpha + total;
  // Insertion in rank order, after the equals already placed: a stable sort
  // of at most 37 entries that allocates nothing beyond `out`.
  for (int t = 0; t < kPockets; ++t) {
    if (!(row[t] > 0.0)) continue;
    const std::pair<SpinNumber, double> entry{static_cast<SpinNumber>(t),
                                              (row[t] + alpha) / denominator};
    auto place = out.end();
    while (place != out.begin() && more_probable(entry, *(place - 1))) --place;
    out.insert(place, entry);
  }
}

std::vector<std::pair<SpinNumber, double>> MarkovMatrix::ranked_successors(
    SpinNumber from, double alpha_floor) const {
  std::vector<std::pair<SpinNumber, double>> out;
  if (!is_valid_number(from)) return out;
  rank_markov_row(transitions_[from], row_totals_[from], alpha_floor, out);
  return out;
}

std::vector<std::pair<SpinNumber, double>> MarkovMatrix::predict(SpinNumber from,
                                                                 std::size_t count) const {
  auto out = ranked_successors(from, kPredictAlphaFloor);
  if (out.size() > count) out.resize(count);
  return out;
}

MarkovPredictionResult get_markov_predictions_with_decay(SpinHistory history, std::size_t count,
                                                         double decay) {
  MarkovPredictionResult result;
  const std::size_t length = history.size();
  if (length < kMinHistory) return result;

  MarkovMatrix matrix;
  matrix.build(history, decay);
  // Set before the early returns below, so the count is reported even when no prediction can be
  // made.
  result.total_transitions = matrix.total_transitions();

  const SpinNumber latest = history[0];
  // Can be read before the validity check because row_total gives 0 for an invalid number.
  const double total = matrix.row_total(latest);
  if (!is_valid_number(latest) || !(total >= kMinRowTotal)) return result;

  result.last_number_transitions = truncate_to_u32(total);
  auto ranked = matrix.ranked_successors(latest, 0.1);
  if (ranked.size() > count) ranked.resize(count);
  result.predictions.reserve(ranked.size());
  for (const auto& [number, probability] : ranked) {
    result.predictions.push_back(
        {number, probability, truncate_to_u32(matrix.weight(latest, number))});
  }
  if (result.predictions.empty()) return result;

  const double p1 = result.predictions[0].probability;
  // A lone successor has no rival, so its whole probability is its lead.
  const double margin = result.predictions.size() > 1 ? p1 - result.predictions[1].probability : p1;
  // Largest weight the k newest transitions can carry.
  const std::size_t k = std::min<std::size_t>(length - 1, 10);
  // With decay 0.97 and k = 10 this sums to about 8.75. It is an upper bound, taken without
  // looking at which numbers those spins were.
  double reachable = 0.0;
  double w = 1.0;
  for (std::size_t i = 0; i < k; ++i, w *= decay) reachable += w;

  const double volume = std::min(total / 30.0, 1.0) * 30.0;
  const double recency = total > 0.0 ? std::min(reachable / total, 1.0) * 30.0 : 0.0;
  // A total of 15, a margin of 0.05 and a reachable weight of 8.75 give 15 + 2 + 17.5 = 34.5.
  result.confidence = std::min(volume + margin * 100.0 * 0.4 + recency, 95.0);
  return result;
}

Json to_json(const MarkovPrediction& prediction) {
  Json j = Json::object();
  j["number"] = prediction.number;
  j["probability"] = json_number(prediction.probability);
  j["count"] = prediction.count;
  return j;
}

// An empty result still carries all its keys, with an empty array for the predictions.
Json to_json(const MarkovPredictionResult& result) {
  Json predictions = Json::array();
  for (const auto& p : result.predictions) predictions.push_back(to_json(p));
  Json j = Json::object();
  j["predictions"] = std::move(predictions);
  j["total_transitions"] = result.total_transitions;
  j["last_number_transitions"] = result.last_number_transitions;
  j["confidence"] = json_number(result.confidence);
  return j;
}

}  // namespace quillet::analytics
