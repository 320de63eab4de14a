/*
 * Wraps an SQLite connection and its prepared statements so that destructors release them and
 * error codes become SqliteError. A Statement is prepared on a SqliteDb, bound, stepped and read
 * column by column, and it keeps a reference to that connection, which must outlive it.
 */
#include "core/history/sqlite_db.h"

#include <sqlite3.h>

namespace velk {

bool SqliteError::damaged() const noexcept {
  // Extended codes carry the primary code in their low eight bits: 779, a damaged index, gives 11,
  // which is SQLITE_CORRUPT.
  const int primary = code_ & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

SqliteDb::SqliteDb(const std::string& path) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, and the destructor does not run when a
    // constructor throws, so it is closed here, after its message has been copied.
    const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError("cannot open " + path + ": " + text, rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  // A second copy of the program writing: wait a little, never long, since
  // the sender waits for the row.
  sqlite3_busy_timeout(db_, 250);
}

SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

void SqliteDb::fail(const std::string& what, int code) const {
  throw SqliteError(what + ": " + sqlite3_errmsg(db_), code);
}

void SqliteDb::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Copied first, since the message belongs to SQLite and is freed before the throw.
    const std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqliteError(text, rc);
  }
}

std::int64_t SqliteDb::last_insert_id() const noexcept { return sqlite3_last_insert_rowid(db_); }

Statement::Statement(SqliteDb& db, const char* sql) : db_(db) {
  // SQLite keeps its own copy of the text, so callers may pass a temporary string.
  const int rc = sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
  if (rc != SQLITE_OK) db.fail("prepare", rc);
}

Statement::~Statement() { sqlite3_finalize(st_); }

Statement& Statement::bind(int pos, std::int64_t v) {
  const int rc = sqlite3_bind_int64(st_, pos, v);
  if (rc != SQLITE_OK) db_.fail("bind", rc);
  return *this;
}

Statement& Statement::bind(int pos, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so v need not live until step.
  const int rc = sqlite3_bind_text64(st_, pos, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.fail("bind", rc);
  return *this;
}

Statement& Statement::bind(int pos, const std::optional<std::uint64_t>& v) {
  // Stored as the same 64 bits, read back the same way.
  if (v) return bind(pos, static_cast<std::int64_t>(*v));
  return bind_null(pos);
}

Statement& Statement::bind_null(int pos) {
  const int rc = sqlite3_bind_null(st_, pos);
  if (rc != SQLITE_OK) db_.fail("bind", rc);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(st_);
  db_.fail("step", rc);
}

void Statement::run() {
  try {
    while (step()) {
    }
  } catch (...) {
    reset();
    throw;
  }
  reset();
}

// sqlite3_reset alone keeps the bound values; clearing them makes a forgotten bind read as NULL
// instead of an old value.
void Statement::reset() noexcept {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(st_, col); }
std::optional<std::uint64_t> Statement::opt_u64(int col) const {
  // Tested first because sqlite3_column_int64 returns 0 for NULL, which would turn an unknown fee
  // into a fee of zero.
  if (is_null(col)) return std::nullopt;
  return static_cast<std::uint64_t>(sqlite3_column_int64(st_, col));
}
std::string Statement::text(int col) const {
  const auto* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  // The size is asked for after the text, so it counts the bytes of the UTF-8 form just produced.
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

}  // namespace velk
