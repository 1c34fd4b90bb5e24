/*
 * Merges several signals into one score per wheel number, then turns the best scores into numbers
 * to play and a stake. Markov and signature scores go onto a shared board first; the consensus
 * step multiplies what is there, so it has to run after them and before the hot arc and neighbour
 * bonuses, which are added unboosted. Each contribution leaves a label, and the labels decide
 * later which numbers count as backed more than once. The board is then ranked, cut to the
 * requested length and sized through the Kelly calculation.
 */
#include "analytics/advanced.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "analytics/markov.hpp"
#include "analytics/signature.hpp"
#include "common/numeric.hpp"

namespace quillet::analytics {

using wheel::is_valid_number;
using wheel::kPockets;
using wheel::number_at;
using wheel::wheel_position;

namespace {

// Asked of the Markov and the signature predictor alike, whatever the caller's target_count, which
// cuts only the merged ranking.
constexpr std::size_t kSignalCount = 10;
constexpr double kMarkovWeight = 3.0;
constexpr double kSignatureWeight = 2.5;
constexpr double kSignatureStep = 0.1;
constexpr double kConsensusMinimum = 30.0;
constexpr int kConsensusReach = 5;  // a circular distance below this agrees
constexpr double kConsensusBoost = 1.5;
constexpr int kArcWidth = 5;
constexpr int kArcCount = 8;  // the last arc holds positions 35 and 36 only
constexpr std::size_t kArcSpins = 5;
constexpr int kArcMinCount = 2;
constexpr double kHotArcBonus = 1.5;
constexpr double kNeighbourBonus = 1.0;
constexpr std::size_t kMaxRecommended = 7;
constexpr std::size_t kMaxFallbackBet = 10;
constexpr double kMaxCombinedConfidence = 90.0;

// A percentage written with no decimals, halves away from zero.
std::string whole_percent(double value) { return format_shortest(std::round(value) + 0.0); }

// Scores keyed by number; a number enters the first time a step touches it.
struct Scoreboard {
  // Kept apart from the score because a touched number can stand at 0 and must still enter the
  // ranking.
  std::array<bool, kPockets> present{};
  std::array<double, kPockets> score{};
  std::array<std::vector<std::string>, kPockets> sources;

