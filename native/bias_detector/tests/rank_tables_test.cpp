/*
 * Checks rank_tables against a second computation of the same decision, then the `rank_tables`
 * command built on it. The reference path derives 39 p-values per table of at least 100 valid
 * spins, pools them over the lobby, runs holm_rejections and flags the owner of each rejected one.
 * Simulated lobbies then measure the false alarm rate and the power, and the last test sends JSON
 * text through the command registry to pin field order, French messages and refusals. Random tests
 * share one generator per test, so adding or reordering draws changes the samples after them.
 */
#include "bias_detector/rank_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bias_detector/commands.hpp"
#include "bias_detector/distributions.hpp"
#include "bias_detector/evidence.hpp"

namespace quillet::bias_detector {
namespace {

using Spins = std::vector<std::uint8_t>;

// Spins of a wheel where `hot` falls with probability `hot_rate`, the
// other numbers evenly.
Spins draw(std::mt19937_64& rng, std::size_t n, int hot = -1, double hot_rate = 0) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> pocket(0, 36);
  Spins spins;
  spins.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The test on `hot` comes first, so a fair wheel takes no value from `unit` and uses the
    // generator for pockets only.
    if (hot >= 0 && unit(rng) < hot_rate) {
      spins.push_back(static_cast<std::uint8_t>(hot));
      continue;
    }
    // A uniform draw that lands on the hot number is repeated. Without that its rate would be
    // hot_rate + (1 - hot_rate) / 37; with it a rate of 0.06 leaves 0.94 / 36 ≈ 0.026 for each
    // other number.
    int s = pocket(rng);
    while (hot >= 0 && s == hot) s = pocket(rng);
    spins.push_back(static_cast<std::uint8_t>(s));
  }
  return spins;
}

// P(χ²₃₆ >= x) in closed form (even degrees of freedom):
// e^{-x/2} Σ_{i<18} (x/2)^i / i!.
double chi_square_36_tail(double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int i = 1; i < 18; ++i) {
    // Each term comes from the one before, so no power or factorial is computed separately. At x =
    // 0 every later term is 0 and the tail is 1.
    term *= (x / 2.0) / i;
    sum += term;
  }
  return std::exp(-x / 2.0) * sum;
}

// Two-sided exact binomial p-value of count k of n at p = 1/37, from the
// probabilities summed one by one in long double.
double exact_two_sided(std::size_t n, std::size_t k) {
  const long double p = 1.0L / 37.0L;
  // Starts at P(X = 0) = (36/37)^n; the loop then moves from P(X = i) to P(X = i + 1) by the ratio
  // (n - i) / (i + 1) · p / (1 - p).
  long double term = std::pow(1.0L - p, static_cast<long double>(n));
  long double below = 0;  // P(X <= k)
  long double total = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    total += term;
    if (i == k) below = total;
    // At i = n the factor n - i is 0, so the recurrence ends by itself after the last possible
    // count.
    term *= static_cast<long double>(n - i) / static_cast<long double>(i + 1) * p / (1.0L - p);
  }
  long double at_k = std::pow(1.0L - p, static_cast<long double>(n));
  for (std::size_t i = 0; i < k; ++i)
    at_k *= static_cast<long double>(n - i) / static_cast<long double>(i + 1) * p / (1.0L - p);
  // `below` already contains P(X = k), so it has to be added back: both tails include the observed
  // count. Near the median each can exceed one half, which is why the doubled value is capped at
  // 1.
  const long double above = total - below + at_k;  // P(X >= k)
  return static_cast<double>(std::min(1.0L, 2.0L * std::min(below, above)));
}

// The lobby's p-values as this test computes them, in table order, with
// the table each belongs to; tables under 100 spins give none.
struct LobbyTests {
  std::vector<double> p_values;
  std::vector<std::size_t> owner;
};

