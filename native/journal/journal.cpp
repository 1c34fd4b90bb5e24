/*
 * Keeps the spins of wheel tables in an SQLite file, with running counts stored beside them so
 * that whole-table statistics need no scan. start settles mode_: writable, read-only or
 * unavailable, with notices_ saying why. append, import and withdraw check writable, open a
 * Transaction, load a TableRow through table_row, change spins and counts together and put the row
 * back with store_table; a return before commit undoes it all. Counts cover live spins only: a
 * withdrawn spin keeps its row and its sequence number. With no file open, the readers answer with
 * empty results, while the export fails.
 */
#include "journal/journal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>

#include "journal/csv.hpp"
#include "wheel/wheel.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillet::journal {
namespace fs = std::filesystem;

namespace {

// How long a statement waits for a lock held by another connection before it gives up with
// SQLITE_BUSY: 5 seconds. failure then reports the journal as occupied.
constexpr int kBusyTimeoutMs = 5000;

// Schema version k + 1 is made from version k by kMigrations[k].
constexpr const char* kMigrations[] = {
    // 1: tables with their running counts, sessions, spins.
    R"sql(
CREATE TABLE wheel_tables(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  next_sequence INTEGER NOT NULL DEFAULT 1,
  live INTEGER NOT NULL DEFAULT 0,
  withdrawn INTEGER NOT NULL DEFAULT 0,
  first_at INTEGER,
  last_at INTEGER,
  number_counts BLOB NOT NULL,
  distance_counts BLOB NOT NULL);
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  table_id INTEGER NOT NULL REFERENCES wheel_tables(id),
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  summary TEXT,
  UNIQUE(table_id, name));
CREATE TABLE spins(
  id INTEGER PRIMARY KEY,
  table_id INTEGER NOT NULL REFERENCES wheel_tables(id),
  sequence INTEGER NOT NULL,
  number INTEGER NOT NULL CHECK(number BETWEEN 0 AND 36),
  entered_at INTEGER NOT NULL,
  source TEXT NOT NULL,
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  stake REAL,
  net REAL,
  result TEXT,
  withdrawn_at INTEGER,
  UNIQUE(table_id, sequence));
CREATE INDEX spins_live ON spins(table_id, sequence, number, entered_at)
  WHERE withdrawn_at IS NULL;
CREATE INDEX spins_by_session ON spins(session_id, sequence);
)sql",
};
// A new migration and a higher kSchemaVersion have to come together. Entries already applied to
// users' files are not run again, so a schema change belongs in a new entry at the end, not in an
// old one.
static_assert(std::size(kMigrations) == kSchemaVersion);

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return {s.begin(), s.end()};
}

// Stores a count as 8 bytes, lowest byte first, whatever the byte order of the machine, so the
// file can move between platforms. A count of 258 becomes 2, 1 and six zero bytes.
std::string blob_of(const Counts& counts) {
  std::string out(counts.size() * 8, '\0');
  for (std::size_t i = 0; i < counts.size(); ++i) {
    for (int b = 0; b < 8; ++b)
      out[i * 8 + static_cast<std::size_t>(b)] = static_cast<char>((counts[i] >> (8 * b)) & 0xff);
  }
  return out;
}

// The reverse of blob_of: it starts from byte 7 and shifts down to byte 0, so 2, 1, 0... gives 1 *
// 256 + 2 = 258. A null blob or one of another length reads as all zeros rather than as a partial
// set of counts.
Counts counts_of(const void* data, int bytes) {
  Counts counts{};
  if (data == nullptr || bytes != static_cast<int>(counts.size() * 8)) return counts;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    std::uint64_t v = 0;
    for (int b = 7; b >= 0; --b) v = (v << 8) | p[i * 8 + static_cast<std::size_t>(b)];
    counts[i] = v;
  }
  return counts;
}

// Adds or removes one pair of consecutive live spins. The order of the arguments matters, as the
// distance is signed: -18 lands in slot 0, 0 in slot 18 and 18 in slot 36. A pair for which
// wheel_distance gives nothing is left out on both ways, and a slot already at 0 stays there,
// since the counts are unsigned and would wrap.
void add_pair(Counts& distances, std::uint8_t older, std::uint8_t newer, int sign) {
  const auto d = wheel::wheel_distance(older, newer);
  if (!d) return;
  const int index = *d + 18;  // -18..18
  auto& slot = distances[static_cast<std::size_t>(index)];
  if (sign > 0)
    ++slot;
  else if (slot > 0)
    --slot;
}

// Times are kept in milliseconds since the epoch, so 1500 is second 1; the fraction is dropped.
// The result is in the time zone of the machine, which the dates in the export and in file names
// therefore follow.
std::tm local_time(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm out{};
#ifdef _WIN32
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
  return out;
}

std::string stamp(std::int64_t ms, const char* format) {
  const std::tm tm = local_time(ms);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return {buf, n};
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// SQLite's extended codes keep the primary code in the low byte. SQLITE_IOERR_READ is 266, and 266
// & 0xff is 10, which is SQLITE_IOERR; comparing the whole value would miss it.
bool code_is(int code, int primary) { return (code & 0xff) == primary; }

bool damaged(int code) { return code_is(code, SQLITE_CORRUPT) || code_is(code, SQLITE_NOTADB); }

// The codes that start answers by falling back to read-only. SQLITE_FULL and SQLITE_BUSY are not
// among them: they can pass, and failure has its own message for them.
bool cannot_write(int code) {
  return code_is(code, SQLITE_READONLY) || code_is(code, SQLITE_CANTOPEN) ||
         code_is(code, SQLITE_PERM) || code_is(code, SQLITE_AUTH) || code_is(code, SQLITE_IOERR);
}

// Creates the file with owner-only access; keeps an existing one and
// narrows its access. False when it cannot be created.
bool prepare_file(const fs::path& file) {
#ifndef _WIN32
  // Without O_TRUNC an existing journal keeps its content. The mode given here applies only to a
  // file made by this call, hence the fchmod below for one that was there before.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    struct stat st {};
    // The file exists but refuses writing, for instance because it is read-only. That still counts
    // as prepared, so that start can open it for reading. The mask only takes rights away: 0444
    // becomes 0400.
    if (::stat(file.c_str(), &st) != 0) return false;
    (void)::chmod(file.c_str(), st.st_mode & 0600);
    return true;
  }
  (void)::fchmod(fd, 0600);
  ::close(fd);
  return true;
#else
  std::error_code ec;
  if (fs::exists(file, ec)) return true;
  // Append mode creates the file when missing and would leave its content alone if another process
  // had just made it.
  std::FILE* f = _wfopen(file.c_str(), L"ab");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
#endif
}

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sql::Database& db) : db_(db) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // BEGIN IMMEDIATE takes the write lock at once rather than at the first write. What a method
  // reads afterwards, such as next_sequence and the counts, can then not be changed by another
  // copy before it writes its own values back.
  int begin() {
    const int rc = db_.exec("BEGIN IMMEDIATE");
    open_ = rc == SQLITE_OK;
    return rc;
  }
  int commit() {
    const int rc = db_.exec("COMMIT");
    // After a failed COMMIT the transaction may still be open, so open_ stays set and the
    // destructor rolls it back.
    if (rc == SQLITE_OK) open_ = false;
    return rc;
  }
  ~Transaction() {
    // Statements declared after the Transaction are destroyed before it, so they are finished when
    // the rollback runs. The text of an error is also built before this point, as the return value
    // is made before local objects are destroyed.
    if (open_) db_.exec("ROLLBACK");
  }

 private:
  sql::Database& db_;
  bool open_ = false;
};

}  // namespace

