// The assembled table of the application: every module's commands, each
// answering once whatever its arguments.
#include "command_table/command_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::command_table {
namespace {

TEST(CommandTable, HoldsEveryModulesCommands) {
  const auto table = assemble();
  const char* expected[] = {"calculate_all_stats",
                            "calculate_kelly_bet",
                            "capture_table_mark",
                            "click_at_position",
                            "compare_strategies",
                            "detect_bias_chi_square",
                            "detect_bias_full",
                            "detect_bias_sector",
                            "get_advanced_predictions",
                            "get_bias_spins_needed",
                            "get_cursor_position",
                            "get_distance_heatmap",
                            "get_markov_predictions",
                            "get_signature_predictions",
                            "journal_append",
                            "journal_book",
                            "journal_delete_table",
                            "journal_evidence",
                            "journal_export",
                            "journal_import",
                            "journal_read",
                            "journal_rename_table",
                            "journal_session_close",
                            "journal_sessions",
                            "journal_status",
                            "journal_tables",
                            "journal_withdraw",
                            "locate_table_marks",
                            "move_mouse",
                            "read_screen_number",
                            "read_screen_strip",
                            "run_backtest",
                            "run_monte_carlo",
                            "run_walk_forward",
                            "set_always_on_top"};
  for (const char* name : expected) EXPECT_TRUE(table.contains(name)) << name;
}

TEST(CommandTable, EveryCommandAnswersEmptyAndMalformedArgumentsWithOneReply) {
  const auto table = assemble();  // no window, no pointer
  for (const auto& name : table.names()) {
    for (const char* args : {"{}", "null", "[]", "{\"history\":\"x\",\"x\":1.5}", "{"}) {
      EXPECT_NO_THROW(table.call_text(name, args)) << name << " " << args;
    }
  }
  EXPECT_EQ(table.call_text("get_bias_spins_needed", R"({"currentSpins":37})").envelope_text(),
            R"({"ok":63})");
  EXPECT_EQ(table.call_text("get_bias_spins_needed", R"({"currentSpins":250})").envelope_text(),
            R"({"ok":0})");
}

}  // namespace
}  // namespace quillet::command_table
