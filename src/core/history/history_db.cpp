/*
 * Keeps the transaction journal in one SQLite table and answers queries on it. open passes the
 * file to open_checked, which verifies it and creates the schema; a file judged Unusable is
 * renamed and a fresh database takes its place. A row starts with record, and the id it returns is
 * what set_outcome, set_fee, settle and fee_missed later use to update it. These writers log their
 * errors instead of throwing, while the reads let them out. The connection and the current cluster
 * are shared under one mutex.
 */
#include "core/history/history_db.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/wallet/wallet_files.h"

namespace velk {
namespace {

// The partial index tx_fee_pending holds just the rows without a fee, in the order fee_pending
// walks them, so a row leaves it once its fee is stored. user_version is set last and inside the
// transaction of open_checked, so a version of 1 means the tables above were committed with it.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS tx(
  id INTEGER PRIMARY KEY,
  wallet TEXT NOT NULL,
  time_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  velk_units INTEGER,
  lamports INTEGER,
  recipient TEXT NOT NULL DEFAULT '',
  cu_limit INTEGER,
  cu_price INTEGER,
  fee INTEGER,
  fee_tries INTEGER NOT NULL DEFAULT 0,
  settled INTEGER NOT NULL DEFAULT 0,
  signature TEXT NOT NULL DEFAULT '',
  cluster TEXT NOT NULL,
  outcome TEXT NOT NULL,
  error TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS tx_by_time ON tx(wallet, cluster, time_ms);
CREATE INDEX IF NOT EXISTS tx_by_kind ON tx(wallet, cluster, kind, time_ms);
CREATE INDEX IF NOT EXISTS tx_fee_pending ON tx(wallet, cluster, id) WHERE fee IS NULL;
PRAGMA user_version = 1;
)";

// read_row fetches by position, so the order here and the indices there must change together.
constexpr const char* kColumns =
    "id, wallet, time_ms, kind, velk_units, lamports, recipient, cu_limit, cu_price, fee, signature, cluster, "
    "outcome, error";

// Expects a statement standing on a row selected with kColumns. A stored name that is not
// recognised does not fail the read: the kind then reads as Claim and the outcome as Sent. Absent
// amounts and fees stay nullopt, distinct from zero.
TxEntry read_row(const Statement& s) {
  TxEntry e;
  e.id = s.int64(0);
  e.wallet = s.text(1);
  e.time_ms = s.int64(2);
  e.kind = kind_from_name(s.text(3)).value_or(TxKind::Claim);
  e.velk_units = s.opt_u64(4);
  e.lamports = s.opt_u64(5);
  e.recipient = s.text(6);
  e.cu_limit = s.opt_u64(7);
  e.cu_price = s.opt_u64(8);
  e.fee = s.opt_u64(9);
  e.signature = s.text(10);
  e.cluster = s.text(11);
  e.outcome = outcome_from_name(s.text(12)).value_or(TxOutcome::Sent);
  e.error = s.text(13);
  return e;
}

// Fixed ORDER BY texts; the column choice never reaches SQL as text of its own.
std::string order_by(HistoryColumn c, bool desc) {
  const std::string d = desc ? " DESC" : " ASC";
  switch (c) {
    case HistoryColumn::Time: return "time_ms" + d + ", id" + d;
    case HistoryColumn::Kind: return "kind" + d + ", time_ms DESC, id DESC";
    case HistoryColumn::Amount:
      // Rows without an amount sort as zero. VELK units decide first, so rows without them fall
      // together and are then ordered by lamports.
      return "coalesce(velk_units, 0)" + d + ", coalesce(lamports, 0)" + d + ", time_ms DESC, id DESC";
    case HistoryColumn::Fee: return "fee" + d + ", time_ms DESC, id DESC";
    case HistoryColumn::Outcome: return "outcome" + d + ", time_ms DESC, id DESC";
    case HistoryColumn::Signature: return "signature" + d + ", time_ms DESC, id DESC";
  }
  return "time_ms DESC, id DESC";
}

// Must agree with bind_query: ?3 stands in the text exactly when a kind is set. page numbers its
// own parameters ?4 and ?5 so that they keep their places in both cases.
std::string where(const HistoryQuery& q) {
  return q.kind ? " WHERE wallet = ?1 AND cluster = ?2 AND kind = ?3" : " WHERE wallet = ?1 AND cluster = ?2";
}

void bind_query(Statement& s, const HistoryQuery& q) {
  s.bind(1, q.wallet).bind(2, q.cluster);
  if (q.kind) s.bind(3, kind_name(*q.kind));
}

// Hyphens replace the colons and the dot of the usual time form, so the stamp can stand in a file
// name: 20:31:44.007 ends as "T20-31-44-007Z".
std::string utc_stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d-%02d-%02d-%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// A file this program cannot use as its history.
class Unusable : public Error {
 public:
  using Error::Error;
};

// Returns a connection ready for use. Throws Unusable when the file should be set aside, and
// SqliteError for other trouble, such as a lock held by another process, where the file must stay
// in place. The connection is closed while either exception unwinds, before open renames anything.
std::unique_ptr<SqliteDb> open_checked(const std::string& path) {
  auto db = std::make_unique<SqliteDb>(path);
  try {
    {
      Statement mode(*db, "PRAGMA journal_mode=WAL");
      if (!mode.step() || mode.text(0) != "wal") throw Unusable("WAL mode refused");
    }
    // In WAL mode this syncs at checkpoints rather than at each commit: a power cut may lose the
    // latest rows but does not corrupt the file.
    db->exec("PRAGMA synchronous=NORMAL");
    {
      // The argument stops the check at the first problem; a sound file yields the single row
      // "ok".
      Statement check(*db, "PRAGMA quick_check(1)");
      if (check.step() && check.text(0) != "ok") throw Unusable(check.text(0));
    }
    std::int64_t version = 0;
    {
      Statement v(*db, "PRAGMA user_version");
      if (v.step()) version = v.int64(0);
    }
    if (version > HISTORY_SCHEMA_VERSION)
      throw Unusable("schema version " + std::to_string(version) + " is newer than this program's " +
                     std::to_string(HISTORY_SCHEMA_VERSION));
    // A new database reports version 0. IMMEDIATE takes the write lock at once, so of two programs
    // starting together one waits, and the IF NOT EXISTS clauses make its later pass harmless.
    if (version == 0) {
      db->exec("BEGIN IMMEDIATE");
      try {
        db->exec(kSchema);
        db->exec("COMMIT");
      } catch (...) {
        // The failed COMMIT or statement may already have ended the transaction, in which case
        // ROLLBACK fails too; that error is dropped so the first one is reported.
        try {
          db->exec("ROLLBACK");
        } catch (const Error&) {
        }
        throw;
      }
    }
    Statement probe(*db, "SELECT count(*) FROM tx WHERE id = 0");
    probe.step();
  } catch (const SqliteError& e) {
    // Only damage turns into Unusable. A busy or unreadable file keeps its SqliteError, so a
    // healthy history is not renamed over a passing fault.
    if (e.damaged()) throw Unusable(e.what());
    throw;
  }
  return db;
}

// A missing file is no error: exists returns false and leaves ec clear. That is the normal case
// for the -wal and -shm files after a clean close.
void move_if_there(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (std::filesystem::exists(from, ec)) std::filesystem::rename(from, to, ec);
  if (ec) throw Error("cannot set " + from + " aside: " + ec.message());
}

}  // namespace

