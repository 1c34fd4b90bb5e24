/*
 * Slides a training slice and the test slice right behind it along a spin history, scores each
 * window and condenses the windows into summary figures. run_walk_forward() checks the
 * configuration, gets a list from train_numbers(), plays it over the test slice and hands the
 * collected windows to aggregate_windows(). The list builders see the training slice alone, so no
 * test spin influences the numbers played on it. No state survives between calls, and the
 * to_json() overloads only convert finished results.
 */
#include "evaluation/walk_forward.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "analytics/markov.hpp"
#include "common/numeric.hpp"

namespace quillet::evaluation {
namespace {

using wheel::is_valid_number;
using wheel::kPockets;
using wheel::number_at;
using wheel::wheel_position;

// Passed to the transition matrix in markov_list(), whose row total is then held against a fixed
// floor of 3.0; weigh a change here against that floor.
constexpr double kDecay = 0.97;

std::array<std::uint64_t, kPockets> count_numbers(SpinHistory slice) {
  std::array<std::uint64_t, kPockets> counts{};
  for (const SpinNumber n : slice) {
    // Invalid values are skipped, so the counts can add up to less than the slice length; the
    // check also guards the index.
    if (is_valid_number(n)) ++counts[n];
  }
  return counts;
}

std::vector<SpinNumber> take(std::vector<SpinNumber> list, std::uint64_t count) {
  // Only ever shortens: a list below count comes back as it is, and a count of 0 empties it.
  if (list.size() > count) list.resize(static_cast<std::size_t>(count));
  return list;
}

// Numbers 0..36 ordered by count (highest first, or lowest first), number
// order kept among equal counts.
std::vector<SpinNumber> by_frequency(SpinHistory slice, bool hottest_first, std::uint64_t count) {
  const auto counts = count_numbers(slice);
  std::vector<SpinNumber> numbers(kPockets);
  std::iota(numbers.begin(), numbers.end(), SpinNumber{0});
  // The list starts in number order and the sort is stable, so ties stay ascending: counts 5, 7, 7
  // for numbers 0, 1, 2 give 1, 2, 0 hottest first and 0, 1, 2 coldest first. Numbers never seen
  // take part with a count of 0.
  std::stable_sort(numbers.begin(), numbers.end(), [&](SpinNumber a, SpinNumber b) {
    return hottest_first ? counts[a] > counts[b] : counts[a] < counts[b];
  });
  return take(std::move(numbers), count);
}

// The busiest run of nine pockets, its numbers ordered by count (wheel order
// among equal counts).
std::vector<SpinNumber> sector_list(SpinHistory slice, std::uint64_t count) {
  const auto counts = count_numbers(slice);
  // Counts re-indexed from number to wheel position, so that neighbouring pockets sit next to each
  // other and a run can be summed.
  std::array<std::uint64_t, kPockets> by_position{};
  for (int n = 0; n < kPockets; ++n)
    by_position[wheel_position(static_cast<SpinNumber>(n))] = counts[n];
  int best = 0;
  std::uint64_t best_sum = 0;
  for (int j = 0; j < kPockets; ++j) {
    std::uint64_t sum = 0;
    // The modulo carries a run over the end of the array: j = 33 covers positions 33 to 36, then 0
    // to 4.
    for (int k = 0; k < 9; ++k) sum += by_position[(j + k) % kPockets];
    // The first run seeds the result and the strict comparison keeps the earliest of equal runs,
    // so a slice without valid spins yields the run at position 0.
    if (j == 0 || sum > best_sum) {
      best = j;
      best_sum = sum;
    }
  }
  std::vector<SpinNumber> numbers;
  numbers.reserve(9);
  for (int k = 0; k < 9; ++k) numbers.push_back(number_at(best + k));
  std::stable_sort(numbers.begin(), numbers.end(),
                   [&](SpinNumber a, SpinNumber b) { return counts[a] > counts[b]; });
  return take(std::move(numbers), count);
}

// Successors of the slice's last element ranked by raw decayed weight.
std::vector<SpinNumber> markov_list(SpinHistory slice, std::uint64_t count) {
  // back() on an empty slice is undefined, so this test has to come first.
  if (slice.empty()) return {};
  const SpinNumber from = slice.back();
  if (!is_valid_number(from)) return {};
  const auto matrix = analytics::MarkovMatrix::from_history(slice, kDecay);
  // Too little weight behind the last spin gives no list. The negated form also turns away a NaN
  // total, which `< 3.0` would let through.
  if (!(matrix.row_total(from) >= 3.0)) return {};
  std::array<double, kPockets> weights{};
  std::vector<SpinNumber> numbers;
  for (int t = 0; t < kPockets; ++t) {
    weights[t] = matrix.weight(from, static_cast<SpinNumber>(t));
    // Only successors with positive weight qualify, so the list can be shorter than count.
    if (weights[t] > 0.0) numbers.push_back(static_cast<SpinNumber>(t));
  }
  std::stable_sort(numbers.begin(), numbers.end(),
                   [&](SpinNumber a, SpinNumber b) { return weights[a] > weights[b]; });
  return take(std::move(numbers), count);
}

std::uint64_t ceil_share(double share, std::uint64_t n) {
  return static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(n)));
}

