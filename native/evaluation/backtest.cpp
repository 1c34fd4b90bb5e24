#include "evaluation/backtest.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "analytics/markov.hpp"
#include "analytics/signature.hpp"
#include "common/numeric.hpp"

namespace quillet::evaluation {

using analytics::DealerSignature;
using analytics::kDefaultMarkovDecay;
using analytics::kMinSignatureConsistency;
using analytics::kPredictAlphaFloor;
using analytics::MarkovMatrix;
using analytics::MarkovRow;
using analytics::rank_markov_row;
using wheel::get_sector_from_number;
using wheel::kPayoutMultiplier;
using wheel::ORPHELINS;
using wheel::TIERS;
using wheel::VOISINS;
using wheel::wheel_distance;

namespace {

constexpr std::size_t kMinReplayedSpins = 10;
constexpr double kMaxLevel = static_cast<double>(std::numeric_limits<std::uint32_t>::max());

bool uses_markov(Strategy s) { return s == Strategy::Markov || s == Strategy::Sniper; }
bool uses_signature(Strategy s) { return s == Strategy::Signature || s == Strategy::Sniper; }

// The bet for one strategy. `markov(latest, count)` and
// `signature(latest, count)` give the first `count` predictions of each
// model of the past; only the strategies that use a model call it.
template <class Markov, class Signature>
BetSet select(Strategy strategy, SpinHistory past, Markov&& markov, Signature&& signature) {
  BetSet bet;
  auto add_all = [&bet](auto&& numbers) {
    for (const SpinNumber n : numbers) bet.add(n);
  };
  switch (strategy) {
    case Strategy::Tiers:
      add_all(TIERS);
      return bet;
    case Strategy::Voisins:
      add_all(VOISINS);
      return bet;
    case Strategy::Orphelins:
      add_all(ORPHELINS);
      return bet;
    case Strategy::None:
      return bet;
    default:
      break;
  }
  if (past.empty()) return bet;
  const SpinNumber latest = past[0];
  switch (strategy) {
    case Strategy::Sectors:
      add_all(get_sector_from_number(latest));
      break;
    case Strategy::Markov:
      for (const auto& [n, probability] : markov(latest, 7)) bet.add(n);
      break;
    case Strategy::Signature:
      add_all(signature(latest, 9));
      break;
    case Strategy::Sniper: {
      for (const auto& [n, probability] : markov(latest, 5)) bet.add(n);
      add_all(signature(latest, 5));
      // The latest number and its two wheel neighbours (positions c-1, c, c+1).
      const auto around = get_sector_from_number(latest);
      add_all(std::array{around[3], around[4], around[5]});
      break;
    }
    default:
      break;
  }
  return bet;
}

// The bet of the models built from the whole past.
BetSet select_from(Strategy strategy, SpinHistory past, const MarkovMatrix& matrix,
                   const DealerSignature& signature) {
  return select(
      strategy, past,
      [&](SpinNumber latest, std::size_t count) { return matrix.predict(latest, count); },
      [&](SpinNumber latest, std::size_t count) { return signature.predict(latest, count); });
}

struct Choice {
  BetSet bet;
  std::uint32_t transitions = 0;  // U: consecutive valid pairs of the past
};

// Rebuilds both models from the whole past for every spin.
class ReferenceModel {
 public:
  ReferenceModel(SpinHistory history, Strategy strategy) : history_(history), strategy_(strategy) {}

  Choice at(std::size_t r) const {
    const SpinHistory past = history_.subspan(r);
    const MarkovMatrix matrix = MarkovMatrix::from_history(past, kDefaultMarkovDecay);
    const DealerSignature signature = DealerSignature::from_history(past);
    return {select_from(strategy_, past, matrix, signature), matrix.total_transitions()};
  }

