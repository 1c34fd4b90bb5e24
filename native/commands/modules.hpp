#pragma once
// Each module adds its commands to the shared table.
namespace quillet::bridge {
class Registry;
}

namespace quillet {
void register_analytics_commands(bridge::Registry& registry);
void register_evaluation_commands(bridge::Registry& registry);
void register_walk_forward_commands(bridge::Registry& registry);
void register_bias_commands(bridge::Registry& registry);
void register_pointer_commands(bridge::Registry& registry);
}  // namespace quillet
