#include "bridge/registry.hpp"
#include "commands/modules.hpp"

namespace quillet {

void register_walk_forward_commands(bridge::Registry& /*registry*/) {}

}  // namespace quillet