 private:
  SpinHistory history_;
  Strategy strategy_;
};

// Same choices as ReferenceModel, bit for bit, without rebuilding anything
// for every spin. The past only ever grows by its newest spin, so the model
// keeps running figures of it as the replay goes:
// - for each number, the pairs of the past that start from it. A prediction
//   reads one row of the matrix, the latest spin's; the model sums that row
//   alone, over the same pairs, with the same weights and in the same order
//   as the matrix build does, and ranks it with the matrix's own ranking.
// - the number of valid pairs (U), and the count, sum and sum of squares of
//   the wheel distances, all whole numbers. The signature's mean comes out
//   exactly as the build's. Its spread follows from the same sums in a few
//   operations; it can differ from the build's pair-by-pair sum in the last
//   bits only, so the model bounds the difference and takes the decision
//   (predict or not, and the distance range) when both ends of the bound
//   agree, which is nearly always; when they do not, it builds the
//   signature from the whole past as the reference does.
class FastModel {
 public:
  FastModel(SpinHistory history, Strategy strategy)
      : history_(history), strategy_(strategy), oldest_added_(history.size()) {
    if (uses_markov(strategy_)) {
      earlier_pair_.resize(history.size());
      newest_pair_.fill(kNoPair);
      weights_.resize(history.size());
      double w = 1.0;  // decay^p by repeated multiplication, as the matrix build forms it
      for (auto& x : weights_) {
        x = w;
        w *= kDefaultMarkovDecay;
      }
    }
  }

  // Must be called with r decreasing (the replay order).
  Choice at(std::size_t r) {
    while (oldest_added_ > r) add_newest(--oldest_added_);
    const SpinHistory past = history_.subspan(r);
    Choice choice;
    choice.transitions = transitions_;
    choice.bet = select(
        strategy_, past,
        [&](SpinNumber, std::size_t count) {
          rank_latest_row(r);
          return std::span(ranked_).first(std::min(count, ranked_.size()));
        },
        [&](SpinNumber latest, std::size_t count) {
          pockets_.clear();
          if (const auto range = signature_range(past)) {
            DealerSignature::append_pockets(latest, *range, count, pockets_);
          }
          return std::span<const SpinNumber>(pockets_);
        });
    return choice;
  }

 private:
  // Element h becomes the newest spin of the past.
  void add_newest(std::size_t h) {
    if (h + 1 >= history_.size()) return;
    const SpinNumber older = history_[h + 1];
    const SpinNumber newer = history_[h];
    if (!is_valid_number(older)) return;
    if (uses_markov(strategy_)) {
      earlier_pair_[h] = newest_pair_[older];
      newest_pair_[older] = h;
    }
    if (!is_valid_number(newer)) return;
    if (transitions_ != std::numeric_limits<std::uint32_t>::max()) ++transitions_;
    if (!uses_signature(strategy_)) return;
    const std::int64_t d = *wheel_distance(older, newer);
    ++distance_count_;
    distance_sum_ += d;
    distance_squares_ += d * d;
  }

  // The ranked successors of the latest spin of history_[r..].
  void rank_latest_row(std::size_t r) {
    ranked_.clear();
    const SpinNumber latest = history_[r];
    if (!is_valid_number(latest)) return;
    double total = 0.0;
    for (std::size_t h = newest_pair_[latest]; h != kNoPair; h = earlier_pair_[h]) {
      const SpinNumber newer = history_[h];
      if (!is_valid_number(newer)) continue;
      const double w = weights_[h - r];
      row_[newer] += w;
      total += w;
    }
    rank_markov_row(row_, total, kPredictAlphaFloor, ranked_);
    for (std::size_t h = newest_pair_[latest]; h != kNoPair; h = earlier_pair_[h]) {
      if (is_valid_number(history_[h])) row_[history_[h]] = 0.0;
    }
  }

