// The spin journal through its commands, as the page calls them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/stats.hpp"
#include "bias_detector/bias_detector.hpp"
#include "bias_detector/evidence.hpp"
#include "bias_detector/rank_tables.hpp"
#include "journal/commands.hpp"
#include "journal/journal.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

namespace quillet::journal {
namespace {

namespace fs = std::filesystem;

// The random number separates processes running at the same time and the counter separates the
// tests of one process. The folder is only named here, not created, so that opening a journal also
// tests the making of its folder.
fs::path fresh_folder() {
  static const unsigned run = std::random_device{}();
  static int n = 0;
  fs::path p = fs::temp_directory_path() /
               ("quillet-journal-test-" + std::to_string(run) + "-" + std::to_string(++n));
  fs::remove_all(p);
  return p;
}

// Binary mode keeps line ends and the byte order mark as they are on disk, for exact comparisons.
// A file that can't be opened reads as empty.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A limit on the database's pages stands in for a full disk, which lets the tests reach that error
// with a small file.
Options capped(std::int64_t pages) {
  Options o;
  o.max_pages = pages;
  return o;
}

// Gives each test its own folder, journal and command table. The commands are built on a raw
// pointer to the journal, so whichever test replaces journal_ must rebuild registry_ before it
// calls another command.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = fresh_folder(); }
  // The journal is closed first, since Windows generally won't remove a file still in use. The
  // owner's rights are restored because one test takes away the right to write, without which the
  // folder's content can't be removed. Errors go to ec, so a folder that was never made doesn't
  // fail the test.
  void TearDown() override {
    journal_.reset();
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, ec);
    fs::remove_all(folder_, ec);
  }

  fs::path file() const { return folder_ / "journal.sqlite3"; }

  // Opens the test's file, or closes and reopens it when called again, as a restart of the program
  // would. The order matters: the old commands go before the journal they point to, and the old
  // journal is closed before the new one is opened, which the assignment alone would do the other
  // way round.
  void open(Options options = {}) {
    registry_ = bridge::Registry();
    journal_.reset();
    journal_ = Journal::open(file(), std::move(options));
    registry_ = bridge::Registry(commands(journal_.get()));
  }

  // Sends the arguments as JSON text, so that the parsing is tested too. A refusal is recorded as
  // a failure and gives a null Json; the test goes on, which is why some callers check the type or
  // size before they index.
  Json ok(const std::string& cmd, const Json& args) {
    const auto reply = registry_.call_text(cmd, args.dump());
    EXPECT_TRUE(reply.ok()) << cmd << " " << args.dump() << ": "
                            << (reply.ok() ? "" : reply.error());
    return reply.ok() ? reply.value() : Json();
  }
  // The reverse of ok(): success is the failure here. It then returns an empty string, in which
  // the callers' searches for a message find nothing either.
  std::string error(const std::string& cmd, const Json& args) {
    const auto reply = registry_.call_text(cmd, args.dump());
    EXPECT_FALSE(reply.ok()) << cmd << " " << args.dump();
    return reply.ok() ? std::string() : reply.error();
  }

  // The time is derived from the number, so it doesn't follow the order of the calls: 17 and then
  // 4 gives the second spin the earlier time. Returns the new spin's id, or -1 if the append was
  // refused.
  std::int64_t append(int number, const std::string& session = "s1",
                      const std::string& table = "Table principale") {
    const Json r = ok("journal_append", {{"table", table},
                                         {"number", number},
                                         {"source", "clic"},
                                         {"enteredAt", 1767430000000 + number},
                                         {"session", session}});
    return r.is_object() ? r["id"].get<std::int64_t>() : -1;
  }

  fs::path folder_;
  std::unique_ptr<Journal> journal_;
  bridge::Registry registry_;
};

// What the evidence must be for a list of spins, oldest first, computed
// from the list itself with the commands' own functions.
void expect_evidence_of(const Json& got, const std::vector<std::uint8_t>& oldest_first) {
  // The analysis functions are given the newest spin first, while the tests build their lists in
  // playing order.
  const std::vector<std::uint8_t> newest_first(oldest_first.rbegin(), oldest_first.rend());
  // A failed ASSERT leaves this helper, not the test that called it; it is there so that the
  // fields below aren't looked up in a null reply.
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["spins"], oldest_first.size());
  EXPECT_EQ(got["evidence"], bias_detector::to_json(bias_detector::bias_evidence(newest_first)));
  EXPECT_EQ(got["bias"],
            bias_detector::to_json(bias_detector::BiasDetector{}.full_analysis(newest_first)));
  const Json heat = analytics::to_json(analytics::get_distance_heatmap(newest_first));
  EXPECT_EQ(got["heatmap"]["distance_counts"], heat["distance_counts"]);
  EXPECT_EQ(got["heatmap"]["total_spins"], heat["total_spins"]);
  EXPECT_EQ(got["heatmap"]["hot_distances"], heat["hot_distances"]);
  // Sums of doubles can differ in their last digits with the order of the additions, so the mean
  // and deviation get a tolerance. The counts are whole numbers and must be equal.
  EXPECT_NEAR(got["heatmap"]["avg_distance"].get<double>(), heat["avg_distance"].get<double>(),
              1e-9);
  EXPECT_NEAR(got["heatmap"]["std_dev"].get<double>(), heat["std_dev"].get<double>(), 1e-9);
}

