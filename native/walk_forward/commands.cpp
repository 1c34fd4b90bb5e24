#include "walk_forward/commands.hpp"

#include "walk_forward/walk_forward.hpp"

namespace quillet::walk_forward {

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
         return Reply::success(to_json(run_walk_forward(history, config)));
       }},
  };
}

}  // namespace quillet::walk_forward