  // The distance range the signature of `past` predicts from, or nothing
  // when it predicts nothing.
  std::optional<std::pair<std::int32_t, std::int32_t>> signature_range(SpinHistory past) const {
    if (!is_valid_number(past[0]) || distance_count_ <= 2) return std::nullopt;
    if (distance_count_ > kMomentsLimit) return exact_signature_range(past);
    const auto n = static_cast<std::int64_t>(distance_count_);
    const double count = static_cast<double>(n);
    const double avg = static_cast<double>(distance_sum_) / count;  // as the build: exact sum
    // n Σ(d - m)² = n Σd² - (Σd)², m the true mean: a whole number, exact
    // in 64 bits. Σ(d - m)² as a double is then within 2 units of roundoff.
    // The build sums (d - avg)² pair by pair, avg being m rounded: each term
    // within 3 units of (d - m)² shifted by (m - avg)², the sum within
    // count - 1 more; the shift adds less than one unit in all (n Σ(d - m)²
    // is at least 1). The bound takes four times (count + 5) units. Equal
    // distances give exactly 0 on both sides.
    const std::int64_t spread_n = n * distance_squares_ - distance_sum_ * distance_sum_;
    const double squares = static_cast<double>(spread_n) / count;
    const double margin = 4.0 * (count + 64.0) * (std::numeric_limits<double>::epsilon() / 2.0);
    const double spread_low = std::sqrt(squares * (1.0 - margin) / count);
    const double spread_high = std::sqrt(squares * (1.0 + margin) / count);
    // Consistency falls and the range widens as the spread grows, at every
    // rounding step too, so the build's figures lie between those at the ends.
    const double most_consistent = DealerSignature::consistency_of(count, spread_low);
    if (!(most_consistent >= kMinSignatureConsistency)) return std::nullopt;
    const double least_consistent = DealerSignature::consistency_of(count, spread_high);
    const auto narrow = DealerSignature::range_of(avg, spread_low);
    if (least_consistent >= kMinSignatureConsistency &&
        narrow == DealerSignature::range_of(avg, spread_high)) {
      return narrow;
    }
    return exact_signature_range(past);
  }

  static std::optional<std::pair<std::int32_t, std::int32_t>> exact_signature_range(
      SpinHistory past) {
    const DealerSignature exact = DealerSignature::from_history(past);
    if (!(exact.consistency >= kMinSignatureConsistency)) return std::nullopt;
    return exact.distance_range();
  }

  // Up to this many distances, n Σd² - (Σd)² <= 324 n² fits in 64 bits.
  static constexpr std::uint64_t kMomentsLimit = 90'000'000;

