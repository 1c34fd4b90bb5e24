#include "walk_forward/commands.hpp"

#include <optional>
#include <string>

#include "walk_forward/walk_forward.hpp"

namespace quillet::walk_forward {
namespace {

// Bounds that keep one validation within about two seconds on the window's
// thread: the number of windows, and the spins they examine in all.
constexpr std::uint64_t kMaxWindows = 10000;
constexpr std::uint64_t kMaxExaminedSpins = 5000000;

// Why the walk would be too long; empty when it is within the bounds.
std::optional<std::string> work_error(std::uint64_t length, const WalkForwardConfig& c) {
  const std::uint64_t window = c.train_window + c.test_window;
  if (window < c.train_window || length < window) return std::nullopt;  // no window at all
  const std::uint64_t windows = (length - window) / c.step_size + 1;
  if (windows > kMaxWindows) {
    return "run_walk_forward would produce " + std::to_string(windows) + " windows, the limit is " +
           std::to_string(kMaxWindows);
  }
  if (window > kMaxExaminedSpins / windows) {
    return "run_walk_forward would examine " + std::to_string(windows * window) +
           " spins (windows x (trainWindow + testWindow)), the limit is " +
           std::to_string(kMaxExaminedSpins);
  }
  return std::nullopt;
}

}  // namespace

std::vector<bridge::Command> commands() {
  using bridge::Args;
  using bridge::Reply;
  return {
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
         if (const auto error = config_error(config)) return Reply::failure(*error);
         if (const auto error = work_error(history.size(), config)) return Reply::failure(*error);
         return Reply::success(to_json(run_walk_forward(history, config)));
       }},
  };
}

}  // namespace quillet::walk_forward