std::vector<SpinNumber> sniper_list(SpinHistory slice, std::uint64_t count) {
  // Works as a set: a number picked by several parts is kept once. An empty Markov part adds
  // nothing, and the other two still fill the list.
  std::array<bool, kPockets> chosen{};
  for (const auto& part :
       {markov_list(slice, ceil_share(0.4, count)), sector_list(slice, ceil_share(0.35, count)),
        by_frequency(slice, true, ceil_share(0.25, count))}) {
    for (const SpinNumber n : part) chosen[n] = true;
  }
  std::vector<SpinNumber> numbers;
  for (int n = 0; n < kPockets; ++n) {
    if (chosen[n]) numbers.push_back(static_cast<SpinNumber>(n));
  }
  // Parts that barely overlap can exceed count, up to 6 + 5 + 4 = 15 for 13. The list is in number
  // order here, so the cut falls on the highest numbers.
  return take(std::move(numbers), count);
}

// Needs at least one value, since an empty list would divide 0 by 0; aggregate_windows() returns
// before calling it in that case.
double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Divides by n, not n - 1: 20 and 40 around 30 give 100.
double mean_squared_deviation(const std::vector<double>& values, double centre) {
  double sum = 0.0;
  for (const double v : values) sum += (v - centre) * (v - centre);
  return sum / static_cast<double>(values.size());
}

}  // namespace

Status check_config(const WalkForwardConfig& config) {
  if (config.step_size == 0) return Status::failure("walk-forward step size must be at least 1");
  if (config.train_window == 0)
    return Status::failure("walk-forward training window must be at least 1");
  return Status::success();
}

std::vector<SpinNumber> train_numbers(SpinHistory slice, const std::string& strategy,
                                      std::uint64_t count) {
  if (strategy == "cold") return by_frequency(slice, false, count);
  if (strategy == "sector") return sector_list(slice, count);
  if (strategy == "markov") return markov_list(slice, count);
  if (strategy == "sniper") return sniper_list(slice, count);
  return by_frequency(slice, true, count);
}

AggregateMetrics aggregate_windows(const std::vector<WindowResult>& windows,
                                   const WalkForwardConfig& config) {
  AggregateMetrics out;
  // All figures stay 0 without windows; going on would divide by zero and dereference end
  // iterators.
  if (windows.empty()) return out;
  const auto k = static_cast<double>(windows.size());

  std::vector<double> rates;
  std::vector<double> profits;
  for (const auto& w : windows) {
    rates.push_back(w.win_rate);
    profits.push_back(w.profit);
  }
  const double j = mean(rates);
  const double sigma = std::sqrt(mean_squared_deviation(rates, j));
  // These are iterators into rates, which must stay unchanged until both are read below.
  const auto [worst, best] = std::minmax_element(rates.begin(), rates.end());

  double total = 0.0;
  std::uint64_t profitable = 0;
  for (const double p : profits) {
    total += p;
    if (p > 0.0) ++profitable;
  }
  const double mu = total / k;
  const double v = mean_squared_deviation(profits, mu);

  // The peak starts at 0, so a loss in the first window already counts. Profits -5, 10, -8 run to
  // -5, 5, -3 against peaks 0, 5, 5, a drawdown of 8.
  double sum = 0.0;
  double peak = 0.0;
  double drawdown = 0.0;
  for (const double p : profits) {
    sum += p;
    peak = std::max(peak, sum);
    drawdown = std::max(drawdown, peak - sum);
  }

  // Up to 50 points, fewer as the spread grows relative to the mean: rates 20 and 40 have mean 30
  // and sigma 10, giving about 33.3. A spread as large as the mean gives 0.
  const double consistency = j > 0.0 ? (1.0 - std::min(sigma / j, 1.0)) * 50.0 : 0.0;
  // Hit rate in percent if all pockets were equally likely: 13 numbers give about 35.14.
  const double expected = static_cast<double>(config.numbers_to_play) / kPockets * 100.0;
  // Up to 20 points for beating that rate, reached at twice the expected value; a rate below it
  // scores 0, not a penalty.
  const double edge =
      expected > 0.0 ? std::min(std::max((j - expected) / expected, 0.0), 1.0) * 20.0 : 0.0;
  // The share of profitable windows brings up to 30 points, so the three parts together top out at
  // 100.
  const double reliability = static_cast<double>(profitable) / k * 30.0 + consistency + edge;

  out.avg_win_rate = round_dp(j, 2);
  out.win_rate_std = round_dp(sigma, 2);
  out.worst_win_rate = round_dp(*worst, 2);
  out.best_win_rate = round_dp(*best, 2);
  out.total_profit = round_dp(total, 2);
  out.roi = round_dp(total / config.initial_capital * 100.0, 2);
  out.profitable_windows = profitable;
  out.total_windows = windows.size();
  // Equal profits, as with a single window, have no variance; 0 stands in for the division.
  out.sharpe_ratio = v > 0.0 ? round_dp(mu / std::sqrt(v), 3) : 0.0;
  out.max_drawdown = round_dp(drawdown, 2);
  out.reliability_score = round_dp(reliability, 2);
  return out;
}

