#pragma once
// A thin layer over the SQLite C interface: one owned connection and its
// prepared statements, each freed by its destructor. Errors are result
// codes; the journal turns them into texts for the player.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::journal::sql {

// Whether SQLite can be used: always where it is linked (Linux); on Windows,
// whether e_sqlite3.dll beside the executable loaded.
bool available();

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Index from 1, as SQLite counts.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind_blob(int index, const void* data, int bytes);
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Ready to run again, bindings cleared.
  void reset();

  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  bool is_null(int column) const;
  const void* blob(int column) const;
  int bytes(int column) const;

  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { close(); }

  // The SQLite result code of the open; the connection exists even after a
  // failure (for its message) until close().
  int open(const std::string& utf8_path, int flags);
  void close();
  bool is_open() const { return db_ != nullptr; }

  // Runs statements without results; the result code of the first failure.
  int exec(const char* sql);
  // A statement ready to bind; empty when it does not compile (the code is
  // then in last_code()).
  Statement prepare(std::string_view sql);

  std::string message() const;
  int last_code() const { return last_code_; }
  std::int64_t last_rowid() const;
  int changes() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  int last_code_ = SQLITE_OK;
};

}  // namespace quillet::journal::sql
