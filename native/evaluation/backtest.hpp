#pragma once
// Replay of a recorded history as if a strategy had been played on it from a
// starting bankroll, and the comparison of the built-in strategies.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "wheel/wheel.hpp"

namespace quillet::evaluation {

using wheel::is_valid_number;
using wheel::kPockets;
using wheel::SpinHistory;
using wheel::SpinNumber;

struct BacktestConfig {
  std::vector<SpinNumber> history;  // newest first
  double initial_capital = 0.0;
  double chip_value = 0.0;
  std::string strategy;
  std::string martingale_type;
  std::uint32_t max_martingale = 0;
  bool use_kelly = false;
  double kelly_safety = 0.0;
  // Oldest spins used only as prior knowledge before the first replayed bet.
  std::uint64_t min_history_for_prediction = 0;
};

struct SpinResult {
  std::uint64_t spin_index = 0;  // spins before this one
  SpinNumber number = 0;
  std::vector<SpinNumber> bet_numbers;  // ascending
  double stake = 0.0;
  bool win = false;
  double payout = 0.0;
  double capital_after = 0.0;
  std::uint32_t martingale_level = 0;  // level the next bet uses
};

struct StrategyStats {
  std::uint64_t markov_predictions = 0;
  std::uint64_t markov_hits = 0;
  std::uint64_t signature_predictions = 0;
  std::uint64_t signature_hits = 0;
  double sector_coverage = 0.0;
};

struct BacktestResult {
  std::uint64_t total_spins = 0;
  std::uint64_t wins = 0;
  std::uint64_t losses = 0;
  double win_rate = 0.0;
  double final_capital = 0.0;
  double profit = 0.0;
  double profit_percent = 0.0;
  double max_drawdown = 0.0;
  double max_drawdown_percent = 0.0;
  std::uint64_t best_streak = 0;
  std::uint64_t worst_streak = 0;
  double roi = 0.0;
  double sharpe_ratio = 0.0;
  double total_staked = 0.0;
  double avg_bet = 0.0;
  std::vector<SpinResult> spin_results;
  std::vector<double> capital_history;
  StrategyStats strategy_stats;
};

struct MultiStrategyResult {
  std::vector<std::pair<std::string, BacktestResult>> results;
  std::string best_strategy;
  double best_profit = 0.0;
};

enum class Strategy { Tiers, Voisins, Orphelins, Sectors, Markov, Signature, Sniper, None };

// Built-in strategies in comparison order.
inline constexpr std::array<std::string_view, 7> kStrategyNames = {
    "tiers", "voisins", "orphelins", "sectors", "markov", "signature", "sniper"};

// Unknown names give Strategy::None, which bets nothing.
Strategy parse_strategy(std::string_view name);

// The numbers bet on a spin, as a set over 0..36.
struct BetSet {
  std::array<bool, kPockets> members{};
  std::size_t size = 0;

  void add(SpinNumber n) {
    if (is_valid_number(n) && !members[n]) {
      members[n] = true;
      ++size;
    }
  }
  bool contains(SpinNumber n) const { return is_valid_number(n) && members[n]; }
  std::vector<SpinNumber> ascending() const;
};

// The numbers `strategy` bets on the spin after `past` (newest first),
// rebuilding the Markov matrix and the dealer signature from the whole past.
BetSet choose_numbers(Strategy strategy, SpinHistory past);

BacktestResult run_backtest(const BacktestConfig& config);

// run_backtest without the spin-by-spin part: spin_results and
// capital_history stay empty and sharpe_ratio 0; every other field is the
// same bit for bit. For callers that replay many times and keep the totals.
BacktestResult run_backtest_summary(const BacktestConfig& config);

// The replay exactly as described step by step: both models rebuilt from the
// whole past for every spin. run_backtest gives the same result faster; this
// one is kept as its reference.
BacktestResult run_backtest_reference(const BacktestConfig& config);

// The seven built-in strategies on the same configuration (its own strategy
// is ignored); the first with the highest profit is best.
MultiStrategyResult compare_strategies(const BacktestConfig& config);

// The Markov pairs a replay of `config` with the Markov or SNIPER strategy
// goes through: for every replayed spin, the pairs of its past that start
// from its latest number. The replay's cost grows with it: about the square
// of the history's length over 74 for uniform spins, over 2 for a history
// of one repeated number.
std::uint64_t markov_work(const BacktestConfig& config);

// compare_strategies written straight to its compact JSON text: the same
// text as dumping to_json(compare_strategies(config)), holding one
// strategy's replay at a time instead of all seven and their JSON trees.
std::string compare_strategies_text(const BacktestConfig& config);

Json to_json(const SpinResult& spin);
Json to_json(const StrategyStats& stats);
Json to_json(const BacktestResult& result);
Json to_json(const MultiStrategyResult& result);

// Compact text of to_json(result), written record by record.
std::string to_json_text(const BacktestResult& result);

}  // namespace quillet::evaluation
