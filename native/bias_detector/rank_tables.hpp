#pragma once
// Ranking of several tables of one lobby by the evidence that their wheels
// deviate from chance, with every p-value of every table corrected together.
//
// For each table with at least 100 valid spins, the tests of `bias_evidence`
// are run: the chi-square over the 37 numbers, Kuiper's test of the wheel
// positions and each number's own two-sided test (39 tests). A number's test
// is the exact binomial one (twice the smaller tail) rather than the normal
// score of `bias_evidence`: at the small levels a correction over hundreds
// of tests reaches, the normal tail is too thin for a count whose mean is a
// few dozen, and fair lobbies were flagged 6.5 % of the time at 5 %. All the
// p-values of all the tables are adjusted together by Holm's step-down
// procedure, so that on fair wheels the chance of a flag anywhere in the
// lobby is at most `alpha`. A table with fewer spins is listed, not tested.
//
// The record (`rank_tables` command):
//   tables   one record per table, ordered by adjusted p, then name:
//     name, spins (valid spins counted),
//     chi_square_p_value, kuiper_p_value      4 decimals (0 when not tested)
//     strongest_number   the number whose own test is the most surprising
//                        (smallest p; ties: higher count, then lower number),
//                        null without a valid spin
//     strongest_count    its count
//     strongest_ratio    its count over the fair expectation, 2 decimals
//     adjusted_p_value   the table's smallest Holm-adjusted p, 4 decimals
//                        (1 when not tested)
//     flagged            adjusted_p_value <= alpha (decided unrounded)
//     spins_for_detection  spins still to collect before one number falling
//                        at twice its fair rate would be caught 8 times out
//                        of 10 at the lobby's corrected level alpha / (39 x
//                        tables), 0 once the table has them
//   tests    the number of p-values adjusted together
//   message  one French line for the whole lobby
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace quillet::bias_detector {

inline constexpr double kRankDefaultAlpha = 0.05;
inline constexpr double kRankMinimumAlpha = 0.001;
inline constexpr double kRankMaximumAlpha = 0.2;
inline constexpr std::size_t kRankMaximumTables = 50;
// Tests run on one table with enough spins: chi-square, Kuiper, 37 numbers.
inline constexpr std::uint64_t kTestsPerTable = 39;

struct TableSpins {
  std::string name;
  std::vector<std::uint8_t> spins;
};

// A table given by the count of each number 0 to 36 (every test above
// depends on the counts only), as a journal keeps them.
struct TableCounts {
  std::string name;
  std::array<std::uint64_t, 37> counts{};
};

struct TableRanking {
  std::string name;
  std::uint64_t spins = 0;
  double chi_square_p_value = 0;
  double kuiper_p_value = 0;
  std::optional<std::uint8_t> strongest_number;
  std::uint64_t strongest_count = 0;
  double strongest_ratio = 0;
  double adjusted_p_value = 1;
  bool flagged = false;
  std::uint64_t spins_for_detection = 0;
};

struct LobbyRanking {
  std::vector<TableRanking> tables;
  std::uint64_t tests = 0;
  std::string message;
};

// Holm-adjusted p-values, each in its input's place:
// adj(k-th smallest) = min(1, max over j <= k of (m - j + 1) p(j)).
std::vector<double> holm_adjusted(std::span<const double> p_values);

LobbyRanking rank_tables(std::span<const TableCounts> tables, double alpha);
// The same from each table's spins (values above 36 are not counted).
LobbyRanking rank_tables(std::span<const TableSpins> tables, double alpha);

Json to_json(const TableRanking& value);
Json to_json(const LobbyRanking& value);

}  // namespace quillet::bias_detector
