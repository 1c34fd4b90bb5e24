/*
 * Adds the backtest, strategy comparison and Monte Carlo commands to the registry. Each handler
 * decodes the same kind of config, runs one backtester function and returns the result as JSON,
 * leaving the host unused.
 */
#include "analytics/backtest.hpp"
#include "analytics/monte_carlo.hpp"
#include "bridge/registry.hpp"
#include "commands/modules.hpp"

namespace quillet {

void register_evaluation_commands(bridge::Registry& registry) {
  using backtester::BacktestConfig;
  registry.add("run_backtest", [](const bridge::Args& args, bridge::Host&) {
    const auto config = args.required<BacktestConfig>("config");
    return bridge::Reply::success(to_json(backtester::run_backtest(config)));
  });
  registry.add("compare_strategies", [](const bridge::Args& args, bridge::Host&) {
    const auto config = args.required<BacktestConfig>("config");
    return bridge::Reply::success(to_json(backtester::compare_strategies(config)));
  });
  registry.add("run_monte_carlo", [](const bridge::Args& args, bridge::Host&) {
    const auto config = args.required<BacktestConfig>("config");
    // Decoded after the config, so a bad config is reported first when both are bad.
    const auto simulations = args.required<std::uint64_t>("simulations");
    return bridge::Reply::success(to_json(backtester::run_monte_carlo(config, simulations)));
  });
}

}  // namespace quillet
