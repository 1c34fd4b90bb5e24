#pragma once
// First-order Markov model of which number follows which, with exponentially
// decaying weights: the newest transition weighs 1, the one before it the
// decay factor, and so on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "wheel/wheel.hpp"

namespace quillet::analytics {

using wheel::kPockets;
using wheel::SpinHistory;
using wheel::SpinNumber;

inline constexpr double kDefaultMarkovDecay = 0.97;
// Smallest smoothing constant of MarkovMatrix::predict.
inline constexpr double kPredictAlphaFloor = 0.05;

// One row of transition weights: what follows one number.
using MarkovRow = std::array<double, kPockets>;

// Transition weights from the older spin (row) to the newer spin (column).
// A plain fixed-size value (about 11 KB): it lives on the stack and is
// rebuilt from scratch on every use, never allocated.
class MarkovMatrix {
 public:
  MarkovMatrix() = default;

  // Zeroes the matrix and counts every consecutive pair of valid numbers of
  // `history` (newest first) in one pass. The pair at index p from the newest
  // weighs decay^p, whether or not earlier pairs were skipped.
  void build(SpinHistory history, double decay = kDefaultMarkovDecay);
  static MarkovMatrix from_history(SpinHistory history, double decay = kDefaultMarkovDecay);

  // The most probable successors of `from`, most probable first (equal
  // probabilities keep the lower number first), at most `count` of them.
  // Empty when `from` is invalid or its row total is below 3. Only numbers
  // seen after `from` are listed; probabilities are smoothed with
  // alpha = max(2 e^(-T/30), 0.05).
  std::vector<std::pair<SpinNumber, double>> predict(SpinNumber from, std::size_t count) const;

  // Same ranking with a chosen floor for the smoothing constant (0.05 above,
  // 0.1 for the command's own predictions). Not truncated.
  std::vector<std::pair<SpinNumber, double>> ranked_successors(SpinNumber from,
                                                               double alpha_floor) const;

  // Weight of the transitions from -> to; 0 for an invalid number.
  double weight(SpinNumber from, SpinNumber to) const;
  // Sum of the row of `from`; 0 for an invalid number.
  double row_total(SpinNumber from) const;
  double decay() const { return decay_; }
  // Consecutive pairs of valid numbers counted by the last build.
  std::uint32_t total_transitions() const { return total_transitions_; }

 private:
  std::array<MarkovRow, kPockets> transitions_{};
  std::array<double, kPockets> row_totals_{};
  double decay_ = kDefaultMarkovDecay;
  std::uint32_t total_transitions_ = 0;
};

// The ranking MarkovMatrix::ranked_successors gives for a row with weights
// `row` and total `total`, written into `out` (cleared first). Models that
// keep a row of their own rank it with this, so both rank alike bit for bit.
void rank_markov_row(const MarkovRow& row, double total, double alpha_floor,
                     std::vector<std::pair<SpinNumber, double>>& out);

struct MarkovPrediction {
  SpinNumber number = 0;
  double probability = 0.0;
  // Decayed weight of the transition, truncated toward zero.
  std::uint32_t count = 0;
};

struct MarkovPredictionResult {
  std::vector<MarkovPrediction> predictions;
  std::uint32_t total_transitions = 0;
  std::uint32_t last_number_transitions = 0;
  double confidence = 0.0;  // 0..95
};

// The successors of the latest spin with a confidence figure. Histories
// shorter than 10 spins give the empty result.
MarkovPredictionResult get_markov_predictions_with_decay(SpinHistory history, std::size_t count,
                                                         double decay);

// A float truncated toward zero into 0..4294967295 (NaN gives 0).
std::uint32_t truncate_to_u32(double value);

Json to_json(const MarkovPrediction& prediction);
Json to_json(const MarkovPredictionResult& result);

}  // namespace quillet::analytics
