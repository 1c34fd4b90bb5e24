#include "bridge/registry.hpp"
#include "commands/modules.hpp"

namespace quillet {

void register_evaluation_commands(bridge::Registry& /*registry*/) {}

}  // namespace quillet
