#pragma once
// The journal on disk: history.sqlite in the data folder, in WAL mode, one
// autocommitted statement per change, so a kill loses at most the row being
// written. A damaged file is set aside with a message and a fresh one starts.
// Thread-safe: the worker writes, the window reads, under one mutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/history/sqlite_db.h"
#include "core/history/tx_journal.h"
#include "core/util/log_sink.h"

namespace velk {

inline constexpr int HISTORY_SCHEMA_VERSION = 1;

enum class HistoryColumn { Time, Kind, Amount, Fee, Outcome, Signature };

// The rows the window shows: one wallet on one cluster, optionally one kind.
struct HistoryQuery {
  std::string wallet;
  std::string cluster;
  std::optional<TxKind> kind;
  HistoryColumn sort = HistoryColumn::Time;
  bool descending = true;
};

// Figures of one period, from the journal.
struct EarningsTotals {
  std::uint64_t velk_mined = 0;  // base units of confirmed claims
  std::uint64_t accepted = 0;
  std::uint64_t stale = 0;
  std::uint64_t failed = 0;      // failed and not confirmed claims
  std::uint64_t fee_lamports = 0;  // every fee the wallet paid
};

class HistoryDb : public TxJournal {
 public:
  // app_data_dir() / "history.sqlite".
  static std::string default_path();
  // Opens or creates the database; a damaged one (or one this program cannot
  // read) is renamed to "<path>.damaged-<time>" with a WARN line, and a fresh
  // one starts. Throws Error only when no database can be had at all.
  static std::shared_ptr<HistoryDb> open(const std::string& path, LogSink log = {});
  // open, or null with a WARN line when no database can be had: the program
  // runs on without a history.
  static std::shared_ptr<HistoryDb> open_or_none(const std::string& path, LogSink log = {}) noexcept;

  const std::string& path() const noexcept { return path_; }
  // The cluster new rows belong to (its genesis hash).
  void set_cluster(std::string genesis);
  std::string cluster() const;

  std::int64_t record(TxEntry entry) noexcept override;
  void set_outcome(std::int64_t id, TxOutcome outcome, const std::string& error) noexcept override;
  void set_fee(std::int64_t id, std::uint64_t lamports) noexcept override;
  void settle(std::int64_t id, std::uint64_t fee, TxOutcome outcome, const std::string& error) noexcept override;
  // One more look for a row's fee found nothing.
  void fee_missed(std::int64_t id) noexcept;

  // Reads; they throw SqliteError.
  std::int64_t count(const HistoryQuery& q) const;
  std::vector<TxEntry> page(const HistoryQuery& q, std::int64_t offset, int limit) const;
  std::optional<TxEntry> find(std::int64_t id) const;
  // The cluster of the wallet's newest row, "" without rows: the history to
  // show before a connection has named the cluster.
  std::string last_cluster(const std::string& wallet) const;
  // Rows with a signature whose fee is unknown, looked for fewer than
  // `max_tries` times, oldest first, from the row after `after_id` on.
  std::vector<TxEntry> fee_pending(const std::string& wallet, const std::string& cluster, int max_tries, int limit,
                                   std::int64_t after_id = 0) const;
  // Rows at or after `since_ms` (Unix ms).
  EarningsTotals totals(const std::string& wallet, const std::string& cluster, std::int64_t since_ms) const;
  // VELK of confirmed claims per hour: `hours` buckets from `from_ms`.
  std::vector<std::uint64_t> hourly_velk(const std::string& wallet, const std::string& cluster, std::int64_t from_ms,
                                         int hours) const;

 private:
  HistoryDb(std::string path, std::unique_ptr<SqliteDb> db, LogSink log);
  void warn(const std::string& what, const std::exception& e) const noexcept;

  std::string path_;
  mutable std::mutex m_;
  std::unique_ptr<SqliteDb> db_;
  LogSink log_;
  std::string cluster_;
};

}  // namespace velk