  void touch(SpinNumber n) { present[n] = true; }
  void add(SpinNumber n, double amount, std::string label) {
    touch(n);
    score[n] += amount;
    sources[n].push_back(std::move(label));
  }
  bool has(SpinNumber n, const std::string& label) const {
    return std::find(sources[n].begin(), sources[n].end(), label) != sources[n].end();
  }
};

// Descending by score; NaN last so the ordering stays strict and weak.
bool scores_higher(const CombinedPrediction& a, const CombinedPrediction& b) {
  if (std::isnan(a.score)) return false;
  if (std::isnan(b.score)) return true;
  return a.score > b.score;
}

// Boosts the nine pockets around the midpoint of the first Markov and signature pair that stand
// close together. Pairs are tried in list order with the Markov number in the outer loop, so an
// earlier Markov number wins over an earlier signature number.
void apply_consensus(const MarkovPredictionResult& markov,
                     const SignaturePredictionResult& signature, Scoreboard& board,
                     ConsensusInfo& consensus) {
  // Written as negated comparisons so that a NaN confidence also leaves the board unboosted.
  if (!(markov.confidence >= kConsensusMinimum) || !(signature.consistency >= kConsensusMinimum)) {
    return;
  }
  for (const auto& mp : markov.predictions) {
    for (const SpinNumber s : signature.predictions) {
      const auto found = consensus_centre(mp.number, s);
      if (!found) continue;
      const int centre = *found;
      consensus.active = true;
      consensus.sector_center = number_at(centre);
      consensus.markov_in_sector = {mp.number};
      consensus.signature_in_sector = {s};
      // A centre of 2 asks for positions -2 to 6, so this relies on number_at wrapping around the
      // wheel.
      for (int offset = -4; offset <= 4; ++offset) {
        const SpinNumber x = number_at(centre + offset);
        board.touch(x);
        // A number without a score stays at 0 * 1.5 = 0, yet it joins the ranking and gains a
        // label that counts when numbers are recommended.
        board.score[x] *= kConsensusBoost;
        if (!board.has(x, "CONSENSUS")) board.sources[x].push_back("CONSENSUS");
        auto& boosted = consensus.boosted_numbers;
        if (std::find(boosted.begin(), boosted.end(), x) == boosted.end()) boosted.push_back(x);
      }
      return;  // only the first agreeing pair counts
    }
  }
}

void apply_hot_arc(SpinHistory history, Scoreboard& board) {
  if (history.size() < kArcSpins) return;
  std::array<int, kArcCount> counts{};
  for (std::size_t i = 0; i < kArcSpins; ++i) {
    // Integer division picks the arc: position 12 falls in arc 2, which starts at position 10. An
    // invalid spin adds to no arc but still uses up one of the five places.
    if (is_valid_number(history[i])) ++counts[wheel_position(history[i]) / kArcWidth];
  }
  // The first (lowest) arc wins a tie.
  const auto hot =
      static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  if (counts[hot] < kArcMinCount) return;
  for (int p = hot * kArcWidth; p < hot * kArcWidth + kArcWidth; ++p) {
    board.add(number_at(p), kHotArcBonus, "HOT");
  }
}

// The latest number itself gets nothing here. Both distances earn the same bonus; only the label
// tells them apart.
void apply_neighbours(SpinHistory history, Scoreboard& board) {
  if (history.empty() || !is_valid_number(history[0])) return;
  const int c = wheel_position(history[0]);
  board.add(number_at(c - 2), kNeighbourBonus, "V2");
  board.add(number_at(c - 1), kNeighbourBonus, "V1");
  board.add(number_at(c + 1), kNeighbourBonus, "V1");
  board.add(number_at(c + 2), kNeighbourBonus, "V2");
}

}  // namespace

std::optional<int> consensus_centre(SpinNumber markov, SpinNumber signature) {
  if (!is_valid_number(markov) || !is_valid_number(signature)) return std::nullopt;
  const int a = wheel_position(markov);
  const int b = wheel_position(signature);
  // Positions 10 and 13 give d = 3 and the centre 23 / 2 = 11. Positions 35 and 2 give d = 33, a
  // circular distance of min(33, 4) = 4 and the centre (74 / 2) % 37 = 0; their plain average, 18,
  // would lie on the far side of the wheel.
  const int d = std::abs(a - b);
  if (std::min(d, kPockets - d) >= kConsensusReach) return std::nullopt;
  // Within reach, d is at most 4 or at least 33 (the pair straddles position 0).
  return d <= 18 ? (a + b) / 2 : ((a + b + kPockets) / 2) % kPockets;
}

AdvancedPredictionResult get_advanced_predictions(SpinHistory history, double capital,
                                                  double chip_value, double kelly_safety,
                                                  std::size_t target_count) {
  AdvancedPredictionResult r;
  Scoreboard board;

  const MarkovPredictionResult markov =
      get_markov_predictions_with_decay(history, kSignalCount, kDefaultMarkovDecay);
  for (const auto& p : markov.predictions) {
    // A successor with probability 0.2 at confidence 50 scores 0.2 * 50 / 100 * 3.0 = 0.3 and is
    // labelled MKV(20%).
    board.add(p.number, p.probability * markov.confidence / 100.0 * kMarkovWeight,
              "MKV(" + whole_percent(p.probability * 100.0) + "%)");
  }

  const SignaturePredictionResult signature = get_signature_predictions(history, kSignalCount);
  const std::string signature_label = "SIG(" + whole_percent(signature.consistency) + "%)";
  // Each place down the list costs a tenth of the weight: at consistency 40 the first number
  // scores 1.0 * 0.4 * 2.5 = 1.0 and the second 0.9. A skipped invalid number keeps its place, so
  // those after it do not move up.
  for (std::size_t i = 0; i < signature.predictions.size(); ++i) {
    const SpinNumber n = signature.predictions[i];
    if (!is_valid_number(n)) continue;
    board.add(n,
              (1.0 - kSignatureStep * static_cast<double>(i)) * signature.consistency / 100.0 *
                  kSignatureWeight,
              signature_label);
  }

  apply_consensus(markov, signature, board, r.consensus);
  apply_hot_arc(history, board);
  apply_neighbours(history, board);

  // Ranking: ascending numbers, then a stable sort by score.
  for (int n = 0; n < kPockets; ++n) {
    if (!board.present[n]) continue;
    // Moves the labels out of the board, so board.sources must not be read after this loop.
    r.predictions.push_back(
        {static_cast<SpinNumber>(n), board.score[n], std::move(board.sources[n])});
  }
  std::stable_sort(r.predictions.begin(), r.predictions.end(), scores_higher);
  // Cutting before the recommendation means a small target_count also limits the numbers to play
  // and, through their count, the stake.
  if (r.predictions.size() > target_count) r.predictions.resize(target_count);

  for (const auto& p : r.predictions) {
    if (r.recommended_numbers.size() == kMaxRecommended) break;
    // Two labels are required, so a high score from one contribution is passed over here. The
    // picks keep their ranking order.
    if (p.sources.size() >= 2) r.recommended_numbers.push_back(p.number);
  }
  std::size_t bet_numbers = r.recommended_numbers.size();
  // When no number has two labels, the top of the ranking stands in. The list stops at seven while
  // the count used for sizing may reach ten: twelve predictions give seven recommended numbers and
  // bet_numbers = 10.
  if (bet_numbers == 0) {
    for (std::size_t i = 0; i < std::min(r.predictions.size(), kMaxRecommended); ++i) {
      r.recommended_numbers.push_back(r.predictions[i].number);
    }
    bet_numbers = std::min(r.predictions.size(), kMaxFallbackBet);
  }

  r.markov_confidence = markov.confidence;
  r.signature_confidence = signature.consistency;
  // Confidences of 60 and 40 combine to 50; this mean, not either signal alone, drives the stake
  // below.
  r.combined_confidence =
      std::min(0.5 * markov.confidence + 0.5 * signature.consistency, kMaxCombinedConfidence);
  r.kelly_bet =
      calculate_kelly_bet(capital, bet_numbers, r.combined_confidence, chip_value, kelly_safety);
  return r;
}

Json to_json(const CombinedPrediction& prediction) {
  Json j = Json::object();
  j["number"] = prediction.number;
  j["score"] = json_number(prediction.score);
  j["sources"] = prediction.sources;
  return j;
}

Json to_json(const ConsensusInfo& consensus) {
  Json j = Json::object();
  j["active"] = consensus.active;
  // Without a consensus the key is still written, as null.
  j["sector_center"] = consensus.sector_center ? Json(*consensus.sector_center) : Json(nullptr);
  j["boosted_numbers"] = consensus.boosted_numbers;
  j["markov_in_sector"] = consensus.markov_in_sector;
  j["signature_in_sector"] = consensus.signature_in_sector;
  return j;
}

Json to_json(const AdvancedPredictionResult& result) {
  Json predictions = Json::array();
  for (const auto& p : result.predictions) predictions.push_back(to_json(p));
  Json j = Json::object();
  j["predictions"] = std::move(predictions);
  j["markov_confidence"] = json_number(result.markov_confidence);
  j["signature_confidence"] = json_number(result.signature_confidence);
  j["combined_confidence"] = json_number(result.combined_confidence);
  j["recommended_numbers"] = result.recommended_numbers;
  j["kelly_bet"] = to_json(result.kelly_bet);
  j["consensus"] = to_json(result.consensus);
  return j;
}

}  // namespace quillet::analytics
