// The spin journal: the commit of one spin (median and 99th percentile,
// with and without the sync to disk, whose difference is the sync's share)
// in journals of 0, 100,000 and 1,000,000 spins; opening a journal; the
// evidence over a million spins; a lobby of twelve tables ranked; import
// and export of a million.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "command_table/command_table.hpp"
#include "journal/journal.hpp"

namespace {

namespace fs = std::filesystem;
using quillet::journal::Journal;
using quillet::journal::Options;

// A folder of this run's journals, removed at exit.
struct BenchFolder {
  fs::path path = fs::temp_directory_path() /
                  ("quillet-journal-bench-" + std::to_string(std::random_device{}()));
  BenchFolder() { fs::create_directories(path); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path bench_folder() {
  static const BenchFolder folder;
  return folder.path;
}

std::vector<std::uint8_t> random_spins(std::size_t n) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pocket(0, 36);
  std::vector<std::uint8_t> out(n);
  for (auto& v : out) v = static_cast<std::uint8_t>(pocket(rng));
  return out;
}

// A journal file of `spins` spins, made once and copied for each use.
fs::path journal_with(std::size_t spins) {
  const fs::path master = bench_folder() / ("master-" + std::to_string(spins) + ".sqlite3");
  if (!fs::exists(master)) {
    auto j = Journal::open(master);
    if (spins > 0) (void)j->import("Table principale", "bench", random_spins(spins), 1);
  }
  static int copies = 0;
  const fs::path copy = bench_folder() / ("copy-" + std::to_string(++copies));
  fs::create_directories(copy);
  fs::copy_file(master, copy / "journal.sqlite3");
  return copy / "journal.sqlite3";
}

double percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
  return values[at];
}

// One spin as the page sends it, through the command table.
void commit_one_spin(benchmark::State& state, bool durable) {
  Options options;
  options.durable = durable;
  const fs::path file = journal_with(static_cast<std::size_t>(state.range(0)));
  auto journal = Journal::open(file, options);
  const auto table = quillet::command_table::assemble({.journal = journal.get()});
  std::vector<double> ms;
  int i = 0;
  for (auto _ : state) {
    const std::string args = R"({"number":)" + std::to_string(i % 37) +
                             R"(,"source":"clic","enteredAt":1767430000000,"session":"s"})";
    ++i;
    const auto start = std::chrono::steady_clock::now();
    auto reply = table.call_text("journal_append", args);
    const auto end = std::chrono::steady_clock::now();
    if (!reply.ok()) state.SkipWithError(reply.error().c_str());
    const double elapsed = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1e3);
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = percentile(ms, 1.0);
  journal.reset();
  fs::remove_all(file.parent_path());
}

void BM_JournalCommitSynced(benchmark::State& state) { commit_one_spin(state, true); }
void BM_JournalCommitUnsynced(benchmark::State& state) { commit_one_spin(state, false); }
BENCHMARK(BM_JournalCommitSynced)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalCommitUnsynced)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// What the app's start-up pays for its journal.
void BM_JournalOpen(benchmark::State& state) {
  const fs::path file = journal_with(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto journal = Journal::open(file);
    benchmark::DoNotOptimize(journal->spin_total());
  }
  fs::remove_all(file.parent_path());
}
BENCHMARK(BM_JournalOpen)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond);

// journal_evidence as the page calls it: every spin (from the stored
// counts), and windows read back from the file spin by spin.
void BM_JournalEvidence(benchmark::State& state, const char* args) {
  const fs::path file = journal_with(1000000);
  auto journal = Journal::open(file);
  const auto table = quillet::command_table::assemble({.journal = journal.get()});
  for (auto _ : state) {
    auto reply = table.call_text("journal_evidence", args);
    if (!reply.ok()) state.SkipWithError(reply.error().c_str());
    benchmark::DoNotOptimize(reply.envelope_text());
  }
  journal.reset();
  fs::remove_all(file.parent_path());
}
BENCHMARK_CAPTURE(BM_JournalEvidence, all_1M, R"({"window":"all"})")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalEvidence, last_1000, R"({"window":"last","last":1000})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalEvidence, last_999999, R"({"window":"last","last":999999})")
    ->Unit(benchmark::kMillisecond);

// journal_rank_tables over a lobby of twelve tables of 100,000 spins each:
// everything (from the stored counts) and the newest 1,000 of each table.
void BM_JournalRankTables(benchmark::State& state, const char* args) {
  const fs::path folder = bench_folder() / "lobby";
  fs::create_directories(folder);
  auto journal = Journal::open(folder / "journal.sqlite3");
  for (int t = 1; t <= 12; ++t)
    (void)journal->import("Table " + std::to_string(t), "bench", random_spins(100000), 1);
  const auto table = quillet::command_table::assemble({.journal = journal.get()});
  for (auto _ : state) {
    auto reply = table.call_text("journal_rank_tables", args);
    if (!reply.ok()) state.SkipWithError(reply.error().c_str());
    benchmark::DoNotOptimize(reply.envelope_text());
  }
  journal.reset();
  fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_JournalRankTables, all_12x100k, R"({"window":"all"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalRankTables, last_1000_12x100k, R"({"window":"last","last":1000})")
    ->Unit(benchmark::kMillisecond);

// journal_import of a million spins, the request text parsed included.
void BM_JournalImport(benchmark::State& state) {
  const auto spins = random_spins(1000000);
  std::string args = R"({"session":"import","enteredAt":1767430000000,"spins":[)";
  for (std::size_t i = 0; i < spins.size(); ++i) {
    if (i > 0) args += ',';
    args += std::to_string(spins[i]);
  }
  args += "]}";
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = journal_with(0);
    auto journal = Journal::open(file);
    const auto table = quillet::command_table::assemble({.journal = journal.get()});
    state.ResumeTiming();
    auto reply = table.call_text("journal_import", args);
    if (!reply.ok()) state.SkipWithError(reply.error().c_str());
    state.PauseTiming();
    journal.reset();
    fs::remove_all(file.parent_path());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JournalImport)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JournalExport(benchmark::State& state) {
  const fs::path file = journal_with(1000000);
  auto journal = Journal::open(file);
  const auto table = quillet::command_table::assemble({.journal = journal.get()});
  for (auto _ : state) {
    auto reply = table.call_text("journal_export", "{}");
    if (!reply.ok()) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove(reply.value()["path"].get<std::string>());
    state.ResumeTiming();
  }
  journal.reset();
  fs::remove_all(file.parent_path());
}
BENCHMARK(BM_JournalExport)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