std::string_view to_string(Mode mode) {
  switch (mode) {
    case Mode::Ok:
      return "ok";
    case Mode::ReadOnly:
      return "read_only";
    case Mode::Unavailable:
      return "unavailable";
  }
  return "unavailable";
}

// A wheel_tables row in memory. It is loaded by table_row, changed and written back whole by
// store_table, so all three steps must lie inside one Transaction; otherwise the counts of another
// copy would be overwritten.
struct Journal::TableRow {
  std::int64_t id = 0;
  std::string name;
  // The number the next spin will get. Withdrawing does not lower it, so a sequence number is not
  // handed out twice within a table.
  std::int64_t next_sequence = 1;
  std::uint64_t live = 0;
  std::uint64_t withdrawn = 0;
  std::optional<std::int64_t> first_at;
  std::optional<std::int64_t> last_at;
  // Indexed by the spun number, 0 to 36, while distances is indexed as add_pair does it. The
  // defaults here equal those of the schema, which lets table_row return a new row without reading
  // it back.
  Counts numbers{};
  Counts distances{};
};

Journal::Journal(fs::path path, Options options)
    : path_(std::move(path)), options_(std::move(options)) {}

// The cached insert belongs to the connection and has to be released before the connection closes.
Journal::~Journal() {
  insert_spin_ = sql::Statement();
  db_.close();
}

// Returns a journal in all cases where it returns: a file that cannot be opened shows in mode_ and
// notices_, not as a null pointer or an error.
std::unique_ptr<Journal> Journal::open(const fs::path& file, Options options) {
  std::unique_ptr<Journal> journal(new Journal(file, std::move(options)));
  journal->start();
  return journal;
}

bool Journal::open_file(int flags) {
  // The cached insert was prepared on the connection about to be replaced; append prepares it
  // again on the new one when it is next needed.
  insert_spin_ = sql::Statement();
  const int rc = db_.open(utf8(path_), flags);
  if (rc != SQLITE_OK) {
    db_.close();
    return false;
  }
  // The timeout is a setting of the connection and not of the file, so it is set again on each
  // open.
  sqlite3_busy_timeout(db_.handle(), kBusyTimeoutMs);
  return true;
}

// Runs from the most to the least capable mode: read and write, then read only, then unavailable.
// The early returns leave a notice that says why nothing is recorded, so a new exit here needs one
// too.
void Journal::start() {
  const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  // A folder made here is the owner's only; one that exists is left as it
  // is (it may be shared, such as a temporary folder).
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
#ifndef _WIN32
    (void)::chmod(folder.c_str(), 0700);
#endif
  }
  const std::string where = utf8(path_);
  if (!sql::available()) {
    mode_ = Mode::Unavailable;
    notices_.emplace_back(
        "La bibliothèque SQLite (e_sqlite3.dll) manque à côté de Quillet : les spins ne sont pas "
        "enregistrés sur le disque. Décompressez à nouveau le dossier complet de Quillet.");
    return;
  }
  if (!prepare_file(path_)) {
    mode_ = Mode::Unavailable;
    notices_.push_back("Le dossier du journal des spins (" + utf8(folder) +
                       ") n'est pas accessible en écriture : les spins ne sont pas enregistrés "
                       "sur le disque.");
    return;
  }

  // The second pass exists for a damaged file only: the first pass sets it aside and the loop
  // starts again on a new one. A file found damaged on the second pass too is given up, so the
  // loop cannot move files aside forever.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!open_file(SQLITE_OPEN_READWRITE)) {
      if (open_file(SQLITE_OPEN_READONLY)) {
        mode_ = Mode::ReadOnly;
      } else {
        mode_ = Mode::Unavailable;
        notices_.push_back("Le journal des spins (" + where +
                           ") ne peut pas être ouvert : les spins ne sont pas enregistrés sur le "
                           "disque.");
        return;
      }
    } else {
      // SQLite may grant a read-write request as read-only when the file is write-protected, and
      // still return SQLITE_OK. Asking the connection is what reveals it.
      mode_ = sqlite3_db_readonly(db_.handle(), "main") == 1 ? Mode::ReadOnly : Mode::Ok;
    }
    Status ready = prepare_schema();
    // Reading is not writing: a folder made read-only since still lets the
    // file be read. Taking the write lock tells.
    if (ready.ok() && mode_ == Mode::Ok) {
      const int rc = db_.exec("BEGIN IMMEDIATE");
      // The lock was taken only as a test, so it is given back at once. SQLITE_BUSY from another
      // copy matches neither branch and leaves mode_ at Ok, because a busy journal can be written
      // later.
      if (rc == SQLITE_OK) {
        db_.exec("ROLLBACK");
      } else if (cannot_write(rc)) {
        mode_ = open_file(SQLITE_OPEN_READONLY) ? Mode::ReadOnly : Mode::Unavailable;
        // This is a new connection, so its settings and the schema check have to be done again. In
        // read-only mode prepare_schema leaves out the steps that write.
        if (mode_ == Mode::ReadOnly) ready = prepare_schema();
        if (mode_ == Mode::Unavailable || !ready.ok()) {
          db_.close();
          mode_ = Mode::Unavailable;
          notices_.push_back("Le journal des spins (" + where +
                             ") ne peut pas être écrit (dossier ou fichier en lecture seule) : "
                             "les spins ne sont pas enregistrés sur le disque.");
          return;
        }
      }
    }
    if (ready.ok()) break;
    if (damaged(db_.last_code()) && attempt == 0) {
      set_aside_damaged();
      continue;
    }
    db_.close();
    mode_ = Mode::Unavailable;
    notices_.push_back(cannot_write(db_.last_code())
                           ? "Le journal des spins (" + where +
                                 ") ne peut pas être écrit (dossier ou fichier en lecture seule) : "
                                 "les spins ne sont pas enregistrés sur le disque."
                           : "Le journal des spins (" + where + ") ne peut pas être ouvert (" +
                                 ready.error() +
                                 ") : les spins ne sont pas enregistrés sur le "
                                 "disque.");
    return;
  }
  // A file with a newer schema has already had its own notice from prepare_schema; this one would
  // give a second and wrong reason.
  if (mode_ == Mode::ReadOnly && schema_version_ <= kSchemaVersion) {
    notices_.push_back("Le journal des spins (" + where +
                       ") ne peut pas être écrit (dossier ou fichier en lecture seule) : il est "
                       "ouvert en lecture seule, les nouveaux spins ne sont pas enregistrés sur "
                       "le disque.");
  }
}

