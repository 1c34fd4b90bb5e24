/*
 * Builds the shared registry on the first call, running each module's registration in turn; later
 * calls return the same constant object.
 */
#include "bridge/registry.hpp"
#include "commands/modules.hpp"

namespace quillet::bridge {

const Registry& command_table() {
  static const Registry table = [] {
    Registry r;
    register_pointer_commands(r);
    register_analytics_commands(r);
    register_evaluation_commands(r);
    register_walk_forward_commands(r);
    register_bias_commands(r);
    return r;
  }();
  return table;
}

}  // namespace quillet::bridge