// Keeps a plain list beside the journal, applies the same appends and withdrawals to both and
// expects the same evidence from each. Of 400 spins 397 remain, 149 of them in session s2.
TEST_F(JournalTest, EvidenceOverEveryWindowMatchesTheSpinsLeftAfterWithdrawals) {
  open();
  // The fixed seed repeats the same draws from run to run. Another standard library may turn them
  // into other pockets, which does no harm because the expected values come from the same list.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pocket(0, 36);
  // A wheel leaning on 17, so that the verdicts are not all "none".
  std::vector<std::uint8_t> live;
  std::vector<std::int64_t> ids;
  std::vector<std::uint8_t> session_two;
  for (int i = 0; i < 400; ++i) {
    // Every fifth spin is 17, which makes 80 of the 400, and the other 320 add about 9 more by
    // chance.
    const int n = i % 5 == 0 ? 17 : pocket(rng);
    const std::string session = i < 250 ? "s1" : "s2";
    ids.push_back(append(n, session));
    live.push_back(static_cast<std::uint8_t>(n));
    if (i >= 250) session_two.push_back(static_cast<std::uint8_t>(n));
  }
  // Withdraw the first, one in the middle (twice: not an error), the last.
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{120}, std::size_t{120}, std::size_t{399}}) {
    ok("journal_withdraw", {{"id", ids[at]}});
  }
  // Positions count from 0 and sequences from 1, so positions 0, 120 and 399 are sequences 1, 121
  // and 400.
  std::vector<std::uint8_t> kept;
  for (std::size_t i = 0; i < live.size(); ++i)
    if (i != 0 && i != 120 && i != 399) kept.push_back(live[i]);
  // Session s2 holds positions 250 to 399, so the last withdrawal alone falls in it, on its final
  // spin.
  session_two.pop_back();

  // Each round ends with open(), so the second one, and the reads after the loop, depend on what
  // was written to the file rather than on anything the first journal held in memory.
  for (int round = 0; round < 2; ++round) {  // then again from the file, reopened
    SCOPED_TRACE(round);
    expect_evidence_of(ok("journal_evidence", {{"window", "all"}}), kept);
    // The window counts the spins that are left: as position 399 is withdrawn, the 150 run from
    // 249 to 398 and reach one spin into session s1.
    expect_evidence_of(ok("journal_evidence", {{"window", "last"}, {"last", 150}}),
                       std::vector<std::uint8_t>(kept.end() - 150, kept.end()));
    // Asking for more spins than there are gives them all, not an error.
    expect_evidence_of(ok("journal_evidence", {{"window", "last"}, {"last", 100000}}), kept);
    expect_evidence_of(ok("journal_evidence", {{"window", "session"}, {"session", "s2"}}),
                       session_two);
    expect_evidence_of(ok("journal_evidence", {{"window", "since"}, {"since", 0}}), kept);
    open();
  }

  const Json read = ok("journal_read", {{"newest", 3}});
  ASSERT_EQ(read["spins"].size(), 3u);
  EXPECT_EQ(read["spins"][0]["sequence"], 399);  // 400 was withdrawn
  EXPECT_EQ(read["spins"][0]["number"], kept.back());
  const Json with = ok("journal_read", {{"newest", 1}, {"includeWithdrawn", true}});
  EXPECT_EQ(with["spins"][0]["sequence"], 400);
  EXPECT_EQ(with["spins"][0]["withdrawn"], true);
  // Both bounds are included and the newest comes first, so the reply is 122 and then 120.
  const Json range = ok("journal_read", {{"fromSequence", 120}, {"toSequence", 122}});
  ASSERT_EQ(range["spins"].size(), 2u);  // 121 withdrawn
  EXPECT_EQ(range["spins"][1]["sequence"], 120);

  const Json tables = ok("journal_tables", Json::object());
  // Four withdrawals were sent but three are counted, because the repeated one changed nothing.
  EXPECT_EQ(tables["tables"][0]["spins"], kept.size());
  EXPECT_EQ(tables["tables"][0]["withdrawn"], 3);
  EXPECT_EQ(ok("journal_status", Json::object())["spins"], kept.size());
}

