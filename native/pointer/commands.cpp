#include "bridge/registry.hpp"
#include "commands/modules.hpp"

namespace quillet {

void register_pointer_commands(bridge::Registry& /*registry*/) {}

}  // namespace quillet
