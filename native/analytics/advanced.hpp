#pragma once
// One scored list of numbers for the next spin from several signals: the
// Markov successors, the dealer signature, their agreement on a region of
// the wheel, a recently repeated five-pocket arc and the latest spin's
// neighbours; with the numbers to play and a Kelly-sized bet for them.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analytics/kelly.hpp"
#include "common/json.hpp"
#include "wheel/wheel.hpp"

namespace quillet::analytics {

using wheel::SpinHistory;
using wheel::SpinNumber;

struct CombinedPrediction {
  SpinNumber number = 0;
  double score = 0.0;
  // One label per contribution, in the order they were made.
  std::vector<std::string> sources;
};

struct ConsensusInfo {
  bool active = false;
  std::optional<SpinNumber> sector_center;
  std::vector<SpinNumber> boosted_numbers;
  std::vector<SpinNumber> markov_in_sector;
  std::vector<SpinNumber> signature_in_sector;
};

struct AdvancedPredictionResult {
  std::vector<CombinedPrediction> predictions;
  double markov_confidence = 0.0;
  double signature_confidence = 0.0;
  double combined_confidence = 0.0;
  std::vector<SpinNumber> recommended_numbers;
  KellyBetResult kelly_bet;
  ConsensusInfo consensus;
};

// Predictions with equal scores come in ascending number order; when two
// arcs share the highest count among the five newest spins, the arc with
// the lower index is the hot one.
AdvancedPredictionResult get_advanced_predictions(SpinHistory history, double capital,
                                                  double chip_value, double kelly_safety,
                                                  std::size_t target_count);

// Wheel position midway between a Markov and a signature number along the
// shorter arc (rounded down in position order), when they stand fewer than
// five pockets apart; empty otherwise or for an invalid number.
std::optional<int> consensus_centre(SpinNumber markov, SpinNumber signature);

Json to_json(const CombinedPrediction& prediction);
Json to_json(const ConsensusInfo& consensus);
Json to_json(const AdvancedPredictionResult& result);

}  // namespace quillet::analytics