LobbyTests lobby_tests(const std::vector<TableSpins>& tables) {
  LobbyTests out;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    std::array<double, 37> counts{};
    double m = 0;
    for (const std::uint8_t s : tables[i].spins) {
      if (s <= 36) {
        ++counts[s];
        ++m;
      }
    }
    // A short table adds no p-values at all, so it does not make the correction stricter for the
    // others.
    if (m < 100) continue;
    const double e = m / 37.0;
    double chi = 0;
    for (const double c : counts) chi += (c - e) * (c - e) / e;
    out.p_values.push_back(chi_square_36_tail(chi));
    // The Kuiper figures come from the library itself, so agreement here tests how they are
    // pooled, not the formula. The chi-square and binomial p-values are computed independently
    // above.
    out.p_values.push_back(kuiper_p_value(wheel_kuiper_v(tables[i].spins), m));
    for (const double c : counts)
      out.p_values.push_back(
          exact_two_sided(static_cast<std::size_t>(m), static_cast<std::size_t>(c)));
    // One owner per p-value pushed above: 1 chi-square + 1 Kuiper + 37 numbers = 39. The two
    // vectors must stay the same length, or a rejection would be charged to the wrong table.
    out.owner.insert(out.owner.end(), 39, i);
  }
  return out;
}

// Returns a reference into `lobby`, which must outlive it. The first match wins, so the names in a
// lobby have to be distinct.
const TableRanking& find(const LobbyRanking& lobby, const std::string& name) {
  for (const TableRanking& t : lobby.tables)
    if (t.name == name) return t;
  throw std::runtime_error("no table " + name);
}

TEST(RankTables, AgreesWithHolmsProcedureOverTheWholeLobby) {
  std::mt19937_64 rng(20270103);
  for (int lobby_index = 0; lobby_index < 60; ++lobby_index) {
    std::vector<TableSpins> tables;
    // Lobby sizes cycle through 1 to 12, five times each, so the correction is tried with anything
    // up to 12 · 39 = 468 tests.
    const int count = 1 + lobby_index % 12;
    for (int t = 0; t < count; ++t) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(40, 1500)(rng);
      // Some wheels lean on one number, some are fair, one in a few is too short.
      const bool biased = (t + lobby_index) % 3 == 0;
      Spins spins = biased ? draw(rng, n, t % 37, 0.06) : draw(rng, n);
      if (t % 4 == 1) spins.push_back(37);  // not a pocket: never counted
      tables.push_back({"T" + std::to_string(t), spins});
    }
    const LobbyTests expected = lobby_tests(tables);
    for (const double alpha : {0.001, 0.01, 0.05, 0.2}) {
      const LobbyRanking lobby = rank_tables(tables, alpha);
      // Fatal on mismatch: with another number of tests the Holm divisors differ and the
      // comparisons below would mean nothing.
      ASSERT_EQ(lobby.tests, expected.p_values.size());
      std::vector<bool> flagged(tables.size(), false);
      const std::vector<bool> rejected = holm_rejections(expected.p_values, alpha);
      // One rejected hypothesis out of its 39 is enough to flag a table.
      for (std::size_t k = 0; k < rejected.size(); ++k)
        if (rejected[k]) flagged[expected.owner[k]] = true;
      for (std::size_t i = 0; i < tables.size(); ++i) {
        const TableRanking& t = find(lobby, tables[i].name);
        EXPECT_EQ(t.flagged, flagged[i])
            << "lobby " << lobby_index << " table " << i << " alpha " << alpha;
      }
      // Ordered by adjusted p, then name; a flag never follows an unflagged table.
      for (std::size_t i = 1; i < lobby.tables.size(); ++i) {
        EXPECT_LE(lobby.tables[i - 1].adjusted_p_value, lobby.tables[i].adjusted_p_value);
        EXPECT_FALSE(lobby.tables[i].flagged && !lobby.tables[i - 1].flagged);
      }
    }
    // The per-table figures are those of the single-table evidence.
    const LobbyRanking lobby = rank_tables(tables, 0.05);
    for (const TableSpins& table : tables) {
      const BiasEvidence e = bias_evidence(table.spins);
      const TableRanking& t = find(lobby, table.name);
      EXPECT_EQ(t.spins, e.valid_spins);
      EXPECT_EQ(t.chi_square_p_value, e.chi_square_p_value);
      EXPECT_EQ(t.kuiper_p_value, e.kuiper_p_value);
      // Below 100 spins the raw p-values match the zeros of the evidence record, yet the adjusted
      // one must be 1, so an untested table cannot sort ahead as if it were significant.
      if (!e.sufficient_data) {
        EXPECT_EQ(t.adjusted_p_value, 1.0);
        EXPECT_FALSE(t.flagged);
      }
    }
  }
}

