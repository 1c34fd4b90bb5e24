// The assembled table of the application: every module's commands, each
// answering once whatever its arguments.
#include "command_table/command_table.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::command_table {
namespace {

// Builds the application's command table with no window, pointer or journal attached and checks it
// from the outside, by name and by reply text. The first test asks only whether a list of names is
// present, so an extra command passes it. The second compares the table's size with a list of
// rows, then sends each row's command several argument texts and compares the replies with texts
// built from that row. It ends with two calls that succeed and return a computed value.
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
                            "journal_rank_tables",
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
  // EXPECT rather than ASSERT keeps the loop going, so one run reports every absent name.
  for (const char* name : expected) EXPECT_TRUE(table.contains(name)) << name;
}

// Each command's first required argument, as its decoding asks for it, or
// what it answers to any object when it cannot run at all here.
struct FirstArgument {
  const char* command;
  const char* key;  // empty: `answer` instead
  // May stay null only when `key` is not empty: a row with an empty key has this pointer turned
  // into a std::string, which is undefined for null.
  const char* answer = nullptr;
};
// Compared as the whole reply, so the wording must match exactly. The journal rows expect it even
// for `{}`, which means the absent journal is reported before any key is asked for.
constexpr const char* kNoJournal = "Journal des spins indisponible";
// Row order is free, since commands are called by name. The key must be the one the command asks
// for first: decoding that starts with another key changes the error and fails the row.
const FirstArgument kFirstArguments[] = {
    {"bias_evidence", "spins"},
    {"calculate_all_stats", "history"},
    {"calculate_kelly_bet", "capital"},
    {"capture_table_mark", "y"},
    {"click_at_position", "x"},
    {"compare_strategies", "config"},
    {"detect_bias_chi_square", "spins"},
    {"detect_bias_full", "spins"},
    {"detect_bias_sector", "spins"},
    {"get_advanced_predictions", "history"},
    {"get_bias_spins_needed", "currentSpins"},
    {"get_cursor_position", "", "ok [0,0]"},  // no pointer: (0, 0)
    {"get_distance_heatmap", "history"},
    {"get_markov_predictions", "history"},
    {"get_signature_predictions", "history"},
    {"journal_append", "", kNoJournal},
    {"journal_book", "", kNoJournal},
    {"journal_delete_table", "", kNoJournal},
    {"journal_evidence", "", kNoJournal},
    {"journal_export", "", kNoJournal},
    {"journal_import", "", kNoJournal},
    {"journal_rank_tables", "", kNoJournal},
    {"journal_read", "", kNoJournal},
    {"journal_rename_table", "", kNoJournal},
    {"journal_session_close", "", kNoJournal},
    {"journal_sessions", "", kNoJournal},
    {"journal_status", "", kNoJournal},
    {"journal_tables", "", kNoJournal},
    {"journal_withdraw", "", kNoJournal},
    {"locate_table_marks", "marks"},
    {"move_mouse", "x"},
    {"read_screen_number", "x"},
    {"rank_tables", "tables"},
    {"read_screen_strip", "x"},
    {"run_backtest", "config"},
    {"run_monte_carlo", "config"},
    {"run_walk_forward", "history"},
    {"set_always_on_top", "value"},
};

TEST(CommandTable, EveryCommandAnswersEmptyAndMalformedArgumentsWithItsError) {
  const auto table = assemble();  // no window, no pointer, no journal
  // Stops the test on a mismatch, so a newly registered command fails here until it gets a row
  // above.
  ASSERT_EQ(table.names().size(), std::size(kFirstArguments));
  for (const auto& [command, key, answer] : kFirstArguments) {
    const std::string name = command;
    // For move_mouse this gives "command move_mouse missing required key x"; for a row with an
    // empty key it is the fixed answer.
    const std::string missing =
        *key != 0 ? "command " + name + " missing required key " + key : answer;
    // Folds success and failure into one comparable string. The "ok " prefix keeps a returned
    // value from passing for an error of the same text, as in "ok [0,0]" for get_cursor_position.
    const auto error = [&](const char* args) {
      const auto reply = table.call_text(name, args);
      return reply.ok() ? "ok " + reply.value_text() : reply.error();
    };
    // Absent and null arguments are an empty object.
    for (const char* args : {"{}", "null"}) {
      EXPECT_EQ(error(args), missing) << name << " " << args;
    }
    // The shape of the arguments is checked before the command's own work, so even commands with a
    // fixed answer give this error for an array.
    EXPECT_EQ(error("[]"),
              "invalid args for command `" + name + "`: arguments must be a JSON object");
    // rfind with position 0 matches only at the start, so 0 means "begins with". The rest of the
    // parser's message is left open.
    EXPECT_EQ(error("{").rfind("invalid args for command `" + name +
                                   "`: [json.exception.parse_error.101] parse error",
                               0),
              0U)
        << error("{");
    // A value of the wrong type under the first key is named with it.
    const std::string wrong = error(R"({"history":"x","x":1.5})");
    // The string_view makes this compare characters; `==` on two plain char pointers would compare
    // addresses.
    if (std::string_view(key) == "history" || std::string_view(key) == "x") {
      EXPECT_EQ(
          wrong.rfind("invalid args `" + std::string(key) + "` for command `" + name + "`: ", 0),
          0U)
          << wrong;
    } else {
      // The payload lacks these rows' first key, so the reply is the same as for `{}`.
      // capture_table_mark lands here too: it asks for `y` first, and the bad `x` goes unreported.
      EXPECT_EQ(wrong, missing) << name;
    }
  }
  // Both results fit 100 minus the spins so far, held at zero: 100 - 37 = 63, while 250 gives 0
  // and not a negative count.
  EXPECT_EQ(table.call_text("get_bias_spins_needed", R"({"currentSpins":37})").envelope_text(),
            R"({"ok":63})");
  EXPECT_EQ(table.call_text("get_bias_spins_needed", R"({"currentSpins":250})").envelope_text(),
            R"({"ok":0})");
}

}  // namespace
}  // namespace quillet::command_table
