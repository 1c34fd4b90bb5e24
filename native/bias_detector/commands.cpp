#include <cstdint>

#include "bridge/registry.hpp"
#include "commands/modules.hpp"

namespace quillet {

void register_bias_commands(bridge::Registry& registry) {
  registry.add("get_bias_spins_needed", [](const bridge::Args& args, bridge::Host&) {
    const auto current = args.required<std::uint64_t>("currentSpins");
    return bridge::Reply::success(current < 100 ? 100 - current : 0);
  });
}

}  // namespace quillet
