#pragma once
// A thin RAII layer over the SQLite C library: a connection and its prepared
// statements. Values only ever reach SQL through bind().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velk {

class SqliteError : public Error {
 public:
  SqliteError(const std::string& what, int code) : Error(what), code_(code) {}
  int code() const noexcept { return code_; }
  // The file is no database or its pages are damaged.
  bool damaged() const noexcept;

 private:
  int code_;
};

class SqliteDb {
 public:
  // Opens (creating) the file; throws SqliteError.
  explicit SqliteDb(const std::string& path);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Runs fixed SQL text of the program's own (never outside values).
  void exec(const char* sql);
  sqlite3* handle() const noexcept { return db_; }
  std::int64_t last_insert_id() const noexcept;
  [[noreturn]] void fail(const std::string& what, int code) const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(SqliteDb& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Positions count from 1, as in SQL's "?".
  Statement& bind(int pos, std::int64_t v);
  Statement& bind(int pos, std::string_view v);
  Statement& bind(int pos, const std::optional<std::uint64_t>& v);  // null when absent
  Statement& bind_null(int pos);
  // True while a row is there; false at the end. Throws SqliteError.
  bool step();
  // Runs a statement without rows to its end and resets it.
  void run();
  // Back to the start with its bindings cleared (for the next use).
  void reset() noexcept;

  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  std::optional<std::uint64_t> opt_u64(int col) const;
  std::string text(int col) const;

 private:
  SqliteDb& db_;
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace velk
