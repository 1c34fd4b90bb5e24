#include "bridge/registry.hpp"
#include "commands/modules.hpp"
#include "walk_forward/walk_forward.hpp"

namespace quillet {

void register_walk_forward_commands(bridge::Registry& registry) {
  registry.add("run_walk_forward", [](const bridge::Args& args, bridge::Host&) {
    const auto history = args.required<bridge::SpinList>("history");
    walk_forward::WalkForwardConfig config;
    config.train_window = args.optional<std::uint64_t>("trainWindow", config.train_window);
    config.test_window = args.optional<std::uint64_t>("testWindow", config.test_window);
    config.step_size = args.optional<std::uint64_t>("stepSize", config.step_size);
    config.strategy = args.optional<std::string>("strategy", config.strategy);
    config.numbers_to_play = args.optional<std::uint64_t>("numbersToPlay", config.numbers_to_play);
    config.initial_capital = args.optional<double>("initialCapital", config.initial_capital);
    config.chip_value = args.optional<double>("chipValue", config.chip_value);
    if (const auto error = walk_forward::config_error(config))
      return bridge::Reply::failure(*error);
    return bridge::Reply::success(to_json(walk_forward::run_walk_forward(history, config)));
  });
}

}  // namespace quillet