std::string HistoryDb::default_path() {
  return (std::filesystem::path(app_data_dir()) / "history.sqlite").string();
}

std::shared_ptr<HistoryDb> HistoryDb::open(const std::string& path, LogSink log) {
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  // The result in ec is not looked at; if the folder is still missing, opening the file fails and
  // reports it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::unique_ptr<SqliteDb> db;
  try {
    db = open_checked(path);
  } catch (const Unusable& e) {
    // Set aside with its journal files: a stale -wal must never meet a fresh database.
    const std::string aside = path + ".damaged-" + utc_stamp();
    move_if_there(path, aside);
    move_if_there(path + "-wal", aside + "-wal");
    move_if_there(path + "-shm", aside + "-shm");
    std::string reason = e.what();  // SQLite's check report spans lines; the log line does not
    for (char& c : reason)
      if (c == '\n' || c == '\r') c = ' ';
    log_to(log,
           "History: the database " + path + " is damaged (" + reason + "); it was set aside as " + aside +
               " and a fresh one was started",
           "WARN");
    // A second failure is not caught here and goes to the caller.
    db = open_checked(path);
  }
  // make_shared cannot reach the private constructor.
  return std::shared_ptr<HistoryDb>(new HistoryDb(path, std::move(db), std::move(log)));
}

