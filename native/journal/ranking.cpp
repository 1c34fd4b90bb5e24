/*
 * Ranks the journal's tables together in one call to rank_tables, then joins each result back to
 * its counts and newest spins by table name. The first journal call that fails ends the work with
 * its error, so a partial ranking is never returned. The JSON form relies on the order set by that
 * join.
 */
#include "journal/ranking.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace quillet::journal {

Result<JournalRanking> rank_journal_tables(Journal& journal, const WindowQuery& window,
                                           double alpha) {
  using R = Result<JournalRanking>;
  auto listed = journal.tables();
  if (!listed.ok()) return R::failure(listed.error());
  std::vector<TableInfo> tables = std::move(listed.value());
  JournalRanking out;
  if (tables.size() > bias_detector::kRankMaximumTables) {
    // A table without last_at counts as 0; equal times keep the order tables() gave.
    std::stable_sort(tables.begin(), tables.end(), [](const TableInfo& a, const TableInfo& b) {
      return a.last_at.value_or(0) > b.last_at.value_or(0);
    });
    out.left_out = tables.size() - bias_detector::kRankMaximumTables;
    tables.resize(bias_detector::kRankMaximumTables);
  }

  std::vector<bias_detector::TableCounts> counted;
  std::map<std::string, RankedTable> facts;
  counted.reserve(tables.size());
  for (const TableInfo& info : tables) {
    WindowQuery q = window;
    q.table = info.name;
    const auto counts = journal.window_counts(q);
    if (!counts.ok()) return R::failure(counts.error());
    // Only the table and the limit are set, so withdrawn spins stay out by the query's default.
    ReadQuery last;
    last.table = info.name;
    last.newest = kRankLastNumbers;
    const auto spins = journal.read(last);
    if (!spins.ok()) return R::failure(spins.error());

    RankedTable t;
    t.name = info.name;
    t.counts = counts.value().numbers;
    for (const Spin& s : spins.value()) t.last_numbers.push_back(s.number);
    // The counts must be copied before the next line moves t away.
    counted.push_back({info.name, t.counts});
    facts.emplace(info.name, std::move(t));
  }

  out.lobby = bias_detector::rank_tables(counted, alpha);
  // at() throws for a name that was not handed in, and each entry is moved out, so a name can be
  // used once.
  for (const bias_detector::TableRanking& r : out.lobby.tables)
    out.tables.push_back(std::move(facts.at(r.name)));
  if (out.left_out > 0) {
    out.lobby.message +=
        " " + std::to_string(out.left_out) +
        (out.left_out == 1 ? " table jouée moins récemment n'est pas classée"
                           : " tables jouées moins récemment ne sont pas classées") +
        " (" + std::to_string(bias_detector::kRankMaximumTables) + " au plus).";
  }
  return out;
}

Json to_json(const JournalRanking& value) {
  Json out = bias_detector::to_json(value.lobby);
  Json& tables = out["tables"];
  // Index i means the same table on both sides because the ranking was filled in lobby order.
  for (std::size_t i = 0; i < value.tables.size() && i < tables.size(); ++i) {
    tables[i]["counts"] = value.tables[i].counts;
    tables[i]["lastNumbers"] = value.tables[i].last_numbers;
  }
  out["leftOut"] = value.left_out;
  return out;
}

}  // namespace quillet::journal