  SpinHistory history_;
  Strategy strategy_;
  std::size_t oldest_added_;     // the past is history_[oldest_added_..]
  std::vector<double> weights_;  // weight of the pair at index p from the newest
  // The pairs that start from each number, newest first, as a chain through
  // the history: a pair is named by the index of its newer spin.
  static constexpr std::size_t kNoPair = std::numeric_limits<std::size_t>::max();
  std::array<std::size_t, kPockets> newest_pair_{};
  std::vector<std::size_t> earlier_pair_;
  std::uint32_t transitions_ = 0;
  std::uint64_t distance_count_ = 0;
  std::int64_t distance_sum_ = 0;
  std::int64_t distance_squares_ = 0;
  MarkovRow row_{};  // all zero between calls
  std::vector<std::pair<SpinNumber, double>> ranked_;
  std::vector<SpinNumber> pockets_;
};

std::uint32_t clamp_level(double level) {
  if (!(level > 0.0)) return 0;  // NaN too
  if (level >= kMaxLevel) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(level);
}

double kelly_stake_per_number(const BacktestConfig& config, std::uint32_t transitions,
                              std::size_t numbers, double capital) {
  const double confidence = std::min(static_cast<double>(transitions) / 100.0, 1.0);
  const double count = static_cast<double>(numbers);
  const double p = (0.7 + 0.6 * confidence) * count / kPockets;
  const double b = kPayoutMultiplier / count - 1.0;
  const double fraction = std::max((b * p - (1.0 - p)) / b, 0.0);
  double amount = fraction * config.kelly_safety * capital;
  if (std::isnan(amount)) amount = config.chip_value;
  return std::min(capital * 0.1, std::max(config.chip_value, amount));
}

double sharpe(const std::vector<double>& capital) {
  if (capital.size() < 2) return 0.0;
  std::vector<double> returns;
  returns.reserve(capital.size() - 1);
  for (std::size_t i = 0; i + 1 < capital.size(); ++i) {
    returns.push_back((capital[i + 1] - capital[i]) / capital[i]);
  }
  const double n = static_cast<double>(returns.size());
  double sum = 0.0;
  for (const double r : returns) sum += r;
  const double mean = sum / n;
  double squares = 0.0;
  for (const double r : returns) squares += (r - mean) * (r - mean);
  const double variance = squares / n;
  return variance > 0.0 ? mean / std::sqrt(variance) : 0.0;
}

// Without `kRecord`, the spin-by-spin records, the capital history and the
// Sharpe ratio drawn from it are left out; every other figure is the same.
template <bool kRecord = true, class Model>
BacktestResult replay(const BacktestConfig& config, Strategy strategy, Model& model) {
  BacktestResult result;
  std::uint64_t bets = 0;
  const std::size_t length = config.history.size();
  const std::uint64_t prior = config.min_history_for_prediction;
  if (length < prior || length - prior < kMinReplayedSpins) return result;

  const double chip = config.chip_value;
  const bool aggressive = config.martingale_type == "aggressive";
  double capital = config.initial_capital;
  double peak = capital;
  double trough = capital;
  std::uint32_t level = 1;
  double loss_accumulator = 0.0;
  std::int64_t streak = 0;
  std::uint64_t best_streak = 0;
  std::uint64_t worst_streak = 0;
  double total_staked = 0.0;
  std::uint64_t numbers_bet = 0;
  StrategyStats& stats = result.strategy_stats;
  const bool counts_markov = uses_markov(strategy);
  const bool counts_signature = uses_signature(strategy);

  for (std::size_t r = length - static_cast<std::size_t>(prior); r >= 1; --r) {
    const Choice choice = model.at(r);
    const std::size_t count = choice.bet.size;
    if (count == 0) continue;

    const double per_number =
        config.use_kelly ? kelly_stake_per_number(config, choice.transitions, count, capital)
                         : static_cast<double>(level) * chip;
    const double stake = static_cast<double>(count) * per_number;
    if (stake > capital) continue;

    total_staked += stake;
    numbers_bet += count;
    const SpinNumber number = config.history[r - 1];
    const bool win = choice.bet.contains(number);
    double payout = 0.0;
    if (win) {
      payout = kPayoutMultiplier / static_cast<double>(count) * stake;
      capital = capital - stake + payout;
      ++result.wins;
      streak = std::max<std::int64_t>(streak, 0) + 1;
      best_streak = std::max(best_streak, static_cast<std::uint64_t>(streak));
      loss_accumulator = 0.0;
      level = 1;
      if (counts_markov) ++stats.markov_predictions, ++stats.markov_hits;
      if (counts_signature) ++stats.signature_predictions, ++stats.signature_hits;
    } else {
      capital -= stake;
      ++result.losses;
      worst_streak =
          std::max(worst_streak, static_cast<std::uint64_t>(1 - std::min<std::int64_t>(streak, 0)));
      streak = std::min<std::int64_t>(streak, 0) - 1;
      if (!config.use_kelly) {
        loss_accumulator += stake;
        if (aggressive) {
          const double step = (kPayoutMultiplier - static_cast<double>(count)) * chip;
          if (step > 0.0) {
            level = std::min(config.max_martingale,
                             clamp_level(std::ceil(loss_accumulator * 1.5 / step)));
          }
        } else {
          level = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(config.max_martingale, std::uint64_t{level} + 1));
        }
      }
      if (counts_markov) ++stats.markov_predictions;
      if (counts_signature) ++stats.signature_predictions;
    }

    peak = std::max(peak, capital);
    trough = std::min(trough, capital);
    ++bets;
    if constexpr (kRecord) {
      result.capital_history.push_back(capital);
      result.spin_results.push_back(
          {length - r, number, choice.bet.ascending(), stake, win, payout, capital, level});
    }
    if (chip > capital) break;  // bankrupt
  }

