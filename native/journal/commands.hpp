#pragma once
// The spin journal's commands of the command table: journal_status,
// journal_append, journal_book, journal_withdraw, journal_read,
// journal_evidence, journal_rank_tables, journal_import, journal_export,
// journal_tables, journal_rename_table, journal_delete_table,
// journal_session_close and journal_sessions.
#include <vector>

#include "bridge/registry.hpp"
#include "journal/journal.hpp"

namespace quillet::journal {

// The reply of every journal command when there is no journal.
inline constexpr std::string_view kUnavailable = "Journal des spins indisponible";

// `journal` may be null (the CLI without --journal): every command then
// fails with kUnavailable. It must outlive the commands.
std::vector<bridge::Command> commands(Journal* journal);

}  // namespace quillet::journal
