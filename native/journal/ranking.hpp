#pragma once
// Every table of the journal ranked by the evidence that its wheel deviates
// from chance, over one window of its spins (`journal_rank_tables`): the
// counts the journal keeps are handed to `rank_tables`, so that the p-values
// of all the tables are corrected together.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bias_detector/rank_tables.hpp"
#include "common/status.hpp"
#include "journal/journal.hpp"

namespace quillet::journal {

// The newest numbers shown with each table.
inline constexpr std::size_t kRankLastNumbers = 12;

struct RankedTable {
  std::string name;
  Counts counts{};
  // Newest first, at most kRankLastNumbers, whatever the window.
  std::vector<std::uint8_t> last_numbers;
};

struct JournalRanking {
  bias_detector::LobbyRanking lobby;
  // In the ranking's order.
  std::vector<RankedTable> tables;
  // Tables of the journal left out beyond the ranking's limit (the least
  // recently played).
  std::uint64_t left_out = 0;
};

// `window` gives the window (its table is ignored: every table of the
// journal is counted over it). With more tables than `rank_tables` takes,
// the most recently played ones are ranked.
Result<JournalRanking> rank_journal_tables(Journal& journal, const WindowQuery& window,
                                           double alpha);

// The `rank_tables` record, each table with its "counts" and "lastNumbers".
Json to_json(const JournalRanking& value);

}  // namespace quillet::journal
