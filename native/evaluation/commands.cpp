// The strategy evaluation commands of the command table.
#include "evaluation/commands.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "common/status.hpp"
#include "evaluation/backtest.hpp"
#include "evaluation/monte_carlo.hpp"
#include "evaluation/walk_forward.hpp"

namespace quillet::evaluation {
namespace {

// Bounds that keep one simulation call within about two seconds on the
// window's thread: the number of replays, and the spins they replay in all.
constexpr std::uint64_t kMaxSimulations = 100000;
constexpr std::uint64_t kMaxReplayedSpins = 1000000;
// Markov pairs gone through by the replays of one call (markov_work): about
// a second of work.
constexpr std::uint64_t kMaxMarkovWork = 100000000;

// Whether a call's Markov replays stay within the pairs allowed, or why not.
Status check_markov_work(const char* command, std::uint64_t work) {
  if (work <= kMaxMarkovWork) return Status::success();
  return Status::failure(std::string(command) + " would go through " + std::to_string(work) +
                         " Markov pairs (a history repeating few numbers), the limit is " +
                         std::to_string(kMaxMarkovWork));
}

// Bounds that keep one validation within about two seconds on the window's
// thread: the number of windows, and the spins they examine in all.
constexpr std::uint64_t kMaxWindows = 10000;
constexpr std::uint64_t kMaxExaminedSpins = 5000000;

// Whether the walk of a checked configuration stays within the bounds, or
// why not.
Status check_work(std::uint64_t length, const WalkForwardConfig& c) {
  const std::uint64_t window = c.train_window + c.test_window;
  if (window < c.train_window || length < window) return Status::success();  // no window at all
  const std::uint64_t windows = (length - window) / c.step_size + 1;
  if (windows > kMaxWindows) {
    return Status::failure("run_walk_forward would produce " + std::to_string(windows) +
                           " windows, the limit is " + std::to_string(kMaxWindows));
  }
  if (window > kMaxExaminedSpins / windows) {
    return Status::failure("run_walk_forward would examine " + std::to_string(windows * window) +
                           " spins (windows x (trainWindow + testWindow)), the limit is " +
                           std::to_string(kMaxExaminedSpins));
  }
  return Status::success();
}

}  // namespace

// The `config` argument: every field required, unknown keys ignored.
BacktestConfig decode_record(const InputJson& value, bridge::RecordTag<BacktestConfig>) {
  const bridge::RecordReader r(
      value, {"history", "initial_capital", "chip_value", "strategy", "martingale_type",
              "max_martingale", "use_kelly", "kelly_safety", "min_history_for_prediction"});
  BacktestConfig c;
  c.history = bridge::decode_spin_list(r.field("history"));
  c.initial_capital = bridge::decode_number(r.field("initial_capital"));
  c.chip_value = bridge::decode_number(r.field("chip_value"));
  c.strategy = bridge::decode_text(r.field("strategy"));
  c.martingale_type = bridge::decode_text(r.field("martingale_type"));
  c.max_martingale = bridge::decode_uint32(r.field("max_martingale"));
  c.use_kelly = bridge::decode_boolean(r.field("use_kelly"));
  c.kelly_safety = bridge::decode_number(r.field("kelly_safety"));
  c.min_history_for_prediction = bridge::decode_unsigned(r.field("min_history_for_prediction"));
  return c;
}

std::vector<bridge::Command> commands() {
  using bridge::Args;
  using bridge::Reply;
  return {
      {"run_backtest",
       [](const Args& args) {
         const auto config = args.required<BacktestConfig>("config");
         const Strategy strategy = parse_strategy(config.strategy);
         if (strategy == Strategy::Markov || strategy == Strategy::Sniper) {
           const Status bounded = check_markov_work("run_backtest", markov_work(config));
           if (!bounded.ok()) return Reply::failure(bounded.error());
         }
         return Reply::success_text(to_json_text(run_backtest(config)));
       }},
      {"compare_strategies",
       [](const Args& args) {
         const auto config = args.required<BacktestConfig>("config");
         // Two of the strategies compared (markov, sniper) replay the Markov model.
         const Status bounded = check_markov_work("compare_strategies", 2 * markov_work(config));
         if (!bounded.ok()) return Reply::failure(bounded.error());
         return Reply::success_text(compare_strategies_text(config));
       }},
      {"run_monte_carlo",
       [](const Args& args) {
         const auto config = args.required<BacktestConfig>("config");
         const auto simulations = args.required<std::uint64_t>("simulations");
         if (simulations < 1 || simulations > kMaxSimulations) {
           return Reply::failure("invalid args `simulations` for command `run_monte_carlo`: " +
                                 std::to_string(simulations) + " is outside the limits 1 to " +
                                 std::to_string(kMaxSimulations));
         }
         const std::uint64_t spins = config.history.size();
         if (spins > 0 && simulations > kMaxReplayedSpins / spins) {
           return Reply::failure("run_monte_carlo would replay " +
                                 std::to_string(simulations * spins) +
                                 " spins (simulations x history length), the limit is " +
                                 std::to_string(kMaxReplayedSpins));
         }
         // Each simulation replays the history in another order: a number
         // seen c times gives at most c (c - 1) / 2 pairs whatever the order.
         const Strategy strategy = parse_strategy(config.strategy);
         if (strategy == Strategy::Markov || strategy == Strategy::Sniper) {
           std::array<std::uint64_t, kPockets> seen{};
           for (const SpinNumber n : config.history) {
             if (is_valid_number(n)) ++seen[n];
           }
           std::uint64_t pairs = 0;
           for (const std::uint64_t c : seen) pairs += c * (c - (c > 0 ? 1 : 0)) / 2;
           const Status bounded = check_markov_work("run_monte_carlo", simulations * pairs);
           if (!bounded.ok()) return Reply::failure(bounded.error());
         }
         return Reply::success(to_json(run_monte_carlo(config, simulations)));
       }},
      {"run_walk_forward",
       [](const Args& args) {
         const auto history = args.required<bridge::SpinList>("history");
         WalkForwardConfig config;
         config.train_window = args.optional<std::uint64_t>("trainWindow", config.train_window);
         config.test_window = args.optional<std::uint64_t>("testWindow", config.test_window);
         config.step_size = args.optional<std::uint64_t>("stepSize", config.step_size);
         config.strategy = args.optional<std::string>("strategy", config.strategy);
         config.numbers_to_play =
             args.optional<std::uint64_t>("numbersToPlay", config.numbers_to_play);
         config.initial_capital = args.optional<double>("initialCapital", config.initial_capital);
         config.chip_value = args.optional<double>("chipValue", config.chip_value);
         const Status checked = check_config(config);
         if (!checked.ok()) return Reply::failure(checked.error());
         const Status bounded = check_work(history.size(), config);
         if (!bounded.ok()) return Reply::failure(bounded.error());
         const auto result = run_walk_forward(history, config);
         if (!result.ok()) return Reply::failure(result.error());
         return Reply::success(to_json(result.value()));
       }},
  };
}

}  // namespace quillet::evaluation
