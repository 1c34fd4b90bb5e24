/*
 * Wraps SQLite handles so that a statement or connection is released when its owner is destroyed,
 * reassigned or reopened. A statement is prepared, bound, stepped until no row is left, and reset
 * before its next run. Open, exec and prepare record their result code, while step hands its code
 * straight to the caller.
 */
#include "journal/sqlite.hpp"

namespace quillet::journal::sql {

#ifndef _WIN32
bool available() { return true; }
#endif

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalizing a null handle does nothing, so an empty target is fine; without the self check
    // this would free the statement being kept.
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end after this call. A view with
  // a null pointer binds NULL, not empty text.
  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, int bytes) {
  sqlite3_bind_blob(stmt_, index, data, bytes, SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

int Statement::step() { return sqlite3_step(stmt_); }

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings; clearing them makes a parameter not bound again read as
  // NULL.
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  // Asked after the text, so that the length is that of the UTF-8 form. NULL and empty text both
  // give an empty string; is_null tells them apart.
  const int n = sqlite3_column_bytes(stmt_, column);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), n);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// The pointer belongs to SQLite and ends with the next step, reset or finalize.
const void* Statement::blob(int column) const { return sqlite3_column_blob(stmt_, column); }

int Statement::bytes(int column) const { return sqlite3_column_bytes(stmt_, column); }

int Database::open(const std::string& utf8_path, int flags) {
  close();
  last_code_ = sqlite3_open_v2(utf8_path.c_str(), &db_, flags, nullptr);
  // Extended codes keep the primary code in the low byte: 517 & 255 is 5, SQLITE_BUSY.
  if (db_ != nullptr) sqlite3_extended_result_codes(db_, 1);
  return last_code_;
}

void Database::close() {
  // With statements still unfinalized, close_v2 delays the real close until the last one is
  // finalized.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

int Database::exec(const char* sql) {
  last_code_ = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return last_code_;
}

Statement Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  last_code_ = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (last_code_ != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Statement();
  }
  return Statement(stmt);
}

std::string Database::message() const {
  return db_ == nullptr ? std::string(sqlite3_errstr(last_code_)) : sqlite3_errmsg(db_);
}

std::int64_t Database::last_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

}  // namespace quillet::journal::sql