// Imports three tables, then compares the command's ranking for each kind of window with
// rank_tables run on lists kept by the test. The two fields that the command adds are checked
// apart.
TEST_F(JournalTest, RankingEveryTableMatchesRankTablesOnTheSameSpins) {
  open();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pocket(0, 36);
  // One chance in 37 of a forced 17, then the usual 1 in 37 otherwise: 1/37 + 36/37 × 1/37 is
  // about 5.3 %, or some 133 times in 2500 spins where a fair wheel gives about 68.
  std::uniform_int_distribution<int> coin(0, 36);
  // Spins oldest first, by table, and those of session "s2" / entered from 2000 on.
  std::map<std::string, std::vector<std::uint8_t>> all;
  std::map<std::string, std::vector<std::uint8_t>> late;
  // Sends one batch to the journal and adds the same spins to the expected lists. Every batch of
  // s2 is entered at 2000 and every batch of s1 at 1000, which is why the list late can serve for
  // both the session window and the since window. Another batch must keep to that pairing.
  const auto import = [&](const std::string& table, const std::string& session, int n,
                          std::int64_t at, bool leaning) {
    std::vector<std::uint8_t> spins;
    for (int i = 0; i < n; ++i) {
      // One number in 37 more lands on 17: it falls twice as often.
      const int number = leaning && coin(rng) == 0 ? 17 : pocket(rng);
      spins.push_back(static_cast<std::uint8_t>(number));
    }
    ok("journal_import",
       {{"table", table}, {"session", session}, {"spins", spins}, {"enteredAt", at}});
    all[table].insert(all[table].end(), spins.begin(), spins.end());
    if (session == "s2") late[table].insert(late[table].end(), spins.begin(), spins.end());
  };
  import("Alpha", "s1", 600, 1000, false);
  import("Alpha", "s2", 2500, 2000, true);
  import("Beta", "s1", 250, 1000, false);
  import("Gamma", "s2", 40, 2000, false);
  // The newest spin of Alpha withdrawn: it leaves every window.
  const Json newest = ok("journal_read", {{"table", "Alpha"}, {"newest", 1}});
  // Alpha's newest spin came with its second batch, so it has to leave both lists.
  ok("journal_withdraw", {{"id", newest["spins"][0]["id"]}});
  all["Alpha"].pop_back();
  late["Alpha"].pop_back();

  // Cuts each table to its own last spins, not to the last of the whole journal. With 200, Alpha's
  // 3099 spins start at 2899, Beta's 250 at 50 and Gamma's 40 at 0. No list is longer than
  // SIZE_MAX, so that value keeps everything.
  const auto expected = [](const std::map<std::string, std::vector<std::uint8_t>>& spins,
                           std::size_t last) {
    std::vector<bias_detector::TableSpins> tables;
    for (const auto& [name, list] : spins) {
      const std::size_t from = list.size() > last ? list.size() - last : 0;
      tables.push_back(
          {name, std::vector<std::uint8_t>(list.begin() + static_cast<long>(from), list.end())});
    }
    return tables;
  };
  struct Case {
    Json args;
    std::vector<bias_detector::TableSpins> tables;
  };
  // Beta has no spin in session s2 or since 2000, yet it is expected with an empty list: a table
  // stays in the ranking even when the window leaves it nothing.
  const std::vector<Case> cases = {
      {{{"window", "all"}}, expected(all, SIZE_MAX)},
      {{{"window", "last"}, {"last", 200}, {"alpha", 0.01}}, expected(all, 200)},
      {{{"window", "session"}, {"session", "s2"}},
       {{"Alpha", late["Alpha"]}, {"Beta", {}}, {"Gamma", late["Gamma"]}}},
      {{{"window", "since"}, {"since", 2000}},
       {{"Alpha", late["Alpha"]}, {"Beta", {}}, {"Gamma", late["Gamma"]}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json got = ok("journal_rank_tables", c.args);
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(got["window"], c.args["window"]);
    EXPECT_EQ(got["leftOut"], 0);
    // A case without alpha expects the command to fall back on 0.05.
    const double alpha = c.args.contains("alpha") ? c.args["alpha"].get<double>() : 0.05;
    const Json want = bias_detector::to_json(bias_detector::rank_tables(c.tables, alpha));
    ASSERT_EQ(got["tables"].size(), want["tables"].size());
    for (std::size_t i = 0; i < got["tables"].size(); ++i) {
      Json& t = got["tables"][i];
      const std::string name = t["name"];
      // The last numbers come from the whole table whatever the window, so Beta still shows twelve
      // of them where its window is empty.
      const std::vector<std::uint8_t>& kept = all[name];
      // At most twelve, newest first. The limit by size keeps the iterator inside a shorter list.
      const std::vector<std::uint8_t> last12(
          kept.rbegin(), kept.rbegin() + std::min<long>(12, static_cast<long>(kept.size())));
      EXPECT_EQ(t["lastNumbers"], Json(last12)) << name;
      // Unlike the last numbers, the counts cover the window alone, with one cell for each pocket
      // from 0 to 36.
      std::array<std::uint64_t, 37> counts{};
      for (const auto& table : c.tables)
        if (table.name == name)
          for (const std::uint8_t n : table.spins) ++counts[n];
      EXPECT_EQ(t["counts"], Json(counts)) << name;
      // rank_tables doesn't produce these two fields. Once checked they are removed, so that the
      // rest can be compared as a whole; this is why got is not const.
      t.erase("lastNumbers");
      t.erase("counts");
    }
    EXPECT_EQ(got["tables"], want["tables"]);
    EXPECT_EQ(got["tests"], want["tests"]);
    EXPECT_EQ(got["message"], want["message"]);
  }
  // The leaning wheel is caught over everything, and ranked first.
  const Json lobby = ok("journal_rank_tables", {{"window", "all"}});
  EXPECT_EQ(lobby["tables"][0]["name"], "Alpha");
  EXPECT_EQ(lobby["tables"][0]["flagged"], true);
  EXPECT_EQ(lobby["tables"][0]["strongest_number"], 17);
}

// Makes one table more than the ranking takes, each entered later than the one before, to see
// which is dropped and that the reply says so.
TEST_F(JournalTest, RankingTakesTheMostRecentlyPlayedTablesUpToItsLimit) {
  open();
  // An empty journal is ranked as an empty list, not refused.
  EXPECT_EQ(ok("journal_rank_tables", {{"window", "all"}})["tables"], Json::array());
  // T100 is entered at 1000 and T150 at 1050, so T100 is the least recently played and the one to
  // be left out. The braces around the number make it a list of one spin.
  for (int i = 0; i < 51; ++i) {
    ok("journal_import", {{"table", "T" + std::to_string(100 + i)},
                          {"session", "s"},
                          {"spins", {i % 37}},
                          {"enteredAt", 1000 + i}});
  }
  const Json got = ok("journal_rank_tables", {{"window", "all"}});
  ASSERT_EQ(got["tables"].size(), 50u);
  EXPECT_EQ(got["leftOut"], 1);
  for (const Json& t : got["tables"]) EXPECT_NE(t["name"], "T100");
  EXPECT_NE(got["message"].get<std::string>().find(
                "1 table jouée moins récemment n'est pas classée (50 au plus)."),
            std::string::npos);
}

// Books a result and closes a session, tries two bookings that must fail, then reopens the file to
// see that the first values stand.
TEST_F(JournalTest, BookingAndSessionsAreKept) {
  open();
  const auto id = append(5);
  ok("journal_book", {{"id", id}, {"stake", 2.5}, {"net", -2.5}, {"result", "perdu"}});
  // The spin exists here, so the unknown result is what gets refused. The next call is the
  // opposite case, a valid result for an id that doesn't exist.
  EXPECT_NE(error("journal_book", {{"id", id}, {"stake", 1}, {"net", 1}, {"result", "won"}})
                .find("invalid args `result` for command `journal_book`"),
            std::string::npos);
  EXPECT_NE(error("journal_book", {{"id", 999}, {"stake", 1}, {"net", 1}, {"result", "gagné"}})
                .find("introuvable"),
            std::string::npos);
  // The summary is the caller's own object; it has to come back with the same content.
  ok("journal_session_close", {{"session", "s1"}, {"endedAt", 42}, {"summary", {{"profit", 3}}}});
  // Without this reopening, the reads below would not prove that the values had reached the file.
  open();
  const Json spin = ok("journal_read", Json::object())["spins"][0];
  EXPECT_EQ(spin["stake"], 2.5);
  EXPECT_EQ(spin["net"], -2.5);
  EXPECT_EQ(spin["result"], "perdu");
  const Json s = ok("journal_sessions", Json::object())["sessions"][0];
  EXPECT_EQ(s["session"], "s1");
  EXPECT_EQ(s["endedAt"], 42);
  EXPECT_EQ(s["spins"], 1);
  EXPECT_EQ(s["summary"], Json({{"profit", 3}}));
}

TEST_F(JournalTest, ArgumentsAreCheckedInTheBridgesWords) {
  open();
  // The error is a part of the expected message, searched for in the reply, so a case can give
  // just the beginning where the rest doesn't matter.
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Each case has one thing wrong and is otherwise acceptable, so that the message can only come
  // from that argument. 37 is the first number past the wheel's 0 to 36, and a table name made of
  // a space counts as no name.
  const Case cases[] = {
      {"journal_append",
       {{"number", 37}, {"source", "clic"}, {"enteredAt", 1}, {"session", "s"}},
       "invalid args `number` for command `journal_append`: invalid value: integer `37`"},
      {"journal_append",
       {{"number", 3}, {"source", "souris"}, {"enteredAt", 1}, {"session", "s"}},
       "invalid args `source` for command `journal_append`"},
      {"journal_append",
       {{"number", 3}, {"source", "clic"}, {"enteredAt", 1.5}, {"session", "s"}},
       "invalid args `enteredAt` for command `journal_append`"},
      {"journal_append",
       {{"number", 3}, {"source", "clic"}, {"enteredAt", 1}},
       "command journal_append missing required key session"},
      {"journal_append",
       {{"table", " "}, {"number", 3}, {"source", "clic"}, {"enteredAt", 1}, {"session", "s"}},
       "invalid args `table` for command `journal_append`"},
      {"journal_read",
       {{"newest", 100001}},
       "invalid args `newest` for command `journal_read`: 100001 is outside the limits 1 to "
       "100000"},
      {"journal_evidence",
       {{"window", "week"}},
       "invalid args `window` for command `journal_evidence`"},
      {"journal_evidence",
       {{"window", "last"}},
       "command journal_evidence missing required key last"},
      {"journal_rank_tables",
       {{"window", "all"}, {"alpha", 0.5}},
       "invalid args `alpha` for command `journal_rank_tables`: 0.5 is outside the limits 0.001 "
       "to 0.2"},
      {"journal_rank_tables",
       {{"window", "session"}},
       "command journal_rank_tables missing required key session"},
      {"journal_session_close",
       {{"session", "s"}, {"endedAt", 1}, {"summary", 3}},
       "invalid args `summary` for command `journal_session_close`"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(error(c.command, c.args).find(c.error), std::string::npos) << c.command << c.args;
  }
  // Several cases are appends; a refused one must not leave a spin behind.
  EXPECT_EQ(ok("journal_status", Json::object())["spins"], 0);
}

// Runs over the registered names, so a command added later is covered without a change here. The
// replies are ignored, since {} is a valid request for some commands; what counts is that nothing
// throws and that the one spin is still there.
TEST_F(JournalTest, EveryCommandAnswersMalformedArgumentsOnceAndKeepsTheJournal) {
  open();
  append(4);
  for (const auto& name : registry_.names()) {
    // In turn: no keys, JSON of the wrong kind twice, text cut short, values of the wrong type or
    // range, and empty or zero values.
    for (const char* args :
         {"{}", "null", "[]", "{", R"({"table":5,"id":-1,"spins":"x","number":1.5})",
          R"({"table":"","window":"all","newest":0,"last":0})"}) {
      EXPECT_NO_THROW((void)registry_.call_text(name, args)) << name << " " << args;
    }
  }
  EXPECT_EQ(ok("journal_status", Json::object())["spins"], 1);
}

// {} lacks keys that some commands require, yet every reply is about the journal: its absence has
// to be reported before the arguments are examined.
TEST_F(JournalTest, WithoutAJournalEveryCommandSaysSo) {
  const bridge::Registry table(commands(nullptr));
  for (const auto& name : table.names()) {
    const auto reply = table.call_text(name, "{}");
    ASSERT_FALSE(reply.ok()) << name;
    EXPECT_EQ(reply.error(), "Journal des spins indisponible") << name;
  }
}

// Checks the limit on an import, then one large import, then one that runs out of room and must
// leave no trace.
TEST_F(JournalTest, ImportTakesAMillionSpinsAllOrNothing) {
  open();
  append(3);
  // Beyond the 100,000 spins of every other list; one more than a million is refused.
  std::vector<int> spins(1000001);
  for (std::size_t i = 0; i < spins.size(); ++i) spins[i] = static_cast<int>(i % 37);
  EXPECT_NE(error("journal_import", {{"session", "i"}, {"spins", spins}, {"enteredAt", 1}})
                .find("too many spins: 1000001, the limit is 1000000"),
            std::string::npos);
  spins.resize(150000);
  EXPECT_EQ(ok("journal_import", {{"session", "i"}, {"spins", spins}, {"enteredAt", 1}}),
            Json({{"imported", 150000}}));
  const Json all = ok("journal_evidence", {{"window", "all"}});
  EXPECT_EQ(all["spins"], 150001);
  // 150000 is 37 × 4054 + 2, so pockets 0 and 1 get 4055 spins from the import and the others
  // 4054. Pocket 3 reaches 4055 through the spin appended at the start.
  EXPECT_EQ(all["counts"][3], 150000 / 37 + 1);  // 0 and 1 have one more

  // A file that fills up halfway through: nothing of the import is kept.
  open(capped(200));
  // The whole reply is kept, not just the number of spins, so that any change to the counts or the
  // verdicts would show after the failed import.
  const auto before = ok("journal_evidence", {{"window", "all"}});
  spins.assign(100000, 9);
  const std::string full =
      error("journal_import", {{"session", "j"}, {"spins", spins}, {"enteredAt", 2}});
  EXPECT_EQ(full, "Journal des spins : disque plein, rien n'a été enregistré.");
  EXPECT_EQ(ok("journal_evidence", {{"window", "all"}}), before);
  EXPECT_TRUE(ok("journal_read", {{"session", "j"}})["spins"].empty());
}

// Appends one spin at a time until the file can't grow, then checks that the journal holds exactly
// the spins it accepted.
TEST_F(JournalTest, ADiskFullAppendSaysSoAndKeepsTheJournalAsItWas) {
  open(capped(12));
  std::string last_error;
  int appended = 0;
  // Stops at the first refusal. The bound of 5000 is for a limit that never takes effect:
  // last_error would stay empty and the check after the loop would fail instead of the test
  // running on.
  for (int i = 0; i < 5000 && last_error.empty(); ++i) {
    const auto reply = registry_.call_text(
        "journal_append",
        Json({{"number", i % 37}, {"source", "clic"}, {"enteredAt", i}, {"session", "s"}}).dump());
    if (reply.ok())
      ++appended;
    else
      last_error = reply.error();
  }
  EXPECT_EQ(last_error, "Journal des spins : disque plein, rien n'a été enregistré.");
  // Reopened without the limit, which shows that the refusal left a sound file and lets the final
  // append succeed.
  open();
  EXPECT_EQ(ok("journal_evidence", {{"window", "all"}})["spins"], appended);
  append(4);  // once there is room again
}

// Exports a spin whose names are awkward for CSV and a plain one, with a withdrawn spin between
// them, and checks the text byte for byte except for the dates and times.
TEST_F(JournalTest, ExportWritesEverySpinNotWithdrawnWithItsCellsProtected) {
  Options o;
  o.export_folder = folder_ / "exports";
  open(o);
  fs::create_directories(folder_ / "exports");
  // The table's name begins like a spreadsheet formula, and the session holds the separator, a
  // line break and quotes, each of which would break a row if written as it is.
  const auto first = ok("journal_append", {{"table", "=HYPERLINK(1)"},
                                           {"number", 0},
                                           {"source", "écran"},
                                           {"enteredAt", 0},
                                           {"session", "a;b\nc \"q\""}})["id"];
  ok("journal_book", {{"id", first}, {"stake", 1.5}, {"net", -1.5}, {"result", "perdu"}});
  const auto second = append(7, "s");
  append(8, "s");
  ok("journal_withdraw", {{"id", second}});
  const Json out = ok("journal_export", Json::object());
  EXPECT_EQ(out["rows"], 2);
  const fs::path path = out["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), folder_ / "exports");
  const std::string text = slurp(path);
  // The file starts with the UTF-8 byte order mark, by which spreadsheets recognise the encoding.
  // The literal is split after it because D and a are hexadecimal digits, which the last escape
  // would otherwise take in.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"
                       "Date;Heure;Table;Session;Tour;Numéro;Source;Mise;Net;Résultat\n",
                       0),
            0u)
      << text;
  // The apostrophe makes a spreadsheet read the name as text, inner quotes are doubled, and
  // amounts have a decimal comma, which is free because cells are separated by semicolons. The
  // search begins after the time.
  EXPECT_NE(text.find(";\"'=HYPERLINK(1)\";\"a;b\nc \"\"q\"\"\";1;0;écran;1,50;-1,50;perdu\n"),
            std::string::npos)
      << text;
  // Spin 8 keeps its turn, 2, although turn 1 of the session was withdrawn. It was not booked, so
  // its last three cells are empty.
  EXPECT_NE(text.find(";Table principale;s;2;8;clic;;;\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(";7;clic"), std::string::npos) << text;  // withdrawn
  // A second export never replaces the first; one table alone.
  const Json again = ok("journal_export", {{"table", "Table principale"}});
  EXPECT_NE(again["path"], out["path"]);
  EXPECT_EQ(again["rows"], 1);
}

TEST_F(JournalTest, ExportMakesAMissingDownloadFolderForItsOwnerAlone) {
  Options o;
  // Neither home nor the folder in it exists yet, so the export has to make more than one level.
  // The accents test the path's encoding.
  o.export_folder = folder_ / "home" / fs::path(u8"Téléchargements");
  open(o);
  append(5);
  const Json out = ok("journal_export", Json::object());
  // The reply's path is UTF-8 text, whatever the system's code page.
  const std::string text = out["path"].get<std::string>();
  // Built from char8_t, the path is read as UTF-8; from a plain string, Windows would apply its
  // code page and the accents would be lost.
  const fs::path written(std::u8string(text.begin(), text.end()));
  EXPECT_EQ(written.parent_path(), o.export_folder);
#ifndef _WIN32
  // Windows keeps no such rights: the folder is private through its parent.
  EXPECT_EQ(fs::status(o.export_folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

// A rename onto an existing name is refused rather than merging the two tables, and a deletion
// needs the exact name a second time.
TEST_F(JournalTest, TablesAreRenamedAndDeletedOnlyWithTheirNameRepeated) {
  open();
  append(1, "s", "Roue A");
  append(2, "s", "Roue A");
  append(3, "s", "Roue B");
  EXPECT_EQ(error("journal_rename_table", {{"from", "Roue A"}, {"to", "Roue B"}}),
            "Une table nommée « Roue B » existe déjà.");
  ok("journal_rename_table", {{"from", "Roue A"}, {"to", "Roue C"}});
  // The confirmation differs by its capital letter alone, which is enough to refuse. The next line
  // checks that both spins are still there.
  EXPECT_NE(error("journal_delete_table", {{"name", "Roue C"}, {"confirm", "roue c"}})
                .find("Suppression refusée"),
            std::string::npos);
  EXPECT_EQ(ok("journal_evidence", {{"table", "Roue C"}, {"window", "all"}})["spins"], 2);
  EXPECT_EQ(ok("journal_delete_table", {{"name", "Roue C"}, {"confirm", "Roue C"}}),
            Json({{"deleted", 2}}));
  const Json tables = ok("journal_tables", Json::object())["tables"];
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]["name"], "Roue B");
  // A table that no longer exists gives empty evidence, not an error.
  EXPECT_EQ(ok("journal_evidence", {{"table", "Roue C"}, {"window", "all"}})["spins"], 0);
}

// Two journals are open on the same file and append in turn, as two running copies of the program
// would. Neither may fail because of the other, and both must draw from one sequence.
TEST_F(JournalTest, TwoCopiesWriteToOneFileSafely) {
  open();
  auto other = Journal::open(file());
  const bridge::Registry second(commands(other.get()));
  for (int i = 0; i < 50; ++i) {
    append(i % 37);
    ASSERT_TRUE(second
                    .call_text("journal_append", Json({{"number", 17},
                                                       {"source", "clavier"},
                                                       {"enteredAt", i},
                                                       {"session", "autre"}})
                                                     .dump())
                    .ok());
  }
  const Json all = ok("journal_evidence", {{"window", "all"}});
  EXPECT_EQ(all["spins"], 100);
  // The second copy writes 17 fifty times. The first writes i % 37 for i up to 49, which gives 17
  // once, since the next would be at 54.
  EXPECT_EQ(all["counts"][17], 51);
  EXPECT_EQ(ok("journal_read", {{"newest", 1}})["spins"][0]["sequence"], 100);
}

// Opening a file that isn't a usable database must keep its bytes under another name, start an
// empty journal in its place, and say so once.
TEST_F(JournalTest, ADamagedFileIsKeptAsideAndANewJournalStarted) {
  struct Case {
    const char* name;
    std::string content;
  };
  // The length of 16 keeps the signature's final zero, which a plain literal would lose. With the
  // 84 bytes after it, the file is exactly as long as an SQLite header, so it has the right start
  // but no valid content.
  const Case cases[] = {
      {"not a database", std::string(5000, 'x')},
      {"a header and nothing else", std::string("SQLite format 3\0", 16) + std::string(84, '\x07')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal of the previous case is still open on the folder about to be removed.
    journal_.reset();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before the journal opens it.
    std::ofstream(file(), std::ios::binary) << c.content;
    open();
    EXPECT_EQ(journal_->mode(), Mode::Ok);
    const Json status = ok("journal_status", Json::object());
    ASSERT_EQ(status["notices"].size(), 1u) << status;
    const std::string notice = status["notices"][0];
    EXPECT_NE(notice.find("endommagé : il a été mis de côté sous le nom « journal-endommage-"),
              std::string::npos)
        << notice;
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().starts_with("journal-endommage-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    // The file set aside must be the damaged one byte for byte, so that something may still be
    // recovered from it.
    EXPECT_EQ(slurp(aside[0]), c.content);
    EXPECT_NE(notice.find(aside[0].filename().string()), std::string::npos);
    append(12);
    // The notice belongs to the opening that found the damage. This one finds a good file, so it
    // has nothing to report and the spin is there.
    open();
    EXPECT_TRUE(ok("journal_status", Json::object())["notices"].empty());
    EXPECT_EQ(ok("journal_status", Json::object())["spins"], 1);
  }
}

TEST_F(JournalTest, AJournalOfANewerVersionOpensReadOnly) {
  open();
  append(9);
  // Closed so that the change below is made on a file that nothing else is using.
  journal_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file().string().c_str(), &db), SQLITE_OK);
  // Only the version number is raised, the tables stay as they were. That is why the old spin can
  // still be read at the end while an append is refused.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  open();
  const Json status = ok("journal_status", Json::object());
  EXPECT_EQ(status["mode"], "read_only");
  EXPECT_EQ(status["schemaVersion"], 7);
  ASSERT_EQ(status["notices"].size(), 1u);
  EXPECT_NE(status["notices"][0].get<std::string>().find("version plus récente"),
            std::string::npos);
  EXPECT_EQ(error("journal_append",
                  {{"number", 1}, {"source", "clic"}, {"enteredAt", 1}, {"session", "s"}}),
            "Journal des spins en lecture seule : rien n'a été enregistré.");
  EXPECT_EQ(ok("journal_read", Json::object())["spins"][0]["number"], 9);
}

#ifndef _WIN32
// Checks the rights on what the journal creates, then that a folder it did not create keeps its
// own while the file in it is still private.
TEST_F(JournalTest, FileAndFolderAreTheOwnersOnly) {
  open();
  append(1);
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A folder that was there before, shared like a temporary folder, is left
  // as it was.
  const fs::path shared = folder_ / "shared";
  fs::create_directories(shared);
  const fs::perms open_to_all = fs::perms::all | fs::perms::sticky_bit;
  fs::permissions(shared, open_to_all);
  auto other = Journal::open(shared / "journal.sqlite3");
  ASSERT_EQ(other->mode(), Mode::Ok);
  // The mask includes the sticky bit, which perms::all would leave out, so losing that bit would
  // be noticed too.
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::mask, open_to_all);
  EXPECT_EQ(fs::status(shared / "journal.sqlite3").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JournalTest, AFolderThatCannotExistLeavesTheSpinUnsaved) {
  // A folder that cannot exist (its parent is a file): so even for root.
  fs::create_directories(folder_);
  std::ofstream(folder_ / "file") << "x";
  // Opened by hand because open() uses the fixture's usual path. The journal object exists even
  // though its file can't, so the commands still answer and can say what is wrong.
  journal_ = Journal::open(folder_ / "file" / "journal.sqlite3");
  registry_ = bridge::Registry(commands(journal_.get()));
  Json status = ok("journal_status", Json::object());
  EXPECT_EQ(status["mode"], "unavailable");
  ASSERT_EQ(status["notices"].size(), 1u);
  EXPECT_NE(status["notices"][0].get<std::string>().find("n'est pas accessible en écriture"),
            std::string::npos);
  EXPECT_EQ(error("journal_append",
                  {{"number", 1}, {"source", "clic"}, {"enteredAt", 1}, {"session", "s"}}),
            "Journal des spins indisponible : rien n'a été enregistré.");
}

// A journal whose folder was made read-only since it was written: opened
// read-only or not at all, said so, and a spin is refused. Root is not held
// back by permissions, so as root this runs in a child as "nobody".
TEST_F(JournalTest, AFolderMadeReadOnlyLeavesTheSpinUnsaved) {
  fs::create_directories(folder_);
  // Returns a different code for each step that fails, and 0 at the end. When it runs in the
  // child, a failed EXPECT would be recorded there and lost to the parent; an exit code gets
  // through.
  const auto scenario = [this]() -> int {
    {
      // The inner block closes this journal before the rights change, so the second opening starts
      // from a file at rest.
      auto j = Journal::open(file());
      if (!j->append({"Table principale", 1, "clic", 1, "s"}).ok()) return 10;
    }
    // Files in the folder can still be found and read, but none can be created there, and SQLite
    // needs to create files beside the database in order to write.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    auto j = Journal::open(file());
    if (j->mode() == Mode::Ok) return 11;
    if (j->notices().size() != 1) return 12;
    const auto refused = j->append({"Table principale", 2, "clic", 2, "s"});
    if (refused.ok()) return 13;
    if (refused.error().find("rien n'a été enregistré") == std::string::npos) return 14;
    return 0;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(scenario(), 0);
    return;
  }
  constexpr uid_t kNobody = 65534;
  // The folder was made by root. Its new owner must be able to write the first spin and then to
  // change the folder's rights.
  ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first: once the user is no longer root, setgid would be refused. _exit
    // ends the child without running the exit handlers and output buffers it shares in copy with
    // the test program.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(20);
    ::_exit(scenario());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was killed has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed, see the scenario's codes";
}

// A child appends as fast as it can and reports each spin the journal
// acknowledged; killed at once, it must have lost none of them.
TEST_F(JournalTest, EveryAcknowledgedSpinSurvivesAKill) {
  fs::create_directories(folder_);
  // The rounds share one file, so the later ones also start from a journal whose last writer was
  // killed.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The child opens its own journal after the fork, because an SQLite connection must not be
      // carried across one. For the same reason the parent closes its journal at the end of each
      // round.
      auto j = Journal::open(file());
      for (int i = 0;; ++i) {
        const auto r = j->append({"Table principale", static_cast<std::uint8_t>(i % 37), "clic", i,
                                  "s" + std::to_string(round)});
        if (!r.ok()) ::_exit(3);
        const std::int64_t id = r.value().id;
        // The id is sent after append has returned, so each id in the pipe stands for a spin that
        // was acknowledged. Writes this small go into a pipe whole, so the kill can't leave half
        // an id.
        if (::write(pipe_fds[1], &id, sizeof id) != sizeof id) ::_exit(4);
      }
    }
    ::close(pipe_fds[1]);
    std::vector<std::int64_t> acknowledged;
    std::int64_t id = 0;
    // Waits for 40 spins so that the kill lands in the middle of the work. It also ends if the
    // child stops early, since the parent has closed its own writing end and the read then meets
    // the end of the pipe.
    while (acknowledged.size() < 40 && ::read(pipe_fds[0], &id, sizeof id) == sizeof id)
      acknowledged.push_back(id);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Whatever was already in the pipe was acknowledged too.
    while (::read(pipe_fds[0], &id, sizeof id) == sizeof id) acknowledged.push_back(id);
    ::close(pipe_fds[0]);
    // Tells the kill from a child that gave up by itself with code 3 or 4.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(acknowledged.size(), 40u);

    open();
    const Json spins = ok("journal_read", {{"session", "s" + std::to_string(round)}});
    std::set<std::int64_t> kept;
    for (const auto& s : spins["spins"]) kept.insert(s["id"].get<std::int64_t>());
    // Checked in one direction only: the journal may hold a spin more than was reported, saved
    // just before the kill came and its id could be sent.
    for (const std::int64_t a : acknowledged) EXPECT_TRUE(kept.count(a)) << a;
    // And the counts agree with the spins.
    const Json all = ok("journal_evidence", {{"window", "all"}});
    const Json every = ok("journal_read", Json::object());
    // Compares the totals over all rounds so far, to catch counts and spins that were not saved
    // together.
    EXPECT_EQ(all["spins"], every["spins"].size());
    journal_.reset();
  }
}
#endif

}  // namespace
}  // namespace quillet::journal