// Brings a freshly opened connection to a usable state: settings first, then the stored version,
// then any migrations, then a trial read. It depends on mode_ being set beforehand and may itself
// lower it from Ok to ReadOnly.
Status Journal::prepare_schema() {
  int rc = SQLITE_OK;
  // Switching the journal mode writes to the file, so a read-only connection leaves it as it is.
  if (mode_ == Mode::Ok) {
    // Write-ahead log: one sync per commit, and readers never wait for it.
    rc = db_.exec("PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) return failure(rc);
  }
  // Without durable, SQLite does not wait for the disk at commit: faster, but a power cut can lose
  // or damage recent writes.
  rc = db_.exec(options_.durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  if (rc != SQLITE_OK) return failure(rc);
  // Zero or less leaves SQLite's own limit in place. Once a cap is reached, writes fail with
  // SQLITE_FULL, which failure reports as a full disk.
  if (options_.max_pages > 0) {
    const std::string cap = "PRAGMA max_page_count=" + std::to_string(options_.max_pages);
    db_.exec(cap.c_str());
  }

  // A file just created by prepare_file is empty, which SQLite reads as an empty database with
  // user_version 0. That is why a new journal and an old one take the same path through the
  // migrations.
  auto version = db_.prepare("PRAGMA user_version");
  if (!version) return failure(db_.last_code());
  rc = version.step();
  if (rc != SQLITE_ROW) return failure(db_.last_code());
  schema_version_ = static_cast<int>(version.integer(0));
  // Released now because the branch below may close the connection this statement was prepared on.
  version = sql::Statement();

  if (schema_version_ > kSchemaVersion) {
    // Written by a newer Quillet: read what can be read, write nothing.
    if (mode_ == Mode::Ok) {
      if (!open_file(SQLITE_OPEN_READONLY)) return failure(db_.last_code());
      mode_ = Mode::ReadOnly;
    }
    notices_.push_back(
        "Le journal des spins a été écrit par une version plus récente de Quillet "
        "(schéma " +
        std::to_string(schema_version_) +
        ") : il est ouvert en lecture seule, les nouveaux spins ne sont pas "
        "enregistrés. Mettez Quillet à jour.");
    // Returns before the trial read below, since a newer schema may no longer have the columns it
    // names.
    return Status::success();
  }
  if (schema_version_ < kSchemaVersion) {
    // An older file that cannot be written cannot be migrated, and the queries of this version
    // count on the current schema, so it is refused rather than read as it is.
    if (mode_ != Mode::Ok) return failure(SQLITE_READONLY);
    // The migrations and the new version number are committed together. If the program stops in
    // between, the file is still entirely at the old version and the next start repeats the work;
    // a number stored on its own could skip a migration.
    Transaction tx(db_);
    if ((rc = tx.begin()) != SQLITE_OK) return failure(rc);
    // Version v is raised to v + 1 by entry v, so a file at version 0 begins with kMigrations[0].
    for (int v = schema_version_; v < kSchemaVersion; ++v) {
      if ((rc = db_.exec(kMigrations[v])) != SQLITE_OK) return failure(rc);
    }
    const std::string set = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if ((rc = db_.exec(set.c_str())) != SQLITE_OK) return failure(rc);
    if ((rc = tx.commit()) != SQLITE_OK) return failure(rc);
    schema_version_ = kSchemaVersion;
  }
  // A first read of the tables: a damaged file is found here rather than at
  // the first spin.
  auto check = db_.prepare("SELECT count(*), total(live) FROM wheel_tables");
  if (!check) return failure(db_.last_code());
  rc = check.step();
  if (rc != SQLITE_ROW) return failure(db_.last_code());
  return Status::success();
}

// Moves the damaged file away instead of deleting it, so its content can still be examined, then
// prepares an empty one under the usual name. If the move fails, no new file is made and the
// damaged one stays in place.
void Journal::set_aside_damaged() {
  // Closed first because Windows does not let an open database file be renamed, and because SQLite
  // must not go on writing to files that change names.
  db_.close();
  const std::string base = "journal-endommage-" + stamp(now_ms(), "%Y%m%d-%H%M%S");
  const fs::path folder = path_.parent_path();
  fs::path target = folder / (base + ".sqlite3");
  std::error_code ec;
  // A second damaged file within the same second gets -2, then -3, so an earlier one is not
  // overwritten by the rename.
  for (int n = 2; fs::exists(target, ec); ++n)
    target = folder / (base + "-" + std::to_string(n) + ".sqlite3");
  fs::rename(path_, target, ec);
  if (ec) {
    notices_.push_back("Le journal des spins (" + utf8(path_) +
                       ") est endommagé et n'a pas pu être mis de côté : les spins ne sont pas "
                       "enregistrés sur le disque.");
    return;
  }
  // The write-ahead log and its index belong to the old database. Left under the old name they
  // would be taken for those of the new file, so one that cannot be moved is removed. They get the
  // new name plus the same suffix, which keeps them attached to the file set aside.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path side = path_;
    side += suffix;
    if (!fs::exists(side, ec)) continue;
    fs::path aside = target;
    aside += suffix;
    fs::rename(side, aside, ec);
    if (ec) fs::remove(side, ec);
  }
  notices_.push_back("Le journal des spins était endommagé : il a été mis de côté sous le nom « " +
                     utf8(target.filename()) + " » et un nouveau journal a été commencé.");
  (void)prepare_file(path_);
}

// The first check of the methods that change the journal. Methods that only read test
// db_.is_open() instead, so they go on working in ReadOnly.
Status Journal::writable() const {
  switch (mode_) {
    case Mode::Ok:
      return Status::success();
    case Mode::ReadOnly:
      return Status::failure("Journal des spins en lecture seule : rien n'a été enregistré.");
    case Mode::Unavailable:
      break;
  }
  return Status::failure("Journal des spins indisponible : rien n'a été enregistré.");
}

// Turns an SQLite code into the message shown to the user. Call it before anything else uses the
// connection, since detail comes from its latest error; with the connection closed only the
// general text for the code is left. The wording that nothing was recorded relies on the callers:
// they either roll back or run a single statement, which SQLite applies whole or not at all.
Status Journal::failure(int code) const {
  std::string detail = db_.is_open() ? db_.message() : std::string(sqlite3_errstr(code));
  if (code_is(code, SQLITE_FULL))
    return Status::failure("Journal des spins : disque plein, rien n'a été enregistré.");
  if (code_is(code, SQLITE_BUSY) || code_is(code, SQLITE_LOCKED))
    return Status::failure(
        "Journal des spins occupé par une autre copie de Quillet : rien n'a été enregistré.");
  if (damaged(code))
    return Status::failure(
        "Journal des spins endommagé : rien n'a été enregistré. Au prochain démarrage il sera mis "
        "de côté et un nouveau journal commencé.");
  if (cannot_write(code))
    return Status::failure("Journal des spins : écriture impossible sur le disque (" + detail +
                           "), rien n'a été enregistré.");
  return Status::failure("Journal des spins : erreur (" + detail + ").");
}

// Finds a table by name or, with create, adds it. A missing table without create is a failure with
// an empty text, which window_counts and delete_table tell apart from a real error; keep other
// failures non-empty. `at` matters only for a new table.
Result<Journal::TableRow> Journal::table_row(std::string_view name, bool create, std::int64_t at) {
  auto select = db_.prepare(
      "SELECT id, name, next_sequence, live, withdrawn, first_at, last_at, number_counts, "
      "distance_counts FROM wheel_tables WHERE name = ?1");
  if (!select) return Result<TableRow>::failure(failure(db_.last_code()).error());
  select.bind(1, name);
  const int rc = select.step();
  TableRow row;
  if (rc == SQLITE_ROW) {
    row.id = select.integer(0);
    row.name = select.text(1);
    row.next_sequence = select.integer(2);
    row.live = static_cast<std::uint64_t>(select.integer(3));
    row.withdrawn = static_cast<std::uint64_t>(select.integer(4));
    if (!select.is_null(5)) row.first_at = select.integer(5);
    if (!select.is_null(6)) row.last_at = select.integer(6);
    row.numbers = counts_of(select.blob(7), select.bytes(7));
    row.distances = counts_of(select.blob(8), select.bytes(8));
    return row;
  }
  if (rc != SQLITE_DONE) return Result<TableRow>::failure(failure(rc).error());
  if (!create) return Result<TableRow>::failure("");
  // One blob of zeros is bound as ?3 and used for both count columns. Both are NOT NULL and have
  // no default, so the insert must supply them.
  const std::string zeros = blob_of(Counts{});
  auto insert = db_.prepare(
      "INSERT INTO wheel_tables(name, first_at, number_counts, distance_counts) "
      "VALUES(?1, ?2, ?3, ?3)");
  if (!insert) return Result<TableRow>::failure(failure(db_.last_code()).error());
  insert.bind(1, name).bind(2, at).bind_blob(3, zeros.data(), static_cast<int>(zeros.size()));
  if (const int ins = insert.step(); ins != SQLITE_DONE)
    return Result<TableRow>::failure(failure(ins).error());
  // The returned row has no first_at although the insert stored one. Callers that create a table
  // therefore set it before store_table.
  row.id = db_.last_rowid();
  row.name = std::string(name);
  return row;
}

// Finds the session of this name within this table or starts it. The same name under another table
// is a separate row. An existing session is returned unchanged, so started_at stays the time of
// its first use.
Result<std::int64_t> Journal::session_id(std::int64_t table_id, std::string_view session,
                                         std::int64_t at) {
  auto select = db_.prepare("SELECT id FROM sessions WHERE table_id = ?1 AND name = ?2");
  if (!select) return Result<std::int64_t>::failure(failure(db_.last_code()).error());
  select.bind(1, table_id).bind(2, session);
  const int rc = select.step();
  if (rc == SQLITE_ROW) return select.integer(0);
  if (rc != SQLITE_DONE) return Result<std::int64_t>::failure(failure(rc).error());
  auto insert = db_.prepare("INSERT INTO sessions(name, table_id, started_at) VALUES(?1, ?2, ?3)");
  if (!insert) return Result<std::int64_t>::failure(failure(db_.last_code()).error());
  insert.bind(1, session).bind(2, table_id).bind(3, at);
  if (const int ins = insert.step(); ins != SQLITE_DONE)
    return Result<std::int64_t>::failure(failure(ins).error());
  return db_.last_rowid();
}

// Writes back all the values a TableRow carries except its name, so the row must have been loaded
// in the same Transaction. It does not compare with what is stored.
Status Journal::store_table(const TableRow& row) {
  auto update = db_.prepare(
      "UPDATE wheel_tables SET next_sequence = ?2, live = ?3, withdrawn = ?4, first_at = ?5, "
      "last_at = ?6, number_counts = ?7, distance_counts = ?8 WHERE id = ?1");
  if (!update) return failure(db_.last_code());
  const std::string numbers = blob_of(row.numbers);
  const std::string distances = blob_of(row.distances);
  update.bind(1, row.id)
      .bind(2, row.next_sequence)
      .bind(3, static_cast<std::int64_t>(row.live))
      .bind(4, static_cast<std::int64_t>(row.withdrawn))
      .bind(5, row.first_at)
      .bind(6, row.last_at)
      .bind_blob(7, numbers.data(), static_cast<int>(numbers.size()))
      .bind_blob(8, distances.data(), static_cast<int>(distances.size()));
  const int rc = update.step();
  return rc == SQLITE_DONE ? Status::success() : failure(rc);
}

// The number of the nearest live spin before or after a sequence, or an empty optional at either
// end. Withdrawn spins are stepped over: with 1, 2 and 3 where 2 is withdrawn, the neighbour
// before 3 is 1. The partial index spins_live holds the live rows in this order, so only its edge
// needs reading.
Result<std::optional<std::uint8_t>> Journal::live_neighbour(std::int64_t table_id,
                                                            std::int64_t sequence, bool before) {
  using R = Result<std::optional<std::uint8_t>>;
  auto select = db_.prepare(
      before ? "SELECT number FROM spins WHERE table_id = ?1 AND sequence < ?2 AND withdrawn_at "
               "IS NULL ORDER BY sequence DESC LIMIT 1"
             : "SELECT number FROM spins WHERE table_id = ?1 AND sequence > ?2 AND withdrawn_at "
               "IS NULL ORDER BY sequence ASC LIMIT 1");
  if (!select) return R::failure(failure(db_.last_code()).error());
  select.bind(1, table_id).bind(2, sequence);
  const int rc = select.step();
  if (rc == SQLITE_ROW)
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(select.integer(0)));
  if (rc != SQLITE_DONE) return R::failure(failure(rc).error());
  return std::optional<std::uint8_t>();
}

