// Windows: SQLite is e_sqlite3.dll beside the executable, loaded on first use
// like the WebView2 loader rather than linked, so that an executable without
// it still starts (its journal is then unavailable and says why). Each
// function the journal calls is defined here and forwards to the DLL's.
#ifdef _WIN32
#include <windows.h>

#include <sqlite3.h>

#include <string>

#include "journal/sqlite.hpp"

namespace quillet::journal::sql {
namespace {

// Gives the handle of the DLL, or null when it can't be loaded. Nothing here frees the handle, so
// the function pointers the forwarders keep in their statics stay usable for the life of the
// process.
HMODULE library() {
  // A local static is initialised once, and threads arriving meanwhile wait for it. A null result
  // is kept as well: a DLL put in place after the first call is not seen until the program is
  // restarted.
  static const HMODULE module = [] {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      // A null module means the running executable. If the path doesn't fit, it is cut and the
      // buffer's own size comes back, so only n < size proves a complete path: with 260 characters
      // of room, 259 is accepted, while 260 means another try with 520.
      const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return HMODULE{nullptr};
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"e_sqlite3.dll";
    // With a full path, this flag makes Windows look for the DLL's own dependencies from the DLL's
    // folder.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return module;
}

// The DLL's function of that name, as type F; null without the DLL.
template <class F>
F function(const char* name) {
  // Null also comes back when the DLL loads but doesn't export that name, so callers treat both
  // cases alike. Nothing checks F against the real signature; it has to match the declaration in
  // sqlite3.h.
  const HMODULE module = library();
  if (module == nullptr) return nullptr;
  // Through void(*)(), the generic function pointer type.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

// The first call loads the DLL. True means that it was loaded, not that every function forwarded
// below was found in it.
bool available() { return library() != nullptr; }

}  // namespace quillet::journal::sql

// Each forwarder resolves its function once.
#define QUILLET_FORWARD(ret, name, params, args, missing)         \
  extern "C" ret name params {                                    \
    using F = ret(*) params;                                      \
    static const F f = quillet::journal::sql::function<F>(#name); \
    if (f == nullptr) return missing;                             \
    return f args;                                                \
  }

// Written out rather than made with QUILLET_FORWARD because it must also set an output parameter
// when there is nothing to forward to.
extern "C" int sqlite3_open_v2(const char* file, sqlite3** db, int flags, const char* vfs) {
  using F = int (*)(const char*, sqlite3**, int, const char*);
  static const F f = quillet::journal::sql::function<F>("sqlite3_open_v2");
  // SQLite's callers usually close the handle even after a failed open. With null stored here,
  // that close goes to a forwarder that answers SQLITE_OK.
  if (f == nullptr) {
    *db = nullptr;
    return SQLITE_CANTOPEN;
  }
  return f(file, db, flags, vfs);
}

// The last argument is the reply when the function is missing: an error for work that could not be
// done, SQLITE_OK for closing and finalizing, which have nothing to release, and zero, null or
// SQLITE_NULL for column reads. The parentheses around the parameter lists keep their commas from
// splitting the macro's arguments.
QUILLET_FORWARD(int, sqlite3_open, (const char* file, sqlite3** db), (file, db), SQLITE_CANTOPEN)
QUILLET_FORWARD(int, sqlite3_close, (sqlite3 * db), (db), SQLITE_OK)
QUILLET_FORWARD(int, sqlite3_close_v2, (sqlite3 * db), (db), SQLITE_OK)
QUILLET_FORWARD(int, sqlite3_extended_result_codes, (sqlite3 * db, int on), (db, on), SQLITE_OK)
QUILLET_FORWARD(int, sqlite3_busy_timeout, (sqlite3 * db, int ms), (db, ms), SQLITE_OK)
QUILLET_FORWARD(int, sqlite3_db_readonly, (sqlite3 * db, const char* name), (db, name), -1)
QUILLET_FORWARD(int, sqlite3_exec,
                (sqlite3 * db, const char* sql, int (*callback)(void*, int, char**, char**),
                 void* arg, char** error),
                (db, sql, callback, arg, error), SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_prepare_v3,
                (sqlite3 * db, const char* sql, int bytes, unsigned int flags, sqlite3_stmt** stmt,
                 const char** tail),
                (db, sql, bytes, flags, stmt, tail), SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_finalize, (sqlite3_stmt * s), (s), SQLITE_OK)
QUILLET_FORWARD(int, sqlite3_step, (sqlite3_stmt * s), (s), SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_reset, (sqlite3_stmt * s), (s), SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_clear_bindings, (sqlite3_stmt * s), (s), SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_bind_int64, (sqlite3_stmt * s, int i, sqlite3_int64 v), (s, i, v),
                SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_bind_double, (sqlite3_stmt * s, int i, double v), (s, i, v),
                SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_bind_text64,
                (sqlite3_stmt * s, int i, const char* v, sqlite3_uint64 n, void (*d)(void*),
                 unsigned char encoding),
                (s, i, v, n, d, encoding), SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_bind_blob,
                (sqlite3_stmt * s, int i, const void* v, int n, void (*d)(void*)), (s, i, v, n, d),
                SQLITE_MISUSE)
QUILLET_FORWARD(int, sqlite3_bind_null, (sqlite3_stmt * s, int i), (s, i), SQLITE_MISUSE)
QUILLET_FORWARD(sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * s, int c), (s, c), 0)
QUILLET_FORWARD(double, sqlite3_column_double, (sqlite3_stmt * s, int c), (s, c), 0.0)
QUILLET_FORWARD(const unsigned char*, sqlite3_column_text, (sqlite3_stmt * s, int c), (s, c),
                nullptr)
QUILLET_FORWARD(const void*, sqlite3_column_blob, (sqlite3_stmt * s, int c), (s, c), nullptr)
QUILLET_FORWARD(int, sqlite3_column_bytes, (sqlite3_stmt * s, int c), (s, c), 0)
QUILLET_FORWARD(int, sqlite3_column_type, (sqlite3_stmt * s, int c), (s, c), SQLITE_NULL)
QUILLET_FORWARD(const char*, sqlite3_errmsg, (sqlite3 * db), (db), "e_sqlite3.dll is missing")
QUILLET_FORWARD(const char*, sqlite3_errstr, (int code), (code), "e_sqlite3.dll is missing")
QUILLET_FORWARD(sqlite3_int64, sqlite3_last_insert_rowid, (sqlite3 * db), (db), 0)
QUILLET_FORWARD(int, sqlite3_changes, (sqlite3 * db), (db), 0)
#endif
