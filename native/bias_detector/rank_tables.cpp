/*
 * Compares several tables by pooling their p-values into one Holm correction. The spins overload
 * counts the valid values and calls the counts overload, which gathers 39 p-values per table with
 * enough spins and notes in a parallel list which table each belongs to. After the adjustment a
 * table is judged by its smallest adjusted value, and the tables are sorted on it. The message is
 * composed after sorting, because it names the table at the front.
 */
#include "bias_detector/rank_tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "bias_detector/distributions.hpp"
#include "bias_detector/evidence.hpp"
#include "common/numeric.hpp"
#include "wheel/wheel.hpp"

namespace quillet::bias_detector {
namespace {

using wheel::is_valid_number;
using wheel::kPockets;

constexpr double kFairRate = 1.0 / kPockets;

// "0,003": a figure with a decimal comma, as the player reads it.
std::string french(double value, int decimals) {
  std::array<char, 32> buffer{};
  // round_dp settles the rounding before snprintf prints, so the text follows the same rule as the
  // stored figures. A figure too long for the buffer would be cut, not written past its end.
  std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, round_dp(value, decimals));
  std::string text(buffer.data());
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the table's strongest number does, in a few words.
std::string strongest_text(const TableRanking& t) {
  // Needs a table with at least one valid spin, otherwise the optional is empty. The caller passes
  // a flagged table; an untested one keeps an adjusted p of 1 and is not flagged for an alpha
  // below 1.
  const std::string number = std::to_string(*t.strongest_number);
  // The test is two-sided, so the strongest number may be one that falls too rarely: 2.13 reads
  // "2,1 fois plus que prévu", 0.37 reads "0,4 fois ce qui est prévu".
  if (t.strongest_ratio >= 1.0)
    return number + " sort " + french(t.strongest_ratio, 1) + " fois plus que prévu";
  return number + " sort " + french(t.strongest_ratio, 1) + " fois ce qui est prévu";
}

std::string lobby_message(const LobbyRanking& lobby, std::uint64_t untested) {
  const std::uint64_t count = lobby.tables.size();
  std::string text;
  const auto flagged = static_cast<std::uint64_t>(std::count_if(
      lobby.tables.begin(), lobby.tables.end(), [](const TableRanking& t) { return t.flagged; }));
  const std::string scope =
      "pour " + plural(count, "table", "tables") + " et " + plural(lobby.tests, "test", "tests");
  if (lobby.tests == 0) {
    text = "Aucune table n'a encore 100 spins : rien n'est testé.";
  } else if (flagged == 0) {
    text = "Rien d'anormal après correction " + scope + ".";
  } else {
    // The tables are sorted by the same unrounded value that decides the flag, so if one is
    // flagged, the front one is.
    const TableRanking& first = lobby.tables.front();
    text = plural(flagged, "table signalée", "tables signalées") + " après correction " + scope +
           " : " + first.name + " (" + strongest_text(first) + " — p ajusté " +
           (first.adjusted_p_value < 0.0005 ? std::string("< 0,001")
                                            : french(first.adjusted_p_value, 3)) +
           ").";
  }
  // With no test at all the first message already says that no table has enough spins, so nothing
  // is added.
  if (untested > 0 && lobby.tests > 0)
    text += " " + plural(untested, "table", "tables") + " sous 100 spins non " +
            (untested == 1 ? "testée." : "testées.");
  return text;
}

}  // namespace

std::vector<double> holm_adjusted(std::span<const double> p_values) {
  const std::size_t m = p_values.size();
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Indices are sorted instead of values, so that each result can be written back to its input's
  // place.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return p_values[a] < p_values[b]; });
  std::vector<double> adjusted(m, 1.0);
  double running = 0.0;
  for (std::size_t k = 0; k < m; ++k) {
    const double scaled = static_cast<double>(m - k) * p_values[order[k]];
    // The running maximum keeps the adjusted values in the order of the raw ones. For 0.01, 0.04,
    // 0.03 the scaled values in sorted order are 0.03, 0.06 and 0.04; the last is raised to 0.06,
    // giving 0.03, 0.06, 0.06 in input order.
    running = std::max(running, std::min(1.0, scaled));
    adjusted[order[k]] = running;
  }
  return adjusted;
}

LobbyRanking rank_tables(std::span<const TableSpins> tables, double alpha) {
  std::vector<TableCounts> counted(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    counted[i].name = tables[i].name;
    for (const std::uint8_t s : tables[i].spins) {
      if (is_valid_number(s)) ++counted[i].counts[s];
    }
  }
  return rank_tables(counted, alpha);
}

LobbyRanking rank_tables(std::span<const TableCounts> tables, double alpha) {
  LobbyRanking lobby;
  const std::size_t n = tables.size();
  lobby.tables.resize(n);

  // Every p-value of the lobby, with the table it belongs to.
  std::vector<double> p_values;
  std::vector<std::size_t> owner;
  std::uint64_t untested = 0;
  for (std::size_t i = 0; i < n; ++i) {
    TableRanking& t = lobby.tables[i];
    t.name = tables[i].name;
    const std::array<std::uint64_t, kPockets>& counts = tables[i].counts;
    for (const std::uint64_t c : counts) t.spins += c;
    // An empty table would make the expected count 0 and the divisions below meaningless, so it
    // leaves here with no strongest number.
    if (t.spins == 0) {
      ++untested;
      continue;
    }

    const double m = static_cast<double>(t.spins);
    const double expected = m * kFairRate;
    std::array<double, kPockets> number_p{};
    double chi_square = 0.0;
    std::size_t strongest = 0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(kPockets); ++j) {
      const double diff = static_cast<double>(counts[j]) - expected;
      chi_square += diff * diff / expected;
      number_p[j] = binomial_two_sided_p(t.spins, counts[j], kFairRate);
      // A tie in both p-value and count leaves the earlier index in place, which is how the lower
      // number wins.
      const bool stronger = number_p[j] < number_p[strongest] ||
                            (number_p[j] == number_p[strongest] && counts[j] > counts[strongest]);
      if (stronger) strongest = j;
    }
    t.strongest_number = static_cast<std::uint8_t>(strongest);
    t.strongest_count = counts[strongest];
    t.strongest_ratio = round_dp(static_cast<double>(counts[strongest]) / expected, 2);
    // This check comes after the strongest number is stored, so a table with 1 to 99 spins still
    // shows it, although none of its p-values enter the correction.
    if (t.spins < kEvidenceMinimumSpins) {
      ++untested;
      continue;
    }
    const double chi_p = chi_square_upper_tail(chi_square, kPockets - 1);
    const double kuiper_p = kuiper_p_value(wheel_kuiper_v(counts), m);
    t.chi_square_p_value = round_dp(chi_p, 4);
    t.kuiper_p_value = round_dp(kuiper_p, 4);
    p_values.push_back(chi_p);
    p_values.push_back(kuiper_p);
    p_values.insert(p_values.end(), number_p.begin(), number_p.end());
    // Must add exactly as many entries as p-values were pushed above (2 + 37), because the loop
    // after the correction looks up the owner of p-value k at index k.
    owner.insert(owner.end(), kTestsPerTable, i);
  }
  lobby.tests = p_values.size();