  const double n = static_cast<double>(bets);
  result.total_spins = bets;
  result.final_capital = capital;
  result.profit = capital - config.initial_capital;
  result.profit_percent = result.profit / config.initial_capital * 100.0;
  result.max_drawdown = peak - trough;
  result.max_drawdown_percent = peak > 0.0 ? (peak - trough) / peak * 100.0 : 0.0;
  result.best_streak = best_streak;
  result.worst_streak = worst_streak;
  result.roi = total_staked > 0.0 ? result.profit / total_staked * 100.0 : 0.0;
  if constexpr (kRecord) result.sharpe_ratio = sharpe(result.capital_history);
  result.total_staked = total_staked;
  if (bets > 0) {
    result.win_rate = static_cast<double>(result.wins) / n * 100.0;
    result.avg_bet = total_staked / n;
    stats.sector_coverage = static_cast<double>(numbers_bet) / (n * kPockets) * 100.0;
  }
  return result;
}

}  // namespace

Strategy parse_strategy(std::string_view name) {
  for (std::size_t i = 0; i < kStrategyNames.size(); ++i) {
    if (kStrategyNames[i] == name) return static_cast<Strategy>(i);
  }
  return Strategy::None;
}

std::vector<SpinNumber> BetSet::ascending() const {
  std::vector<SpinNumber> out;
  out.reserve(size);
  for (int n = 0; n < kPockets; ++n) {
    if (members[n]) out.push_back(static_cast<SpinNumber>(n));
  }
  return out;
}

BetSet choose_numbers(Strategy strategy, SpinHistory past) {
  const MarkovMatrix matrix = MarkovMatrix::from_history(past, kDefaultMarkovDecay);
  const DealerSignature signature = DealerSignature::from_history(past);
  return select_from(strategy, past, matrix, signature);
}

BacktestResult run_backtest(const BacktestConfig& config) {
  const Strategy strategy = parse_strategy(config.strategy);
  FastModel model(config.history, strategy);
  return replay(config, strategy, model);
}

BacktestResult run_backtest_summary(const BacktestConfig& config) {
  const Strategy strategy = parse_strategy(config.strategy);
  FastModel model(config.history, strategy);
  return replay<false>(config, strategy, model);
}

BacktestResult run_backtest_reference(const BacktestConfig& config) {
  const Strategy strategy = parse_strategy(config.strategy);
  ReferenceModel model(config.history, strategy);
  return replay(config, strategy, model);
}

std::uint64_t markov_work(const BacktestConfig& config) {
  const SpinHistory history = config.history;
  const std::size_t n = history.size();
  const std::uint64_t prior = config.min_history_for_prediction;
  if (n < prior || n - prior < kMinReplayedSpins) return 0;
  // counts[x]: pairs of history[r..] whose older spin is x. The weights
  // never fall to 0 (they stop at the smallest double), so every earlier
  // pair is gone through.
  std::array<std::uint64_t, kPockets> counts{};
  std::uint64_t work = 0;
  const std::size_t first = n - static_cast<std::size_t>(prior);
  for (std::size_t r = n - 1; r >= 1; --r) {
    if (r + 1 < n && is_valid_number(history[r + 1])) ++counts[history[r + 1]];
    if (r <= first && is_valid_number(history[r])) work += counts[history[r]];
  }
  return work;
}

