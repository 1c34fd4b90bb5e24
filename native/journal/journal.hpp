#pragma once
// The spin journal: every spin of every table, kept in one SQLite database
// file (write-ahead log, each write synced to disk before it returns).
//
// A spin is never deleted except with its whole table: undoing it marks it
// withdrawn. Each table keeps how often each number and each wheel distance
// between successive spins occurs among its spins not withdrawn, updated
// with every write and stored beside the spins, so that the evidence over
// everything costs the same with a million spins as with ten.
//
// Several processes may use one file: every write runs in its own
// transaction under SQLite's lock and reads what it updates from the file,
// never from a copy kept in memory.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.hpp"
#include "journal/sqlite.hpp"

namespace quillet::journal {

inline constexpr int kSchemaVersion = 1;
inline constexpr std::string_view kFileName = "journal.sqlite3";
inline constexpr std::string_view kDefaultTable = "Table principale";
// The most spins one import takes.
inline constexpr std::size_t kMaxImportSpins = 1000000;
// The most spins one read returns.
inline constexpr std::size_t kMaxReadSpins = 100000;

enum class Mode { Ok, ReadOnly, Unavailable };
std::string_view to_string(Mode mode);  // "ok", "read_only", "unavailable"

// Element k: spins showing number k (or, for distances, successive pairs
// at wheel distance k - 18).
using Counts = std::array<std::uint64_t, 37>;

struct Options {
  // Where exports are written; the journal's folder when empty.
  std::filesystem::path export_folder;
  // Sync every commit to disk. Off only to weigh the sync's cost.
  bool durable = true;
  // Caps the file at this many pages (0: no cap); a write beyond fails as on
  // a full disk.
  std::int64_t max_pages = 0;
};

struct NewSpin {
  std::string table;
  std::uint8_t number = 0;
  std::string source;           // "clic", "clavier", "écran", "import"
  std::int64_t entered_at = 0;  // ms since 1970
  std::string session;
};

struct Appended {
  std::int64_t id = 0;
  std::int64_t sequence = 0;
};

struct Spin {
  std::int64_t id = 0;
  std::string table;
  std::int64_t sequence = 0;
  std::uint8_t number = 0;
  std::int64_t entered_at = 0;
  std::string source;
  std::string session;
  std::optional<double> stake;
  std::optional<double> net;
  std::optional<std::string> result;
  bool withdrawn = false;
};

struct ReadQuery {
  std::string table;
  std::size_t newest = kMaxReadSpins;
  std::optional<std::int64_t> from_sequence;
  std::optional<std::int64_t> to_sequence;
  std::optional<std::string> session;
  bool include_withdrawn = false;
};

enum class Window { Session, Last, Since, All };

struct WindowQuery {
  std::string table;
  Window window = Window::All;
  std::string session;     // Window::Session
  std::uint64_t last = 0;  // Window::Last
  std::int64_t since = 0;  // Window::Since: entered at or after, ms
};

// The spins of a window, not withdrawn, in the order they were entered.
struct WindowCounts {
  std::uint64_t spins = 0;
  Counts numbers{};
  Counts distances{};  // successive spins of the window
};

struct TableInfo {
  std::string name;
  std::uint64_t spins = 0;
  std::uint64_t withdrawn = 0;
  std::optional<std::int64_t> first_at;
  std::optional<std::int64_t> last_at;
};

struct SessionInfo {
  std::string session;
  std::string table;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::uint64_t spins = 0;
  std::optional<std::string> summary;  // JSON text
};

struct Exported {
  std::filesystem::path path;
  std::uint64_t rows = 0;
};

class Journal {
 public:
  // Opens or creates the database file, creating its folder (0700; the file
  // 0600). Never fails: a file that cannot be used gives a journal in mode
  // ReadOnly or Unavailable, and notices() says why in French. A damaged
  // file is renamed "journal-endommage-<date>.sqlite3" beside it and a new
  // one started.
  static std::unique_ptr<Journal> open(const std::filesystem::path& file, Options options = {});

  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  Mode mode() const { return mode_; }
  const std::filesystem::path& path() const { return path_; }
  const std::vector<std::string>& notices() const { return notices_; }
  int schema_version() const { return schema_version_; }

  // Spins not withdrawn in all tables, and the number of tables.
  Result<std::uint64_t> spin_total();
  Result<std::uint64_t> table_total();

  // Synced to disk before it returns. The table and the session are
  // created on first use.
  Result<Appended> append(const NewSpin& spin);
  Status book(std::int64_t id, double stake, double net, std::string_view result);
  // Marks the spin withdrawn (at `at`, ms); again is not an error.
  Status withdraw(std::int64_t id, std::int64_t at);
  // Newest first.
  Result<std::vector<Spin>> read(const ReadQuery& query);
  Result<WindowCounts> window_counts(const WindowQuery& query);
  // All or nothing, oldest first, source "import", each entered at `entered_at`.
  Result<std::uint64_t> import(std::string_view table, std::string_view session,
                               std::span<const std::uint8_t> spins, std::int64_t entered_at);
  // CSV of every spin not withdrawn (of one table, when given) to a new file.
  Result<Exported> export_csv(const std::optional<std::string>& table, std::int64_t now);
  Result<std::vector<TableInfo>> tables();
  Status rename_table(std::string_view from, std::string_view to);
  // Deletes the table's spins and sessions when `confirm` repeats its name.
  Result<std::uint64_t> delete_table(std::string_view name, std::string_view confirm);
  Status close_session(std::string_view session, std::int64_t ended_at, std::string_view summary);
  Result<std::vector<SessionInfo>> sessions(const std::optional<std::string>& table);

 private:
  Journal(std::filesystem::path path, Options options);
  void start();
  bool open_file(int flags);
  Status prepare_schema();
  void set_aside_damaged();
  Status writable() const;
  Status failure(int code) const;
  struct TableRow;
  Result<TableRow> table_row(std::string_view name, bool create, std::int64_t at);
  Result<std::int64_t> session_id(std::int64_t table_id, std::string_view session, std::int64_t at);
  Status store_table(const TableRow& row);
  // The counts of a window read spin by spin.
  Result<WindowCounts> scan(const WindowQuery& query);
  Result<std::optional<std::uint8_t>> live_neighbour(std::int64_t table_id, std::int64_t sequence,
                                                     bool before);

  std::filesystem::path path_;
  Options options_;
  Mode mode_ = Mode::Unavailable;
  std::vector<std::string> notices_;
  int schema_version_ = 0;
  sql::Database db_;
  sql::Statement insert_spin_;
};

}  // namespace quillet::journal