  // Starting at 1 gives untested tables, which own no p-value, the weakest possible evidence.
  std::vector<double> smallest(n, 1.0);
  const std::vector<double> adjusted = holm_adjusted(p_values);
  for (std::size_t k = 0; k < adjusted.size(); ++k)
    smallest[owner[k]] = std::min(smallest[owner[k]], adjusted[k]);

  // All listed tables count here, tested or not: 4 tables at 0.05 give 0.05 / 156, about 0.00032.
  // The maximum with 1 avoids dividing by zero for an empty lobby.
  const double level = alpha / static_cast<double>(kTestsPerTable * std::max<std::size_t>(n, 1));
  const std::uint64_t needed =
      one_proportion_sample_size(kFairRate, 2.0 * kFairRate, level, kDetectionPower);
  for (std::size_t i = 0; i < n; ++i) {
    TableRanking& t = lobby.tables[i];
    t.adjusted_p_value = round_dp(smallest[i], 4);
    t.flagged = smallest[i] <= alpha;
    // The counts are unsigned, so the comparison must come first; a plain difference would wrap to
    // a huge number once a table has enough spins.
    t.spins_for_detection = needed > t.spins ? needed - t.spins : 0;
  }
  // Unrounded order, so that two tables rounded alike keep their evidence's order.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The comparison reads names from lobby.tables, so the records may be moved out only after this
  // sort is done.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (smallest[a] != smallest[b]) return smallest[a] < smallest[b];
    return lobby.tables[a].name < lobby.tables[b].name;
  });
  std::vector<TableRanking> sorted;
  sorted.reserve(n);
  for (const std::size_t i : order) sorted.push_back(std::move(lobby.tables[i]));
  lobby.tables = std::move(sorted);
  lobby.message = lobby_message(lobby, untested);
  return lobby;
}

Json to_json(const TableRanking& value) {
  Json out = Json::object();
  out["name"] = value.name;
  out["spins"] = value.spins;
  out["chi_square_p_value"] = json_number(value.chi_square_p_value);
  out["kuiper_p_value"] = json_number(value.kuiper_p_value);
  // Tests whether a number is present, not its value, so a strongest number of 0 is written as 0
  // and not as null.
  out["strongest_number"] = value.strongest_number ? Json(*value.strongest_number) : Json();
  out["strongest_count"] = value.strongest_count;
  out["strongest_ratio"] = json_number(value.strongest_ratio);
  out["adjusted_p_value"] = json_number(value.adjusted_p_value);
  out["flagged"] = value.flagged;
  out["spins_for_detection"] = value.spins_for_detection;
  return out;
}

Json to_json(const LobbyRanking& value) {
  Json out = Json::object();
  Json tables = Json::array();
  for (const TableRanking& t : value.tables) tables.push_back(to_json(t));
  out["tables"] = std::move(tables);
  out["tests"] = value.tests;
  out["message"] = value.message;
  return out;
}

}  // namespace quillet::bias_detector