TEST(RankTables, HolmAdjustedValuesAreTheSmallestLevelThatRejects) {
  const std::vector<double> p = {0.01, 0.04, 0.03, 0.005, 0.5};
  // Sorted: 0.005 0.01 0.03 0.04 0.5 → ×5 ×4 ×3 ×2 ×1 → 0.025 0.04 0.09 0.08→0.09 0.5.
  const std::vector<double> adjusted = holm_adjusted(p);
  const std::vector<double> expected = {0.04, 0.09, 0.09, 0.025, 0.5};
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(adjusted[i], expected[i], 1e-12);
  // Sorted, 0.8 · 2 = 1.6 is capped at 1, and 0.9 · 1 is then raised to 1 because adjusted values
  // may not decrease.
  EXPECT_EQ(holm_adjusted(std::vector<double>{0.9, 0.8}), (std::vector<double>{1.0, 1.0}));
}

// Lobbies of 12 tables of 2,000 spins each. On fair wheels a flag anywhere
// in the lobby is at most as frequent as alpha (within three standard
// errors of the share); a wheel whose 17 falls twice as often is flagged
// and ranked first in nearly every lobby.
TEST(RankTables, ErrorRateOfFairLobbiesAndPowerOnOneBiasedWheel) {
  std::mt19937_64 rng(77);
  constexpr int kLobbies = 300;
  constexpr double kAlpha = 0.05;
  int fair_flagged = 0;
  int caught_first = 0;
  for (int l = 0; l < kLobbies; ++l) {
    std::vector<TableSpins> fair;
    std::vector<TableSpins> biased;
    for (int t = 0; t < 12; ++t) {
      fair.push_back({"Table " + std::to_string(t + 1), draw(rng, 2000)});
      // Index 4 is "Table 5". Its 17 is expected 2000 · 2/37 ≈ 108 times instead of about 54.
      biased.push_back({"Table " + std::to_string(t + 1),
                        t == 4 ? draw(rng, 2000, 17, 2.0 / 37.0) : draw(rng, 2000)});
    }
    const LobbyRanking a = rank_tables(fair, kAlpha);
    EXPECT_EQ(a.tests, 12u * 39u);
    bool any = false;
    for (const TableRanking& t : a.tables) any = any || t.flagged;
    fair_flagged += any ? 1 : 0;
    const LobbyRanking b = rank_tables(biased, kAlpha);
    // A catch needs all three: first place, the flag, and 17 named as the strongest number.
    // Ranking the right table for another reason does not count.
    if (b.tables.front().name == "Table 5" && b.tables.front().flagged &&
        b.tables.front().strongest_number == 17)
      ++caught_first;
  }
  const double share = static_cast<double>(fair_flagged) / kLobbies;
  // The margin is 3 · √(0.05 · 0.95 / 300) ≈ 0.038, so up to 26 of the 300 fair lobbies may carry
  // a flag.
  EXPECT_LE(share, kAlpha + 3.0 * std::sqrt(kAlpha * (1 - kAlpha) / kLobbies)) << fair_flagged;
  EXPECT_GE(caught_first, kLobbies * 95 / 100) << caught_first;
}

// Arguments go in as JSON text, so parsing and limit checks are exercised along with the ranking.
// The registry is built on the first call and reused.
bridge::Reply call(const std::string& args) {
  static const bridge::Registry table(commands());
  return table.call_text("rank_tables", args);
}

std::string list_of(int number, int times) {
  std::string list = "[";
  for (int i = 0; i < times; ++i) list += (i > 0 ? "," : "") + std::to_string(number);
  return list + "]";
}