Result<std::uint64_t> Journal::spin_total() {
  // A journal that could not be opened counts as empty rather than as an error.
  if (!db_.is_open()) return std::uint64_t{0};
  auto select = db_.prepare("SELECT total(live) FROM wheel_tables");
  if (!select || select.step() != SQLITE_ROW)
    return Result<std::uint64_t>::failure(failure(db_.last_code()).error());
  // SQLite's total() gives a floating-point value, and 0.0 for no rows where sum() would give
  // null, hence real and the cast.
  return static_cast<std::uint64_t>(select.real(0));
}

Result<std::uint64_t> Journal::table_total() {
  if (!db_.is_open()) return std::uint64_t{0};
  auto select = db_.prepare("SELECT count(*) FROM wheel_tables");
  if (!select || select.step() != SQLITE_ROW)
    return Result<std::uint64_t>::failure(failure(db_.last_code()).error());
  return static_cast<std::uint64_t>(select.integer(0));
}

// Adds one spin and brings the counts up to date in a single transaction. Table and session are
// created on first use; if a later step fails, they vanish again with the rollback.
Result<Appended> Journal::append(const NewSpin& spin) {
  using R = Result<Appended>;
  if (const Status ok = writable(); !ok.ok()) return R::failure(ok.error());
  Transaction tx(db_);
  if (const int rc = tx.begin(); rc != SQLITE_OK) return R::failure(failure(rc).error());
  auto row = table_row(spin.table, true, spin.entered_at);
  if (!row.ok()) return R::failure(row.error());
  TableRow& t = row.value();
  const auto session = session_id(t.id, spin.session, spin.entered_at);
  if (!session.ok()) return R::failure(session.error());
  // next_sequence lies above all stored sequences of the table, so the neighbour before it is the
  // latest live spin, whichever session it came from.
  const auto previous = live_neighbour(t.id, t.next_sequence, true);
  if (!previous.ok()) return R::failure(previous.error());

  // Kept between calls, as this runs for each spin entered. It is reset before binding and again
  // after the step, so that it is not left active across the commit or into the next call.
  if (!insert_spin_) {
    insert_spin_ = db_.prepare(
        "INSERT INTO spins(table_id, sequence, number, entered_at, source, session_id) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert_spin_) return R::failure(failure(db_.last_code()).error());
  }
  insert_spin_.reset();
  insert_spin_.bind(1, t.id)
      .bind(2, t.next_sequence)
      .bind(3, static_cast<std::int64_t>(spin.number))
      .bind(4, spin.entered_at)
      .bind(5, spin.source)
      .bind(6, session.value());
  // A number above 36 violates the CHECK of the schema and returns here. That is also what keeps
  // the index into t.numbers below within its range.
  if (const int rc = insert_spin_.step(); rc != SQLITE_DONE) {
    insert_spin_.reset();
    return R::failure(failure(rc).error());
  }
  insert_spin_.reset();
  const Appended out{db_.last_rowid(), t.next_sequence};

  // From here on only the row in memory changes, until store_table. With live spins 5 and 12,
  // adding 20 raises live to 3, numbers[20] by one and the slot of the pair 12, 20 by one. The
  // first spin of a table has no predecessor and adds no pair.
  ++t.next_sequence;
  ++t.live;
  ++t.numbers[spin.number];
  if (previous.value()) add_pair(t.distances, *previous.value(), spin.number, +1);
  // Also covers a table made by this call: its TableRow came back without first_at, and
  // store_table would otherwise replace the stored time with an empty one.
  if (!t.first_at) t.first_at = spin.entered_at;
  // A spin may carry an earlier time than the last one. With last_at 2000 and entered_at 1500 the
  // value stays 2000.
  t.last_at = std::max(t.last_at.value_or(spin.entered_at), spin.entered_at);
  if (const Status stored = store_table(t); !stored.ok()) return R::failure(stored.error());
  if (const int rc = tx.commit(); rc != SQLITE_OK) return R::failure(failure(rc).error());
  return out;
}

// Sets the money side of a spin already recorded; booking again replaces the earlier values. No
// count depends on these columns, so one statement without a Transaction is enough.
Status Journal::book(std::int64_t id, double stake, double net, std::string_view result) {
  if (Status ok = writable(); !ok.ok()) return ok;
  auto update = db_.prepare("UPDATE spins SET stake = ?2, net = ?3, result = ?4 WHERE id = ?1");
  if (!update) return failure(db_.last_code());
  update.bind(1, id).bind(2, stake).bind(3, net).bind(4, result);
  if (const int rc = update.step(); rc != SQLITE_DONE) return failure(rc);
  // SQLite counts the rows matched even when the new values equal the old, so 0 means that the id
  // does not exist.
  if (db_.changes() == 0)
    return Status::failure("Spin " + std::to_string(id) + " introuvable dans le journal.");
  return Status::success();
}

// Marks a spin as withdrawn and takes it out of the counts, while its row stays readable through
// include_withdrawn. first_at and last_at are left alone, so they may still refer to a withdrawn
// spin.
Status Journal::withdraw(std::int64_t id, std::int64_t at) {
  if (Status ok = writable(); !ok.ok()) return ok;
  Transaction tx(db_);
  if (const int rc = tx.begin(); rc != SQLITE_OK) return failure(rc);
  auto select = db_.prepare(
      "SELECT s.table_id, s.sequence, s.number, s.withdrawn_at IS NOT NULL, t.name "
      "FROM spins s JOIN wheel_tables t ON t.id = s.table_id WHERE s.id = ?1");
  if (!select) return failure(db_.last_code());
  select.bind(1, id);
  const int rc = select.step();
  if (rc == SQLITE_DONE)
    return Status::failure("Spin " + std::to_string(id) + " introuvable dans le journal.");
  if (rc != SQLITE_ROW) return failure(rc);
  const std::int64_t table_id = select.integer(0);
  const std::int64_t sequence = select.integer(1);
  const auto number = static_cast<std::uint8_t>(select.integer(2));
  const bool already = select.integer(3) != 0;
  const std::string table = select.text(4);
  select = sql::Statement();
  // Withdrawing twice succeeds without a second change; counting it again would lower the totals
  // once too often. The open transaction has written nothing and is rolled back.
  if (already) return Status::success();

  auto row = table_row(table, false, at);
  if (!row.ok()) return failure(db_.last_code());
  TableRow& t = row.value();
  const auto before = live_neighbour(table_id, sequence, true);
  if (!before.ok()) return Status::failure(before.error());
  const auto after = live_neighbour(table_id, sequence, false);
  if (!after.ok()) return Status::failure(after.error());
  // Removing a spin breaks two pairs and joins its neighbours. With live 5, 12, 20, withdrawing 12
  // takes away the pairs 5, 12 and 12, 20 and adds 5, 20. At either end of the table only one pair
  // goes and none is added. This must mirror append, or the stored distances drift from what scan
  // would count.
  if (before.value()) add_pair(t.distances, *before.value(), number, -1);
  if (after.value()) add_pair(t.distances, number, *after.value(), -1);
  if (before.value() && after.value()) add_pair(t.distances, *before.value(), *after.value(), +1);
  if (t.numbers[number] > 0) --t.numbers[number];
  if (t.live > 0) --t.live;
  ++t.withdrawn;

  auto mark = db_.prepare("UPDATE spins SET withdrawn_at = ?2 WHERE id = ?1");
  if (!mark) return failure(db_.last_code());
  mark.bind(1, id).bind(2, at);
  if (const int m = mark.step(); m != SQLITE_DONE) return failure(m);
  if (Status stored = store_table(t); !stored.ok()) return stored;
  if (const int c = tx.commit(); c != SQLITE_OK) return failure(c);
  return Status::success();
}

// Returns spins newest first, at most query.newest of them. An unknown table is not an error: the
// inner SELECT then gives null, which matches no row.
Result<std::vector<Spin>> Journal::read(const ReadQuery& query) {
  using R = Result<std::vector<Spin>>;
  std::vector<Spin> out;
  if (!db_.is_open()) return out;
  std::string sql =
      "SELECT s.id, s.sequence, s.number, s.entered_at, s.source, se.name, s.stake, s.net, "
      "s.result, s.withdrawn_at IS NOT NULL FROM spins s JOIN sessions se ON se.id = "
      "s.session_id WHERE s.table_id = (SELECT id FROM wheel_tables WHERE name = ?1)";
  // The parameters have fixed numbers, so conditions can be left out without renumbering. With
  // only a session given, the text holds ?1, ?4 and ?5; the binds below must follow the same
  // conditions as the text.
  if (!query.include_withdrawn) sql += " AND s.withdrawn_at IS NULL";
  if (query.from_sequence) sql += " AND s.sequence >= ?2";
  if (query.to_sequence) sql += " AND s.sequence <= ?3";
  if (query.session) sql += " AND se.name = ?4";
  sql += " ORDER BY s.sequence DESC LIMIT ?5";
  auto select = db_.prepare(sql);
  if (!select) return R::failure(failure(db_.last_code()).error());
  select.bind(1, query.table);
  if (query.from_sequence) select.bind(2, *query.from_sequence);
  if (query.to_sequence) select.bind(3, *query.to_sequence);
  if (query.session) select.bind(4, *query.session);
  select.bind(5, static_cast<std::int64_t>(query.newest));
  int rc = SQLITE_OK;
  while ((rc = select.step()) == SQLITE_ROW) {
    Spin s;
    s.id = select.integer(0);
    s.table = query.table;
    s.sequence = select.integer(1);
    s.number = static_cast<std::uint8_t>(select.integer(2));
    s.entered_at = select.integer(3);
    s.source = select.text(4);
    s.session = select.text(5);
    // Stake, net and result are null until book is called, and stay empty optionals here so that
    // an unbooked spin differs from one with a net of 0.
    if (!select.is_null(6)) s.stake = select.real(6);
    if (!select.is_null(7)) s.net = select.real(7);
    if (!select.is_null(8)) s.result = select.text(8);
    s.withdrawn = select.integer(9) != 0;
    out.push_back(std::move(s));
  }
  if (rc != SQLITE_DONE) return R::failure(failure(rc).error());
  return out;
}

// Chooses between the stored counts and a scan of the spins. The whole table is answered from one
// row however many spins it has; other windows go through scan, except a Last that covers
// everything.
Result<WindowCounts> Journal::window_counts(const WindowQuery& query) {
  using R = Result<WindowCounts>;
  WindowCounts out;
  if (!db_.is_open()) return out;
  if (query.window == Window::All || query.window == Window::Last) {
    auto row = table_row(query.table, false, 0);
    if (!row.ok()) {
      if (row.error().empty()) return out;  // no such table yet
      return R::failure(row.error());
    }
    // The newest N spins of a table holding no more are all of them.
    if (query.window == Window::Last && query.last < row.value().live) return scan(query);
    out.spins = row.value().live;
    out.numbers = row.value().numbers;
    out.distances = row.value().distances;
    return out;
  }
  return scan(query);
}

// Counts the chosen spins row by row. Pairs are formed only between rows the query returns, so the
// first spin of a window has no pair with the one before it. Distances therefore add up to less
// than spins.
Result<WindowCounts> Journal::scan(const WindowQuery& query) {
  using R = Result<WindowCounts>;
  WindowCounts out;
  sql::Statement select;
  bool newest_first = false;
  switch (query.window) {
    case Window::Last:
      select = db_.prepare(
          "SELECT number FROM spins WHERE table_id = (SELECT id FROM wheel_tables WHERE name = "
          "?1) AND withdrawn_at IS NULL ORDER BY sequence DESC LIMIT ?2");
      if (select) select.bind(1, query.table).bind(2, static_cast<std::int64_t>(query.last));
      // LIMIT has to cut from the newest end, so these rows arrive in reverse. For 5, 12, 20, 7
      // and a window of 3 they come as 7, 20, 12, and the swapped arguments below still give the
      // pairs 20, 7 and 12, 20.
      newest_first = true;
      break;
    case Window::Since:
      select = db_.prepare(
          "SELECT number FROM spins WHERE table_id = (SELECT id FROM wheel_tables WHERE name = "
          "?1) AND withdrawn_at IS NULL AND entered_at >= ?2 ORDER BY sequence");
      if (select) select.bind(1, query.table).bind(2, query.since);
      break;
    // Covers the session window; window_counts has already answered All. The session is looked up
    // together with its table, as its name alone may fit several tables.
    default:
      select = db_.prepare(
          "SELECT number FROM spins WHERE session_id = (SELECT s.id FROM sessions s JOIN "
          "wheel_tables t ON t.id = s.table_id WHERE t.name = ?1 AND s.name = ?2) AND "
          "withdrawn_at IS NULL ORDER BY sequence");
      if (select) select.bind(1, query.table).bind(2, query.session);
      break;
  }
  if (!select) return R::failure(failure(db_.last_code()).error());
  int rc = SQLITE_OK;
  // -1 stands for no spin yet, because 0 is a valid number.
  int previous = -1;
  while ((rc = select.step()) == SQLITE_ROW) {
    const auto n = static_cast<std::uint8_t>(select.integer(0));
    if (n > 36) continue;
    ++out.numbers[n];
    ++out.spins;
    if (previous >= 0) {
      const auto p = static_cast<std::uint8_t>(previous);
      if (newest_first)
        add_pair(out.distances, n, p, +1);
      else
        add_pair(out.distances, p, n, +1);
    }
    previous = n;
  }
  if (rc != SQLITE_DONE) return R::failure(failure(rc).error());
  return out;
}

// Appends a whole list in the order given, all with the same time and the source 'import'. It is
// all or nothing: one refused number undoes the spins before it, as well as a table or session
// made for the import.
Result<std::uint64_t> Journal::import(std::string_view table, std::string_view session,
                                      std::span<const std::uint8_t> spins,
                                      std::int64_t entered_at) {
  using R = Result<std::uint64_t>;
  if (const Status ok = writable(); !ok.ok()) return R::failure(ok.error());
  // An empty list ends before the transaction, so it creates neither table nor session.
  if (spins.empty()) return std::uint64_t{0};
  Transaction tx(db_);
  if (const int rc = tx.begin(); rc != SQLITE_OK) return R::failure(failure(rc).error());
  auto row = table_row(table, true, entered_at);
  if (!row.ok()) return R::failure(row.error());
  TableRow& t = row.value();
  const auto sid = session_id(t.id, session, entered_at);
  if (!sid.ok()) return R::failure(sid.error());
  const auto previous = live_neighbour(t.id, t.next_sequence, true);
  if (!previous.ok()) return R::failure(previous.error());

  auto insert = db_.prepare(
      "INSERT INTO spins(table_id, sequence, number, entered_at, source, session_id) "
      "VALUES(?1, ?2, ?3, ?4, 'import', ?5)");
  if (!insert) return R::failure(failure(db_.last_code()).error());
  // The list continues the table, so its first spin pairs with the latest live one. Importing 20,
  // 7 after a 12 adds the pairs 12, 20 and 20, 7. The variable then carries the previous number,
  // which saves a query per spin.
  int last = previous.value() ? *previous.value() : -1;
  for (const std::uint8_t n : spins) {
    insert.reset();
    insert.bind(1, t.id)
        .bind(2, t.next_sequence)
        .bind(3, static_cast<std::int64_t>(n))
        .bind(4, entered_at)
        .bind(5, sid.value());
    // A number above 36 fails the CHECK here, before it is used as an index into t.numbers.
    if (const int rc = insert.step(); rc != SQLITE_DONE) return R::failure(failure(rc).error());
    ++t.next_sequence;
    ++t.numbers[n];
    if (last >= 0) add_pair(t.distances, static_cast<std::uint8_t>(last), n, +1);
    last = n;
  }
  insert = sql::Statement();
  t.live += spins.size();
  if (!t.first_at) t.first_at = entered_at;
  t.last_at = std::max(t.last_at.value_or(entered_at), entered_at);
  if (const Status stored = store_table(t); !stored.ok()) return R::failure(stored.error());
  if (const int rc = tx.commit(); rc != SQLITE_OK) return R::failure(failure(rc).error());
  return static_cast<std::uint64_t>(spins.size());
}

// Writes the live spins of one table or of all to a new CSV file. It needs only an open journal,
// so it also works in ReadOnly. `now` serves just for the date in the file name.
Result<Exported> Journal::export_csv(const std::optional<std::string>& table, std::int64_t now) {
  using R = Result<Exported>;
  if (!db_.is_open()) return R::failure(writable().error());
  // One snapshot for the whole file, whatever other copies write meanwhile.
  if (const int rc = db_.exec("BEGIN"); rc != SQLITE_OK) return R::failure(failure(rc).error());
  // Ends the read transaction on all return paths. It is declared before the statements and so
  // destroyed after them; left open, it would make the next BEGIN fail.
  struct End {
    sql::Database& db;
    ~End() { db.exec("COMMIT"); }
  } end{db_};

  // Names by id, read within the same snapshot, so the large query below can go through spins
  // without joins.
  std::map<std::int64_t, std::string> tables;
  std::map<std::int64_t, std::string> sessions;
  {
    auto t = db_.prepare("SELECT id, name FROM wheel_tables");
    auto s = db_.prepare("SELECT id, name FROM sessions");
    if (!t || !s) return R::failure(failure(db_.last_code()).error());
    while (t.step() == SQLITE_ROW) tables[t.integer(0)] = t.text(1);
    while (s.step() == SQLITE_ROW) sessions[s.integer(0)] = s.text(1);
  }
  // The filter uses the id rather than the name. An unknown table is refused here, before any file
  // is created.
  std::optional<std::int64_t> only;
  if (table) {
    for (const auto& [id, name] : tables)
      if (name == *table) only = id;
    if (!only) return R::failure("Table « " + *table + " » introuvable dans le journal.");
  }

  const fs::path folder = options_.export_folder.empty()
                              ? (path_.has_parent_path() ? path_.parent_path() : fs::path("."))
                              : options_.export_folder;
  if (!options_.export_folder.empty()) {
    // A fresh account's download folder may not exist yet: made as a browser download makes it.
    std::error_code ec;
    // create_directories returns true only when it made a folder, so the access rights of an
    // existing one are not touched.
    if (fs::create_directories(folder, ec)) fs::permissions(folder, fs::perms::owner_all, ec);
  }
  CsvFile file;
  const std::string base = "quillet_journal_" + stamp(now, "%Y-%m-%d");
  if (!file.create(folder, base))
    return R::failure("Export impossible : le fichier ne peut pas être créé dans " + utf8(folder) +
                      ".");
  // The UTF-8 byte order mark, by which spreadsheets recognise the encoding and show the accents
  // correctly.
  file.write("\xEF\xBB\xBF");
  file.line(
      {"Date", "Heure", "Table", "Session", "Tour", "Numéro", "Source", "Mise", "Net", "Résultat"});

  std::string sql =
      "SELECT table_id, session_id, sequence, number, entered_at, source, stake, net, result "
      "FROM spins WHERE withdrawn_at IS NULL";
  if (only) sql += " AND table_id = ?1";
  sql += " ORDER BY table_id, sequence";
  auto select = db_.prepare(sql);
  if (!select) {
    file.discard();
    return R::failure(failure(db_.last_code()).error());
  }
  if (only) select.bind(1, *only);
  Exported out;
  int rc = SQLITE_OK;
  while ((rc = select.step()) == SQLITE_ROW) {
    const std::int64_t at = select.integer(4);
    // An unbooked amount leaves the cell empty, which keeps it apart from 0,00.
    const auto money = [&](int column) {
      return select.is_null(column) ? std::string() : decimal_comma(select.real(column));
    };
    // The cells are protected one by one, since csv_cell would spoil the amounts: 12,50 would be
    // quoted for its comma, and -3,00 would get a leading single quote and become text. A new text
    // column must go through csv_cell here.
    file.line({stamp(at, "%d/%m/%Y"), stamp(at, "%H:%M:%S"), csv_cell(tables[select.integer(0)]),
               csv_cell(sessions[select.integer(1)]), std::to_string(select.integer(2)),
               std::to_string(select.integer(3)), csv_cell(select.text(5)), money(6), money(7),
               select.is_null(8) ? std::string() : csv_cell(select.text(8))},
              /*cells_ready=*/true);
    ++out.rows;
  }
  // The loop ends on an error as well as on the last row. Without this check a partial export
  // would pass for a complete one.
  if (rc != SQLITE_DONE) {
    file.discard();
    return R::failure(failure(rc).error());
  }
  if (!file.finish()) return R::failure("Export impossible : l'écriture du fichier a échoué.");
  out.path = file.path();
  return out;
}

// Takes the totals from the stored counts and reads no spins, so it stays quick for large tables.
Result<std::vector<TableInfo>> Journal::tables() {
  using R = Result<std::vector<TableInfo>>;
  std::vector<TableInfo> out;
  if (!db_.is_open()) return out;
  auto select = db_.prepare(
      "SELECT name, live, withdrawn, first_at, last_at FROM wheel_tables ORDER BY name");
  if (!select) return R::failure(failure(db_.last_code()).error());
  int rc = SQLITE_OK;
  while ((rc = select.step()) == SQLITE_ROW) {
    TableInfo t;
    t.name = select.text(0);
    t.spins = static_cast<std::uint64_t>(select.integer(1));
    t.withdrawn = static_cast<std::uint64_t>(select.integer(2));
    if (!select.is_null(3)) t.first_at = select.integer(3);
    if (!select.is_null(4)) t.last_at = select.integer(4);
    out.push_back(std::move(t));
  }
  if (rc != SQLITE_DONE) return R::failure(failure(rc).error());
  return out;
}

// Spins and sessions refer to the table by id, so only one row changes. Equal names return success
// at once, without a look at whether the table exists.
Status Journal::rename_table(std::string_view from, std::string_view to) {
  if (Status ok = writable(); !ok.ok()) return ok;
  if (from == to) return Status::success();
  Transaction tx(db_);
  if (const int rc = tx.begin(); rc != SQLITE_OK) return failure(rc);
  // The UNIQUE constraint would refuse the second name as well, but only with a general error;
  // asking first allows a message that names the table.
  auto exists = db_.prepare("SELECT 1 FROM wheel_tables WHERE name = ?1");
  if (!exists) return failure(db_.last_code());
  exists.bind(1, to);
  if (exists.step() == SQLITE_ROW)
    return Status::failure("Une table nommée « " + std::string(to) + " » existe déjà.");
  exists = sql::Statement();
  auto update = db_.prepare("UPDATE wheel_tables SET name = ?2 WHERE name = ?1");
  if (!update) return failure(db_.last_code());
  update.bind(1, from).bind(2, to);
  if (const int rc = update.step(); rc != SQLITE_DONE) return failure(rc);
  if (db_.changes() == 0)
    return Status::failure("Table « " + std::string(from) + " » introuvable dans le journal.");
  if (const int rc = tx.commit(); rc != SQLITE_OK) return failure(rc);
  return Status::success();
}

// Removes a table for good, with its spins and sessions; withdraw is the way that keeps the rows.
// The name has to be repeated exactly in confirm, which is checked before the state of the journal
// or the existence of the table.
Result<std::uint64_t> Journal::delete_table(std::string_view name, std::string_view confirm) {
  using R = Result<std::uint64_t>;
  if (confirm != name)
    return R::failure("Suppression refusée : confirmez en recopiant le nom de la table « " +
                      std::string(name) + " ».");
  if (const Status ok = writable(); !ok.ok()) return R::failure(ok.error());
  Transaction tx(db_);
  if (const int rc = tx.begin(); rc != SQLITE_OK) return R::failure(failure(rc).error());
  auto row = table_row(name, false, 0);
  if (!row.ok()) {
    if (row.error().empty())
      return R::failure("Table « " + std::string(name) + " » introuvable dans le journal.");
    return R::failure(row.error());
  }
  const std::int64_t id = row.value().id;
  std::uint64_t deleted = 0;
  // Spins refer to sessions and both refer to the table, so the rows that point elsewhere go
  // first. In another order an enforced foreign key would refuse the deletion.
  for (const char* statement :
       {"DELETE FROM spins WHERE table_id = ?1", "DELETE FROM sessions WHERE table_id = ?1",
        "DELETE FROM wheel_tables WHERE id = ?1"}) {
    auto del = db_.prepare(statement);
    if (!del) return R::failure(failure(db_.last_code()).error());
    del.bind(1, id);
    if (const int rc = del.step(); rc != SQLITE_DONE) return R::failure(failure(rc).error());
    // Spins are deleted first, so the number returned is theirs, withdrawn ones included. Once it
    // is set, the later statements do not replace it.
    if (deleted == 0) deleted = static_cast<std::uint64_t>(db_.changes());
  }
  if (const int rc = tx.commit(); rc != SQLITE_OK) return R::failure(failure(rc).error());
  return deleted;
}

// Matches by name alone. A session that spanned several tables has a row under each, and all of
// them get the same end and summary; closing again replaces both.
Status Journal::close_session(std::string_view session, std::int64_t ended_at,
                              std::string_view summary) {
  if (Status ok = writable(); !ok.ok()) return ok;
  auto update = db_.prepare("UPDATE sessions SET ended_at = ?2, summary = ?3 WHERE name = ?1");
  if (!update) return failure(db_.last_code());
  update.bind(1, session).bind(2, ended_at).bind(3, summary);
  if (const int rc = update.step(); rc != SQLITE_DONE) return failure(rc);
  if (db_.changes() == 0)
    return Status::failure("Session « " + std::string(session) + " » introuvable dans le journal.");
  return Status::success();
}

// Lists sessions by start, with the id deciding between equal times. The spins are counted live
// for each row, helped by the index spins_by_session, because sessions have no stored count. A
// session whose spins were all withdrawn still appears, with 0.
Result<std::vector<SessionInfo>> Journal::sessions(const std::optional<std::string>& table) {
  using R = Result<std::vector<SessionInfo>>;
  std::vector<SessionInfo> out;
  if (!db_.is_open()) return out;
  std::string sql =
      "SELECT s.name, t.name, s.started_at, s.ended_at, s.summary, (SELECT count(*) FROM spins p "
      "WHERE p.session_id = s.id AND p.withdrawn_at IS NULL) FROM sessions s JOIN wheel_tables t "
      "ON t.id = s.table_id";
  if (table) sql += " WHERE t.name = ?1";
  sql += " ORDER BY s.started_at, s.id";
  auto select = db_.prepare(sql);
  if (!select) return R::failure(failure(db_.last_code()).error());
  if (table) select.bind(1, *table);
  int rc = SQLITE_OK;
  while ((rc = select.step()) == SQLITE_ROW) {
    SessionInfo s;
    s.session = select.text(0);
    s.table = select.text(1);
    s.started_at = select.integer(2);
    if (!select.is_null(3)) s.ended_at = select.integer(3);
    if (!select.is_null(4)) s.summary = select.text(4);
    s.spins = static_cast<std::uint64_t>(select.integer(5));
    out.push_back(std::move(s));
  }
  if (rc != SQLITE_DONE) return R::failure(failure(rc).error());
  return out;
}

}  // namespace quillet::journal