std::shared_ptr<HistoryDb> HistoryDb::open_or_none(const std::string& path, LogSink log) noexcept {
  try {
    // log is copied, not moved, because the handler below still needs it.
    return open(path, log);
  } catch (const std::exception& e) {
    try {
      log_to(log, "History: " + path + " cannot be used (" + e.what() + "); transactions are not recorded", "WARN");
    } catch (...) {
    }
  } catch (...) {
  }
  return nullptr;
}

HistoryDb::HistoryDb(std::string path, std::unique_ptr<SqliteDb> db, LogSink log)
    : path_(std::move(path)), db_(std::move(db)), log_(std::move(log)) {}

// The callers reach this from their catch blocks, after the lock guard has gone, so the sink runs
// without m_ held.
void HistoryDb::warn(const std::string& what, const std::exception& e) const noexcept {
  try {
    log_to(log_, "History: " + what + " (" + e.what() + ")", "WARN");
  } catch (...) {
  }
}

void HistoryDb::set_cluster(std::string genesis) {
  std::lock_guard l(m_);
  cluster_ = std::move(genesis);
}

std::string HistoryDb::cluster() const {
  std::lock_guard l(m_);
  return cluster_;
}

// Returns the new row's id, or 0 on failure. The update methods ignore ids of 0 and below, so a
// caller can pass the result on without checking it.
std::int64_t HistoryDb::record(TxEntry e) noexcept {
  try {
    std::lock_guard l(m_);
    // An entry that names its own cluster keeps it; the current one just fills the gap.
    if (e.cluster.empty()) e.cluster = cluster_;
    Statement s(*db_,
                "INSERT INTO tx(wallet, time_ms, kind, velk_units, lamports, recipient, cu_limit, cu_price, fee, "
                "signature, cluster, outcome, error) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    s.bind(1, e.wallet).bind(2, e.time_ms).bind(3, kind_name(e.kind)).bind(4, e.velk_units).bind(5, e.lamports);
    s.bind(6, e.recipient).bind(7, e.cu_limit).bind(8, e.cu_price).bind(9, e.fee).bind(10, e.signature);
    s.bind(11, e.cluster).bind(12, outcome_name(e.outcome)).bind(13, e.error);
    s.run();
    // Read under the same lock as the insert, so another thread's insert cannot change the id in
    // between.
    return db_->last_insert_id();
  } catch (const std::exception& ex) {
    warn("could not record a transaction", ex);
  } catch (...) {
  }
  return 0;
}

// Does nothing once settle has marked the row, so an outcome arriving late cannot replace the
// settled one.
void HistoryDb::set_outcome(std::int64_t id, TxOutcome outcome, const std::string& error) noexcept {
  if (id <= 0) return;
  try {
    std::lock_guard l(m_);
    Statement s(*db_, "UPDATE tx SET outcome = ?2, error = ?3 WHERE id = ?1 AND settled = 0");
    s.bind(1, id).bind(2, outcome_name(outcome)).bind(3, error);
    s.run();
  } catch (const std::exception& ex) {
    warn("could not record an outcome", ex);
  } catch (...) {
  }
}

// Leaves outcome and settled alone, so set_outcome can still change the row afterwards.
void HistoryDb::set_fee(std::int64_t id, std::uint64_t lamports) noexcept {
  if (id <= 0) return;
  try {
    std::lock_guard l(m_);
    Statement s(*db_, "UPDATE tx SET fee = ?2 WHERE id = ?1");
    s.bind(1, id).bind(2, static_cast<std::int64_t>(lamports));
    s.run();
  } catch (const std::exception& ex) {
    warn("could not record a fee", ex);
  } catch (...) {
  }
}

// One UPDATE writes fee, outcome and mark together, so no reader sees a fee beside an outdated
// outcome. It does not test settled itself: a second call overwrites the first.
void HistoryDb::settle(std::int64_t id, std::uint64_t fee, TxOutcome outcome, const std::string& error) noexcept {
  if (id <= 0) return;
  try {
    std::lock_guard l(m_);
    Statement s(*db_, "UPDATE tx SET fee = ?2, outcome = ?3, error = ?4, settled = 1 WHERE id = ?1");
    s.bind(1, id).bind(2, static_cast<std::int64_t>(fee)).bind(3, outcome_name(outcome)).bind(4, error);
    s.run();
  } catch (const std::exception& ex) {
    warn("could not record a fee", ex);
  } catch (...) {
  }
}

// Counts towards the max_tries of fee_pending: with a limit of 3, the third miss makes 3 < 3 false
// and the row is no longer offered.
void HistoryDb::fee_missed(std::int64_t id) noexcept {
  if (id <= 0) return;
  try {
    std::lock_guard l(m_);
    Statement s(*db_, "UPDATE tx SET fee_tries = fee_tries + 1 WHERE id = ?1");
    s.bind(1, id);
    s.run();
  } catch (const std::exception& ex) {
    warn("could not record a fee look-up", ex);
  } catch (...) {
  }
}

std::int64_t HistoryDb::count(const HistoryQuery& q) const {
  std::lock_guard l(m_);
  Statement s(*db_, ("SELECT count(*) FROM tx" + where(q)).c_str());
  bind_query(s, q);
  return s.step() ? s.int64(0) : 0;
}

// Offset counts rows in the chosen order, and count with the same query gives the number there are
// to page through.
std::vector<TxEntry> HistoryDb::page(const HistoryQuery& q, std::int64_t offset, int limit) const {
  std::lock_guard l(m_);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM tx" + where(q) + " ORDER BY " +
                          order_by(q.sort, q.descending) + " LIMIT ?4 OFFSET ?5";
  Statement s(*db_, sql.c_str());
  bind_query(s, q);
  s.bind(4, static_cast<std::int64_t>(limit)).bind(5, offset);
  std::vector<TxEntry> rows;
  while (s.step()) rows.push_back(read_row(s));
  return rows;
}

std::optional<TxEntry> HistoryDb::find(std::int64_t id) const {
  std::lock_guard l(m_);
  Statement s(*db_, (std::string("SELECT ") + kColumns + " FROM tx WHERE id = ?1").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return read_row(s);
}

std::string HistoryDb::last_cluster(const std::string& wallet) const {
  std::lock_guard l(m_);
  Statement s(*db_, "SELECT cluster FROM tx WHERE wallet = ?1 ORDER BY time_ms DESC, id DESC LIMIT 1");
  s.bind(1, wallet);
  return s.step() ? s.text(0) : std::string();
}

// To continue after a batch, pass the last id received as after_id; rows that still lack a fee are
// then not returned again in the same pass.
std::vector<TxEntry> HistoryDb::fee_pending(const std::string& wallet, const std::string& cluster, int max_tries,
                                            int limit, std::int64_t after_id) const {
  std::lock_guard l(m_);
  Statement s(*db_, (std::string("SELECT ") + kColumns +
                     " FROM tx WHERE wallet = ?1 AND cluster = ?2 AND fee IS NULL AND signature <> '' AND "
                     "fee_tries < ?3 AND id > ?5 ORDER BY id LIMIT ?4")
                        .c_str());
  s.bind(1, wallet).bind(2, cluster).bind(3, static_cast<std::int64_t>(max_tries));
  s.bind(4, static_cast<std::int64_t>(limit)).bind(5, after_id);
  std::vector<TxEntry> rows;
  while (s.step()) rows.push_back(read_row(s));
  return rows;
}

// A comparison yields 1 or 0 in SQLite, so summing it counts the matching rows. sum gives NULL
// over no rows, which coalesce turns into 0. Fees are summed over every kind and outcome, skipping
// those still unknown.
EarningsTotals HistoryDb::totals(const std::string& wallet, const std::string& cluster, std::int64_t since_ms) const {
  std::lock_guard l(m_);
  Statement s(*db_,
              "SELECT coalesce(sum(CASE WHEN kind = 'claim' AND outcome = 'confirmed' THEN velk_units END), 0),"
              " coalesce(sum(kind = 'claim' AND outcome = 'confirmed'), 0),"
              " coalesce(sum(kind = 'claim' AND outcome = 'stale'), 0),"
              " coalesce(sum(kind = 'claim' AND outcome IN ('failed', 'not_confirmed')), 0),"
              " coalesce(sum(fee), 0)"
              " FROM tx WHERE wallet = ?1 AND cluster = ?2 AND time_ms >= ?3");
  s.bind(1, wallet).bind(2, cluster).bind(3, since_ms);
  EarningsTotals t;
  if (s.step()) {
    t.velk_mined = static_cast<std::uint64_t>(s.int64(0));
    t.accepted = static_cast<std::uint64_t>(s.int64(1));
    t.stale = static_cast<std::uint64_t>(s.int64(2));
    t.failed = static_cast<std::uint64_t>(s.int64(3));
    t.fee_lamports = static_cast<std::uint64_t>(s.int64(4));
  }
  return t;
}

// Hours without claims keep their 0, since the query returns no row for them. With from_ms at
// 1000000, a claim at 4599999 falls in bucket 0 and one at 4600000 in bucket 1.
std::vector<std::uint64_t> HistoryDb::hourly_velk(const std::string& wallet, const std::string& cluster,
                                                  std::int64_t from_ms, int hours) const {
  std::vector<std::uint64_t> buckets(static_cast<std::size_t>(hours > 0 ? hours : 0), 0);
  if (buckets.empty()) return buckets;
  std::lock_guard l(m_);
  // The lower bound matters for the division too: it truncates towards zero, so rows from the hour
  // before from_ms would otherwise land in bucket 0.
  Statement s(*db_,
              "SELECT (time_ms - ?3) / 3600000, coalesce(sum(velk_units), 0) FROM tx"
              " WHERE wallet = ?1 AND cluster = ?2 AND kind = 'claim' AND outcome = 'confirmed'"
              " AND time_ms >= ?3 AND time_ms < ?4 GROUP BY 1");
  // Widened before multiplying, because 597 hours in milliseconds no longer fit 32 bits.
  s.bind(1, wallet).bind(2, cluster).bind(3, from_ms).bind(4, from_ms + std::int64_t{hours} * 3600000);
  while (s.step()) {
    const std::int64_t h = s.int64(0);
    if (h >= 0 && h < hours) buckets[static_cast<std::size_t>(h)] = static_cast<std::uint64_t>(s.int64(1));
  }
  return buckets;
}

}  // namespace velk
