#pragma once
// Walk-forward validation: the history is cut into successive windows; a
// training slice picks a fixed list of numbers and the following test slice
// plays it flat, one chip per number per spin. Window results are then
// aggregated into win-rate statistics, profit figures and a reliability
// score.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/status.hpp"
#include "wheel/wheel.hpp"

namespace quillet::evaluation {

using wheel::SpinHistory;
using wheel::SpinNumber;

struct WalkForwardConfig {
  std::uint64_t train_window = 200;
  std::uint64_t test_window = 50;
  std::uint64_t step_size = 25;
  std::string strategy = "hot";
  std::uint64_t numbers_to_play = 13;
  double initial_capital = 1000.0;
  double chip_value = 1.0;
};

struct WindowResult {
  std::uint64_t test_start = 0;
  std::uint64_t test_end = 0;
  double win_rate = 0.0;
  double profit = 0.0;
  std::uint64_t hits = 0;
  std::uint64_t total = 0;
  std::vector<SpinNumber> predicted_numbers;
};

struct AggregateMetrics {
  double avg_win_rate = 0.0;
  double win_rate_std = 0.0;
  double worst_win_rate = 0.0;
  double best_win_rate = 0.0;
  double total_profit = 0.0;
  double roi = 0.0;
  std::uint64_t profitable_windows = 0;
  std::uint64_t total_windows = 0;
  double sharpe_ratio = 0.0;
  double max_drawdown = 0.0;
  double reliability_score = 0.0;
};

struct WalkForwardResult {
  std::vector<WindowResult> windows;
  AggregateMetrics aggregate;
  WalkForwardConfig config;
};

// Whether a configuration can run, or why not (a step of 0 never advances, a
// training window of 0 has no last spin).
Status check_config(const WalkForwardConfig& config);

// The list a training slice chooses for a strategy, at most `count` numbers;
// an unknown strategy name plays "hot".
std::vector<SpinNumber> train_numbers(SpinHistory slice, const std::string& strategy,
                                      std::uint64_t count);

// Runs the walk, or says why check_config() objects.
Result<WalkForwardResult> run_walk_forward(SpinHistory history, const WalkForwardConfig& config);

// Aggregates window results (exposed for the drawdown and score rules).
AggregateMetrics aggregate_windows(const std::vector<WindowResult>& windows,
                                   const WalkForwardConfig& config);

Json to_json(const WalkForwardConfig& config);
Json to_json(const WindowResult& window);
Json to_json(const AggregateMetrics& aggregate);
Json to_json(const WalkForwardResult& result);

}  // namespace quillet::evaluation