Result<WalkForwardResult> run_walk_forward(SpinHistory history, const WalkForwardConfig& config) {
  if (const Status checked = check_config(config); !checked.ok())
    return Result<WalkForwardResult>::failure(checked.error());
  WalkForwardResult result;
  result.config = config;

  // With the defaults and 300 spins, windows start at 0, 25 and 50. A step below the test window
  // makes test slices overlap, so one spin can count in several windows.
  const std::uint64_t length = history.size();
  const std::uint64_t train = config.train_window;
  const std::uint64_t test = config.test_window;
  const double chip = config.chip_value;
  const double stake = static_cast<double>(config.numbers_to_play) * chip;

  // Written without sums that could wrap: a window fits while
  // start + train + test <= length.
  for (std::uint64_t start = 0; train <= length - start && test <= length - start - train;) {
    const auto slice =
        history.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(train));
    auto numbers = train_numbers(slice, config.strategy, config.numbers_to_play);
    // A window without a list is left out altogether, so it counts neither in total_windows nor in
    // the averages.
    if (!numbers.empty()) {
      std::array<bool, kPockets> listed{};
      for (const SpinNumber n : numbers) listed[n] = true;
      WindowResult window;
      window.test_start = start + train;
      window.test_end = start + train + test;
      window.total = test;
      for (const SpinNumber spin : history.subspan(static_cast<std::size_t>(start + train),
                                                   static_cast<std::size_t>(test))) {
        // An invalid spin is a miss and costs the stake.
        if (is_valid_number(spin) && listed[spin]) {
          ++window.hits;
          // A hit returns 36 chips including the winning one: 13 numbers at chip 1.0 make +23 on a
          // hit and -13 on a miss.
          window.profit += 36.0 * chip - stake;
        } else {
          window.profit -= stake;
        }
      }
      // An empty test slice has no rate to report; it counts as 0.
      window.win_rate =
          test > 0 ? static_cast<double>(window.hits) / static_cast<double>(test) * 100.0 : 0.0;
      window.predicted_numbers = std::move(numbers);
      result.windows.push_back(std::move(window));
    }
    // Keeps start at or below length; beyond it, the unsigned subtractions in the loop condition
    // would wrap to huge values.
    if (config.step_size > length - start) break;
    start += config.step_size;
  }

  result.aggregate = aggregate_windows(result.windows, config);
  return result;
}

Json to_json(const WalkForwardConfig& config) {
  Json j = Json::object();
  j["train_window"] = config.train_window;
  j["test_window"] = config.test_window;
  j["step_size"] = config.step_size;
  j["strategy"] = config.strategy;
  j["numbers_to_play"] = config.numbers_to_play;
  j["initial_capital"] = json_number(config.initial_capital);
  j["chip_value"] = json_number(config.chip_value);
  return j;
}

Json to_json(const WindowResult& window) {
  Json j = Json::object();
  j["test_start"] = window.test_start;
  j["test_end"] = window.test_end;
  j["win_rate"] = json_number(window.win_rate);
  j["profit"] = json_number(window.profit);
  j["hits"] = window.hits;
  j["total"] = window.total;
  j["predicted_numbers"] = window.predicted_numbers;
  return j;
}

Json to_json(const AggregateMetrics& a) {
  Json j = Json::object();
  j["avg_win_rate"] = json_number(a.avg_win_rate);
  j["win_rate_std"] = json_number(a.win_rate_std);
  j["worst_win_rate"] = json_number(a.worst_win_rate);
  j["best_win_rate"] = json_number(a.best_win_rate);
  j["total_profit"] = json_number(a.total_profit);
  j["roi"] = json_number(a.roi);
  j["profitable_windows"] = a.profitable_windows;
  j["total_windows"] = a.total_windows;
  j["sharpe_ratio"] = json_number(a.sharpe_ratio);
  j["max_drawdown"] = json_number(a.max_drawdown);
  j["reliability_score"] = json_number(a.reliability_score);
  return j;
}

Json to_json(const WalkForwardResult& result) {
  Json windows = Json::array();
  for (const auto& w : result.windows) windows.push_back(to_json(w));
  Json j = Json::object();
  j["windows"] = std::move(windows);
  j["aggregate"] = to_json(result.aggregate);
  j["config"] = to_json(result.config);
  return j;
}

}  // namespace quillet::evaluation