namespace {

struct Best {
  std::string strategy;
  double profit = std::numeric_limits<double>::lowest();
};

// Runs the built-in strategies in order, handing each result to `visit`
// before the next replay starts.
template <class Visit>
Best compare_each(const BacktestConfig& config, Visit&& visit) {
  Best best;
  BacktestConfig variant = config;
  for (const auto name : kStrategyNames) {
    variant.strategy = std::string(name);
    BacktestResult result = run_backtest(variant);
    if (result.profit > best.profit) {
      best.profit = result.profit;
      best.strategy = variant.strategy;
    }
    visit(variant.strategy, std::move(result));
  }
  return best;
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends `"key":` (after a comma unless it opens the object).
void append_key(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  out += dump(Json(key));
  out += ':';
}

}  // namespace

MultiStrategyResult compare_strategies(const BacktestConfig& config) {
  MultiStrategyResult out;
  const Best best = compare_each(config, [&](const std::string& name, BacktestResult&& result) {
    out.results.emplace_back(name, std::move(result));
  });
  out.best_strategy = best.strategy;
  out.best_profit = best.profit;
  return out;
}

std::string compare_strategies_text(const BacktestConfig& config) {
  std::string out = "{\"results\":[";
  bool first = true;
  const Best best = compare_each(config, [&](const std::string& name, BacktestResult&& result) {
    if (!first) out += ',';
    first = false;
    out += '[';
    out += dump(Json(name));
    out += ',';
    out += to_json_text(result);
    out += ']';
    result = BacktestResult{};
  });
  out += "],\"best_strategy\":";
  out += dump(Json(best.strategy));
  out += ",\"best_profit\":";
  out += dump(json_number(best.profit));
  out += '}';
  return out;
}

Json to_json(const SpinResult& spin) {
  Json j = Json::object();
  j["spin_index"] = spin.spin_index;
  j["number"] = spin.number;
  j["bet_numbers"] = spin.bet_numbers;
  j["stake"] = json_number(spin.stake);
  j["win"] = spin.win;
  j["payout"] = json_number(spin.payout);
  j["capital_after"] = json_number(spin.capital_after);
  j["martingale_level"] = spin.martingale_level;
  return j;
}

Json to_json(const StrategyStats& stats) {
  Json j = Json::object();
  j["markov_predictions"] = stats.markov_predictions;
  j["markov_hits"] = stats.markov_hits;
  j["signature_predictions"] = stats.signature_predictions;
  j["signature_hits"] = stats.signature_hits;
  j["sector_coverage"] = json_number(stats.sector_coverage);
  return j;
}

namespace {

// The record with the two long lists given apart.
Json to_json_with(const BacktestResult& r, Json spins, Json capital) {
  Json j = Json::object();
  j["total_spins"] = r.total_spins;
  j["wins"] = r.wins;
  j["losses"] = r.losses;
  j["win_rate"] = json_number(r.win_rate);
  j["final_capital"] = json_number(r.final_capital);
  j["profit"] = json_number(r.profit);
  j["profit_percent"] = json_number(r.profit_percent);
  j["max_drawdown"] = json_number(r.max_drawdown);
  j["max_drawdown_percent"] = json_number(r.max_drawdown_percent);
  j["best_streak"] = r.best_streak;
  j["worst_streak"] = r.worst_streak;
  j["roi"] = json_number(r.roi);
  j["sharpe_ratio"] = json_number(r.sharpe_ratio);
  j["total_staked"] = json_number(r.total_staked);
  j["avg_bet"] = json_number(r.avg_bet);
  j["spin_results"] = std::move(spins);
  j["capital_history"] = std::move(capital);
  j["strategy_stats"] = to_json(r.strategy_stats);
  return j;
}

}  // namespace

Json to_json(const BacktestResult& r) {
  Json spins = Json::array();
  for (const auto& s : r.spin_results) spins.push_back(to_json(s));
  Json capital = Json::array();
  for (const double c : r.capital_history) capital.push_back(json_number(c));
  return to_json_with(r, std::move(spins), std::move(capital));
}

std::string to_json_text(const BacktestResult& r) {
  // Every field but the two long lists from the tree, those two spliced in
  // element by element at their places.
  const Json fields = to_json_with(r, Json::array(), Json::array());
  std::string out = "{";
  for (const auto& [key, value] : fields.items()) {
    append_key(out, key);
    if (key == "spin_results") {
      out += '[';
      for (std::size_t i = 0; i < r.spin_results.size(); ++i) {
        if (i > 0) out += ',';
        out += dump(to_json(r.spin_results[i]));
      }
      out += ']';
    } else if (key == "capital_history") {
      out += '[';
      for (std::size_t i = 0; i < r.capital_history.size(); ++i) {
        if (i > 0) out += ',';
        out += dump(json_number(r.capital_history[i]));
      }
      out += ']';
    } else {
      out += dump(value);
    }
  }
  out += '}';
  return out;
}

Json to_json(const MultiStrategyResult& m) {
  Json results = Json::array();
  for (const auto& [name, result] : m.results)
    results.push_back(Json::array({name, to_json(result)}));
  Json j = Json::object();
  j["results"] = std::move(results);
  j["best_strategy"] = m.best_strategy;
  j["best_profit"] = json_number(m.best_profit);
  return j;
}

}  // namespace quillet::evaluation
