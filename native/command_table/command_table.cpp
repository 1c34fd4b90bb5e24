/*
 * Builds the registry by adding each module's command list in turn. The desktop pointers are
 * passed on unchecked, so a null one reaches its module's commands(); analytics, evaluation and
 * bias_detector take nothing from the desktop.
 */
#include "command_table/command_table.hpp"

#include "analytics/commands.hpp"
#include "bias_detector/commands.hpp"
#include "evaluation/commands.hpp"
#include "journal/commands.hpp"
#include "pointer/commands.hpp"
#include "screen_reader/commands.hpp"
#include "window/commands.hpp"

namespace quillet::command_table {

bridge::Registry assemble(const Desktop& desktop) {
  bridge::Registry table;
  table.add(pointer::commands(desktop.pointer));
  table.add(window::commands(desktop.window));
  table.add(analytics::commands());
  table.add(evaluation::commands());
  table.add(bias_detector::commands());
  table.add(screen_reader::commands(desktop.screen));
  table.add(journal::commands(desktop.journal));
  return table;
}

}  // namespace quillet::command_table