TEST(RankTables, CommandRecordsAndMessages) {
  std::mt19937_64 rng(5);
  std::string fair = R"({"tables":[)";
  for (int t = 0; t < 12; ++t) {
    const Spins s = draw(rng, 370);
    std::string list = "[";
    for (std::size_t i = 0; i < s.size(); ++i) list += (i > 0 ? "," : "") + std::to_string(s[i]);
    fair += (t > 0 ? "," : "") + std::string(R"({"name":"T)") + std::to_string(t) +
            R"(","spins":)" + list + "]}";
  }
  fair += "]}";
  const bridge::Reply lobby = call(fair);
  ASSERT_TRUE(lobby.ok()) << lobby.error();
  EXPECT_EQ(lobby.value()["tests"], 468);
  // Holds for this seed. Even with a correct procedure a fair lobby is flagged now and then, so
  // another seed or draw order could change the message.
  EXPECT_EQ(lobby.value()["message"],
            "Rien d'anormal après correction pour 12 tables et 468 tests.");
  std::vector<std::string> keys;
  for (auto it = lobby.value()["tables"][0].begin(); it != lobby.value()["tables"][0].end(); ++it)
    keys.push_back(it.key());
  // The expected order is not alphabetical, so this pins the order of the fields in the reply as
  // well as their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"name", "spins", "chi_square_p_value", "kuiper_p_value",
                                      "strongest_number", "strongest_count", "strongest_ratio",
                                      "adjusted_p_value", "flagged", "spins_for_detection"}));

  // One table of 17s, one fair table too short to test, one empty table.
  const bridge::Reply mixed =
      call(R"({"tables":[{"name":"vide","spins":[]},{"name":"courte","spins":)" + list_of(3, 50) +
           R"(},{"name":"chaude","spins":)" + list_of(17, 100) + "}]}");
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  const Json& t = mixed.value()["tables"];
  // The input order was vide, courte, chaude; the reply is sorted by adjusted p-value, then by
  // name.
  EXPECT_EQ(t[0]["name"], "chaude");
  EXPECT_TRUE(t[0]["flagged"].get<bool>());
  EXPECT_EQ(t[0]["strongest_number"], 17);
  EXPECT_EQ(t[0]["strongest_count"], 100);
  EXPECT_EQ(t[1]["name"], "courte");  // adjusted p 1 for both, then by name
  // Too short to be tested, but the strongest number is still reported; only a table without spins
  // gives null.
  EXPECT_EQ(t[1]["strongest_number"], 3);
  EXPECT_EQ(t[2]["name"], "vide");
  EXPECT_TRUE(t[2]["strongest_number"].is_null());
  EXPECT_EQ(t[2]["adjusted_p_value"], 1.0);
  // Only "chaude" is tested. Its ratio in the message is 100 / (100/37) = 37.0.
  EXPECT_EQ(mixed.value()["tests"], 39);
  EXPECT_EQ(
      mixed.value()["message"],
      "1 table signalée après correction pour 3 tables et 39 tests : chaude (17 sort 37,0 fois "
      "plus que prévu — p ajusté < 0,001). 2 tables sous 100 spins non testées.");

  struct Refusal {
    std::string args;
    std::string error;
  };
  std::string too_many = R"({"tables":[)";
  // 51 entries is one over the limit; each is otherwise well formed, so the count alone causes the
  // refusal.
  for (int i = 0; i < 51; ++i)
    too_many += std::string(i > 0 ? "," : "") + R"({"name":"x","spins":[]})";
  too_many += "]}";
  const Refusal refusals[] = {
      {R"({"tables":[]})", "0 tables is outside the limits 1 to 50"},
      {too_many, "51 tables is outside the limits 1 to 50"},
      {R"({"tables":[{"name":"a"}]})", "missing field `spins`"},
      {R"({"tables":[{"name":"a","spins":[]}],"alpha":0.5})",
       "invalid args `alpha` for command `rank_tables`: 0.5 is outside the limits 0.001 to 0.2"},
      {R"({"tables":[{"name":"a","spins":[]}],"alpha":0.0001})", "0.0001 is outside the limits"},
  };
  for (const Refusal& r : refusals) {
    const bridge::Reply reply = call(r.args);
    ASSERT_FALSE(reply.ok()) << r.args.substr(0, 80);
    // Matches a fragment, so wording around it may change without breaking the test.
    EXPECT_NE(reply.error().find(r.error), std::string::npos) << reply.error();
  }
}

}  // namespace
}  // namespace quillet::bias_detector
