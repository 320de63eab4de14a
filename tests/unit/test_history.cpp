// The transaction journal on disk, its figures, its links and its CSV form.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/history/earnings.h"
#include "core/history/explorer.h"
#include "core/history/history_db.h"
#include "core/history/history_text.h"
#include "core/history/signature_spans.h"

namespace fs = std::filesystem;
using namespace velk;

namespace {

// Rows are stored and looked up by wallet and cluster together; entry() and query() use this same
// pair, so they match by default.
constexpr const char* kWallet = "Wa11et1111111111111111111111111111111111111";
constexpr const char* kCluster = "LocalGenesis111111111111111111111111111111111";

// Each test works on a database file in a folder of its own, named by process and test so that
// runs side by side do not meet. Messages from the history gather in lines_.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velk_history_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process number would bring old rows along.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "history.sqlite").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Messages are kept as "LEVEL text", the form the checks below match. The callback holds the
  // fixture, so a database must be released before the test object goes.
  std::shared_ptr<HistoryDb> open() {
    return HistoryDb::open(path_, [this](const std::string& m, std::string_view level) {
      lines_.push_back(std::string(level) + " " + m);
    });
  }
  // Finds the files that were renamed as damaged, leaving out names that end in .sqlite-wal. The
  // folder is listed in no fixed order, so callers first check that there is exactly one.
  std::vector<fs::path> set_aside() const {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(dir_))
      if (f.path().filename().string().find(".damaged-") != std::string::npos &&
          f.path().extension() != ".sqlite-wal")
        out.push_back(f.path());
    return out;
  }
  // Reads the schema version over a separate read-only connection, so the check does not depend on
  // HistoryDb's own word. The result is -1 if the query gives no row.
  static std::int64_t user_version(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    std::int64_t v = -1;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }

  fs::path dir_;
  std::string path_;
  std::vector<std::string> lines_;
};

// Amount and fee stay unset unless given, and unset is not 0: a row without a fee can be pending,
// a row with fee 0 has its fee. Lamports, recipient and error are left for the test to fill in.
TxEntry entry(TxKind kind, std::int64_t time_ms, TxOutcome outcome, std::optional<std::uint64_t> velk = std::nullopt,
              std::optional<std::uint64_t> fee = std::nullopt, std::string signature = "sig") {
  TxEntry e;
  e.wallet = kWallet;
  e.cluster = kCluster;
  e.kind = kind;
  e.time_ms = time_ms;
  e.outcome = outcome;
  e.velk_units = velk;
  e.fee = fee;
  e.signature = std::move(signature);
  return e;
}

// All kinds, sorted by time, newest first. Tests change single fields of the copy they get.
HistoryQuery query() { return HistoryQuery{kWallet, kCluster, std::nullopt, HistoryColumn::Time, true}; }

// A time zone with summer time, spelled so that no zone database is needed.
class LocalZone {
 public:
  // Copies the old value before setenv, which may invalidate the pointer from getenv. The zone
  // belongs to the whole process, so nothing else should be working with local time while this
  // object lives.
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // An unset TZ is restored as unset, not as an empty string, which would mean something else. The
  // tzset call makes the C library take up the change.
  ~LocalZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Reads the date in the zone in force at the call, so a LocalZone has to be alive first. The month
// counts from 1 here, while struct tm counts it from 0 and the year from 1900.
std::time_t local_time(int y, int mon, int d, int h, int min) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  // Lets mktime find out whether summer time applies. With 0, midnight on 25 October 2026 in the
  // test's zone would come out an hour late.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace

TEST_F(HistoryTest, FreshDatabaseCarriesTheSchemaVersionInWalModeAndKeepsRowsAcrossOpens) {
  {
    auto db = open();
    // The row starts as Sent, without a fee. Outcome, error and fee are added later through its
    // id, as for a real transaction, and all of it has to be there after reopening.
    TxEntry e = entry(TxKind::SolTransfer, 1'700'000'000'000, TxOutcome::Sent, std::nullopt, std::nullopt, "s1");
    e.lamports = 123'456'789;
    e.recipient = "Recipient";
    e.cu_limit = 200'000;
    e.cu_price = 50;
    const auto id = db->record(e);
    ASSERT_GT(id, 0);
    db->set_outcome(id, TxOutcome::Failed, "InstructionError(0, Custom(1))");
    db->set_fee(id, 5'000);
  }
  EXPECT_EQ(user_version(path_), HISTORY_SCHEMA_VERSION);
  {
    sqlite3* raw = nullptr;
    sqlite3_open(path_.c_str(), &raw);
    sqlite3_stmt* st = nullptr;
    // WAL mode is stored in the database file, so a new connection that never asked for it still
    // reports it.
    sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(raw);
  }
  auto db = open();
  const auto rows = db->page(query(), 0, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, TxKind::SolTransfer);
  EXPECT_EQ(rows[0].lamports, 123'456'789u);
  EXPECT_EQ(rows[0].recipient, "Recipient");
  EXPECT_EQ(rows[0].cu_limit, 200'000u);
  EXPECT_EQ(rows[0].cu_price, 50u);
  EXPECT_EQ(rows[0].fee, 5'000u);
  EXPECT_EQ(rows[0].outcome, TxOutcome::Failed);
  EXPECT_EQ(rows[0].error, "InstructionError(0, Custom(1))");
  EXPECT_EQ(rows[0].time_ms, 1'700'000'000'000);
  // Neither opening a new file nor reopening an existing one may log anything.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(HistoryTest, UnusableFilesAreSetAsideWithAMessageAndAFreshDatabaseStarts) {
  // The spoil function leaves an unusable file at the given path. An empty reason means that the
  // cause in the message is not compared, only that there is one.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* reason;
  };
  const std::vector<Case> cases{
      {"not a database", [](const std::string& p) { std::ofstream(p) << "this is no database at all, just text"; },
       "file is not a database"},
      {"damaged pages",
       [](const std::string& p) {
         {
           // The 2000 rows make the file long enough to overwrite its middle, and the inner scope
           // lets go of the database before its file is changed directly.
           auto db = HistoryDb::open(p);
           for (int i = 0; i < 2000; ++i)
             db->record(entry(TxKind::Claim, i, TxOutcome::Confirmed, 1, 5000, "sig" + std::to_string(i)));
         }
         // Scribble over pages past the first, where the rows and indexes live.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         // With pages of 4096 bytes this replaces pages 4 to 7, bytes 12288 to 28671. The header
         // in page 1 stays intact, so the file still looks like a database and the damage has to
         // be found further in.
         f.seekp(4096 * 3);
         const std::string junk(4096 * 4, '\x5a');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       },
       ""},
      {"newer schema",
       [](const std::string& p) {
         { HistoryDb::open(p); }
         sqlite3* raw = nullptr;
         sqlite3_open(p.c_str(), &raw);
         // The file is sound, but its version 7 is above the 1 this program knows. It must be put
         // aside rather than written to with an older schema.
         sqlite3_exec(raw, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
         sqlite3_close(raw);
       },
       "schema version 7 is newer than this program's 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty folder for each round means that the one file set_aside finds is from this round.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    lines_.clear();
    c.spoil(path_);
    std::ifstream in(path_, std::ios::binary);
    // Read before opening, since afterwards the path holds the fresh database.
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto db = open();
    ASSERT_EQ(lines_.size(), 1u);
    const std::regex message("WARN History: the database .*history\\.sqlite is damaged \\((.+)\\); it was set aside as "
                             ".*history\\.sqlite\\.damaged-[0-9T-]+Z and a fresh one was started");
    std::smatch m;
    // The whole line has to match, and the group in the inner brackets catches the reason for the
    // next check.
    ASSERT_TRUE(std::regex_match(lines_[0], m, message)) << lines_[0];
    if (*c.reason) {
      EXPECT_NE(m[1].str().find(c.reason), std::string::npos) << m[1];
    }
    const auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0], std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    // The bytes are compared only for the two broken files. The newer one is a working database,
    // and for it the test asks only that it was set aside.
    if (std::string(c.name) != "newer schema") {
      EXPECT_EQ(after, before);  // the bytes themselves are kept
    }
    // The replacement has to be usable at once: empty, writable and at the current schema version
    // under the original path.
    EXPECT_EQ(db->count(query()), 0);
    EXPECT_GT(db->record(entry(TxKind::Claim, 1, TxOutcome::Sent)), 0);
    EXPECT_EQ(user_version(path_), HISTORY_SCHEMA_VERSION);
  }
}

TEST_F(HistoryTest, WithoutAnyUsableFileTheProgramGoesOnWithoutAHistory) {
  std::ofstream(dir_ / "file") << "x";  // a file where the folder should be
  const std::string path = (dir_ / "file" / "history.sqlite").string();
  // The two ways to open differ here: open throws, while open_or_none returns null after one
  // warning, and the caller has to cope with the null.
  EXPECT_THROW(HistoryDb::open(path), Error);
  auto db = HistoryDb::open_or_none(path, [this](const std::string& m, std::string_view level) {
    lines_.push_back(std::string(level) + " " + m);
  });
  EXPECT_EQ(db, nullptr);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].rfind("WARN History: " + path + " cannot be used (", 0), 0u) << lines_[0];
  EXPECT_NE(lines_[0].find("); transactions are not recorded"), std::string::npos);
}

TEST_F(HistoryTest, PagesAreOneWalletOnOneClusterNewestFirstSortableAndFilteredByKind) {
  auto db = open();
  // The times are recorded out of order (1000, 3000, 2000), so an answer in order of insertion
  // would not pass as one sorted by time.
  db->record(entry(TxKind::Claim, 1000, TxOutcome::Confirmed, 30, 5000, "a"));
  db->record(entry(TxKind::VelkTransfer, 3000, TxOutcome::Confirmed, 10, 5000, "b"));
  db->record(entry(TxKind::Claim, 2000, TxOutcome::Stale, 20, 0, "c"));
  // This row and the next have the latest times, so they would head the page if the wallet or the
  // cluster were not filtered.
  TxEntry other_wallet = entry(TxKind::Claim, 4000, TxOutcome::Confirmed, 1, 1, "d");
  other_wallet.wallet = "Other";
  db->record(other_wallet);
  TxEntry other_cluster = entry(TxKind::Claim, 5000, TxOutcome::Confirmed, 1, 1, "e");
  other_cluster.cluster = "OtherGenesis";
  db->record(other_cluster);

  // Joins the signatures of a page into one string, so content and order are checked together.
  auto sigs = [&](HistoryQuery q, std::int64_t offset = 0, int limit = 10) {
    std::string out;
    for (const auto& r : db->page(q, offset, limit)) out += r.signature;
    return out;
  };
  HistoryQuery q = query();
  EXPECT_EQ(db->count(q), 3);
  EXPECT_EQ(sigs(q), "bca");
  // The full order is b, c, a; skipping one row and taking one leaves c.
  EXPECT_EQ(sigs(q, 1, 1), "c");
  q.descending = false;
  EXPECT_EQ(sigs(q), "acb");
  q.sort = HistoryColumn::Amount;
  // Still ascending from the change above: the amounts 10, 20, 30 belong to b, c, a.
  EXPECT_EQ(sigs(q), "bca");
  q.sort = HistoryColumn::Outcome;
  EXPECT_EQ(sigs(q), "bac");  // confirmed (newest first within), then stale
  // Starts again from the default, since the sort column and direction were changed above.
  q = query();
  q.kind = TxKind::Claim;
  EXPECT_EQ(db->count(q), 2);
  EXPECT_EQ(sigs(q), "ca");
  q.kind = TxKind::ReferrerLock;
  EXPECT_EQ(db->count(q), 0);
  EXPECT_EQ(db->last_cluster(kWallet), "OtherGenesis");  // its newest row
  EXPECT_EQ(db->last_cluster("Other"), kCluster);
  // A wallet without rows gives an empty string, not an error.
  EXPECT_EQ(db->last_cluster("Nobody"), "");
}

TEST_F(HistoryTest, FeePendingRowsAreThoseWithASignatureAndNoFeeUntilTheirTriesRunOut) {
  auto db = open();
  // Of the three rows only this one is pending: the second has its fee, and the third has no
  // signature to look a fee up by.
  const auto unknown = db->record(entry(TxKind::Claim, 1, TxOutcome::Confirmed, 1, std::nullopt, "x"));
  db->record(entry(TxKind::Claim, 2, TxOutcome::Confirmed, 1, 5000, "y"));
  db->record(entry(TxKind::Claim, 3, TxOutcome::Stale, 1, std::nullopt, ""));
  // The third argument is the number of tries allowed, the fourth the most rows to return.
  auto pending = db->fee_pending(kWallet, kCluster, 2, 10);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, unknown);
  db->fee_missed(unknown);
  EXPECT_EQ(db->fee_pending(kWallet, kCluster, 2, 10).size(), 1u);
  // The second miss uses up the two tries, so the row drops out.
  db->fee_missed(unknown);
  EXPECT_TRUE(db->fee_pending(kWallet, kCluster, 2, 10).empty());
  // The misses are stored with the row but the limit comes from the caller: with 3 tries allowed,
  // the same row is pending again.
  EXPECT_EQ(db->fee_pending(kWallet, kCluster, 3, 10).size(), 1u);
  db->set_fee(unknown, 7000);
  // A known fee ends the matter whatever the limit.
  EXPECT_TRUE(db->fee_pending(kWallet, kCluster, 3, 10).empty());
  EXPECT_EQ(db->find(unknown)->fee, 7000u);
}

// A pass walks the pending rows in id order, a batch at a time, from the row
// after the last one it took.
TEST_F(HistoryTest, FeePendingGoesOnAfterTheLastRowTaken) {
  auto db = open();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 5; ++i)
    ids.push_back(db->record(entry(TxKind::Claim, i, TxOutcome::Confirmed, 1, std::nullopt, "s")));
  // The gap in the middle shows that a batch is filled with pending rows and not with a range of
  // ids.
  db->set_fee(ids[2], 5000);
  std::vector<std::int64_t> walked;
  // Ids are above 0, so starting after 0 takes in the first row. The batches are rows 1 and 2,
  // then 4 and 5, then an empty one that ends the loop.
  for (std::int64_t after = 0;;) {
    const auto batch = db->fee_pending(kWallet, kCluster, 2, 2, after);
    if (batch.empty()) break;
    for (const auto& r : batch) walked.push_back(r.id);
    // The cursor moves on by id, so the walk ends even though its rows stay pending: no fee and no
    // miss is recorded here.
    after = batch.back().id;
  }
  EXPECT_EQ(walked, (std::vector<std::int64_t>{ids[0], ids[1], ids[3], ids[4]}));
}

// The stored names never change (rows keep them) and read back to their
// values; an unknown name is none, a value outside the lists reads as the default.
TEST(TxNames, StoredNamesAndLabelsReadBack) {
  struct KindCase {
    TxKind kind;
    const char *name, *label;
  };
  const std::vector<KindCase> kinds = {{TxKind::TokenAccount, "token_account", "Token account"},
                                       {TxKind::Registration, "registration", "Registration"},
                                       {TxKind::Claim, "claim", "Claim"},
                                       {TxKind::SolTransfer, "sol_transfer", "SOL transfer"},
                                       {TxKind::VelkTransfer, "velk_transfer", "VELK transfer"},
                                       {TxKind::ReferrerLock, "referrer_lock", "Referrer lock"}};
  for (const auto& c : kinds) {
    EXPECT_EQ(kind_name(c.kind), c.name);
    EXPECT_EQ(kind_label(c.kind), c.label);
    EXPECT_EQ(kind_from_name(c.name), c.kind);
  }
  struct OutcomeCase {
    TxOutcome outcome;
    const char *name, *label;
  };
  const std::vector<OutcomeCase> outcomes = {{TxOutcome::Sent, "sent", "Sent"},
                                             {TxOutcome::Confirmed, "confirmed", "Confirmed"},
                                             {TxOutcome::Failed, "failed", "Failed"},
                                             {TxOutcome::Stale, "stale", "Stale"},
                                             {TxOutcome::NotConfirmed, "not_confirmed", "Not confirmed"}};
  for (const auto& c : outcomes) {
    EXPECT_EQ(outcome_name(c.outcome), c.name);
    EXPECT_EQ(outcome_label(c.outcome), c.label);
    EXPECT_EQ(outcome_from_name(c.name), c.outcome);
  }
  // "Claim" is the label, while the stored name is "claim"; the lookup minds the case.
  EXPECT_EQ(kind_from_name("Claim"), std::nullopt);
  EXPECT_EQ(outcome_from_name(""), std::nullopt);
  // 7 lies outside both lists. Reading it gives the default, claim or Sent, rather than an error.
  EXPECT_EQ(kind_name(static_cast<TxKind>(7)), "claim");
  EXPECT_EQ(outcome_label(static_cast<TxOutcome>(7)), "Sent");
}

TEST_F(HistoryTest, TotalsSplitAtLocalMidnightAndSurviveARestart) {
  // A POSIX rule: one hour ahead of UTC, with summer time from the last Sunday in March to the
  // last Sunday in October, when it ends at 03:00.
  LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The night summer time ends: the day is 25 hours long.
  const std::time_t now = local_time(2026, 10, 25, 23, 30);
  const std::time_t midnight = local_time(2026, 10, 25, 0, 0);
  EXPECT_EQ(local_midnight(now), midnight);
  // The clock shows 23.5 hours since midnight, but the hour from 2 to 3 ran twice, so 24.5 hours
  // have passed. Taking 24 hours off the next midnight would miss the start of this day.
  EXPECT_EQ(now - midnight, 24 * 3600 + 1800);
  const std::int64_t ms_midnight = static_cast<std::int64_t>(midnight) * 1000;
  {
    auto db = open();
    // The rows stand around the limits: a minute before midnight is yesterday but within the week,
    // midnight itself is already today, and eight days back counts only for all time.
    db->record(entry(TxKind::Claim, ms_midnight - 60'000, TxOutcome::Confirmed, 1'000'000, 5'000, "before"));
    db->record(entry(TxKind::Claim, ms_midnight, TxOutcome::Confirmed, 2'000'000, 5'000, "at"));
    db->record(entry(TxKind::Claim, ms_midnight + 60'000, TxOutcome::Stale, 2'000'000, std::nullopt, "stale"));
    db->record(entry(TxKind::Claim, ms_midnight + 120'000, TxOutcome::NotConfirmed, 2'000'000, std::nullopt, "nc"));
    db->record(entry(TxKind::Claim, ms_midnight + 180'000, TxOutcome::Failed, 2'000'000, 5'000, "f"));
    db->record(entry(TxKind::SolTransfer, ms_midnight + 240'000, TxOutcome::Confirmed, std::nullopt, 5'000, "t"));
    db->record(entry(TxKind::Claim, ms_midnight - 8 * 86'400'000LL, TxOutcome::Confirmed, 4'000'000, 10'000, "old"));
  }
  // Only confirmed claims add to the mined amount, so today has 2,000,000 from "at" alone. Failed
  // counts the NotConfirmed and the Failed claim. Fees are summed over all kinds and outcomes:
  // 5,000 each from "at", the failed claim and the transfer make 15,000. The week adds "before"
  // (3,000,000 and 20,000), all time adds "old" (7,000,000 and 30,000).
  auto check = [&](const EarningsReport& r) {
    EXPECT_EQ(r.today.velk_mined, 2'000'000u);
    EXPECT_EQ(r.today.accepted, 1u);
    EXPECT_EQ(r.today.stale, 1u);
    EXPECT_EQ(r.today.failed, 2u);
    EXPECT_EQ(r.today.fee_lamports, 15'000u);
    EXPECT_EQ(r.week.velk_mined, 3'000'000u);
    EXPECT_EQ(r.week.accepted, 2u);
    EXPECT_EQ(r.week.fee_lamports, 20'000u);
    EXPECT_EQ(r.all_time.velk_mined, 7'000'000u);
    EXPECT_EQ(r.all_time.fee_lamports, 30'000u);
    // In whole coins: 2 VELK for 0.000015 SOL in fees.
    EXPECT_DOUBLE_EQ(*velk_per_sol(r.today), 2.0 / 0.000015);
  };
  std::shared_ptr<HistoryDb> db = open();  // a fresh start of the program reads the same figures
  const EarningsReport r = earnings_report(*db, kWallet, kCluster, now);
  check(r);
  // Hourly buckets end with the current hour; the claim a minute before midnight
  // sits one bucket before the one at midnight.
  ASSERT_EQ(r.hourly.size(), static_cast<std::size_t>(EARNINGS_CHART_HOURS));
  // The index is the number of whole hours since the chart's start; an hour has 3,600,000 ms.
  const auto bucket = [&](std::int64_t ms) { return static_cast<std::size_t>((ms - r.chart_from_ms) / 3'600'000); };
  EXPECT_EQ(r.hourly[bucket(ms_midnight)], 2'000'000u);
  EXPECT_EQ(r.hourly[bucket(ms_midnight - 60'000)], 1'000'000u);
  std::uint64_t sum = 0;
  for (auto v : r.hourly) sum += v;
  // Only the two confirmed claims in the chart's range add up here. The stale and failed ones and
  // the old claim stay out.
  EXPECT_EQ(sum, 3'000'000u);
  // Without fees there is nothing to divide by, so the answer is no value rather than infinity.
  EXPECT_FALSE(velk_per_sol(EarningsTotals{}).has_value());
}

TEST(ExplorerUrls, EveryExplorerOnEveryKindOfCluster) {
  const std::string sig = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  // Holds the characters that would break a query string, so the custom links show the escaping:
  // ":" becomes %3A, "/" %2F, "?" %3F and "=" %3D.
  const std::string node = "http://127.0.0.1:8899/rpc?x=1";
  struct Case {
    Explorer explorer;
    const char* genesis;
    std::string url;
  };
  // The genesis hash picks the cluster. The first hash needs no parameter, the next two are named
  // as devnet and testnet, and any other hash, or an empty one, is a custom cluster whose link
  // carries the node's URL.
  const Case cases[] = {
      {Explorer::SolanaExplorer, "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d", "https://explorer.solana.com/tx/" + sig},
      {Explorer::SolanaExplorer, "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG",
       "https://explorer.solana.com/tx/" + sig + "?cluster=devnet"},
      {Explorer::SolanaExplorer, "4uhcVJyU9pJkvQyS88uRDiswHXSCkY3zQawwpjk2NsNY",
       "https://explorer.solana.com/tx/" + sig + "?cluster=testnet"},
      {Explorer::SolanaExplorer, kCluster,
       "https://explorer.solana.com/tx/" + sig + "?cluster=custom&customUrl=http%3A%2F%2F127.0.0.1%3A8899%2Frpc%3Fx%3D1"},
      {Explorer::Solscan, "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d", "https://solscan.io/tx/" + sig},
      {Explorer::Solscan, "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG", "https://solscan.io/tx/" + sig + "?cluster=devnet"},
      {Explorer::Solscan, "4uhcVJyU9pJkvQyS88uRDiswHXSCkY3zQawwpjk2NsNY",
       "https://solscan.io/tx/" + sig + "?cluster=testnet"},
      {Explorer::Solscan, "",
       "https://solscan.io/tx/" + sig + "?cluster=custom&customUrl=http%3A%2F%2F127.0.0.1%3A8899%2Frpc%3Fx%3D1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(explorer_tx_url(c.explorer, sig, c.genesis, node), c.url);
  }
  // Of a node list, the explorer is given the first node.
  EXPECT_EQ(explorer_tx_url(Explorer::Solscan, sig, "", node + ",http://127.0.0.1:8900"),
            "https://solscan.io/tx/" + sig + "?cluster=custom&customUrl=http%3A%2F%2F127.0.0.1%3A8899%2Frpc%3Fx%3D1");
  // Text that is no signature cannot leave the path.
  EXPECT_EQ(explorer_tx_url(Explorer::Solscan, "a/../b?c", "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d", node),
            "https://solscan.io/tx/a%2F..%2Fb%3Fc");
  // The name has to lead back to the same explorer.
  EXPECT_EQ(explorer_from_name(explorer_name(Explorer::Solscan)), Explorer::Solscan);
  EXPECT_EQ(explorer_from_name(explorer_name(Explorer::SolanaExplorer)), Explorer::SolanaExplorer);
  EXPECT_FALSE(explorer_from_name("etherscan").has_value());
}

TEST(HistoryCsv, FieldsWithCommasQuotesAndLineBreaksAreQuoted) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A field is quoted only when it needs to be, and each quote inside is doubled. A single quote
  // character thus becomes four: two around the field and two for the character.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line1\nline2", "\"line1\nline2\""},
      {"cr\r", "\"cr\r\""},
      {"\"", "\"\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;

  // The CSV writes local time, so the zone is fixed to make the expected text hold on any machine.
  LocalZone zone("UTC0");
  TxEntry e = entry(TxKind::Claim, 1'767'000'000'000, TxOutcome::Failed, 1'500'000, 5'000, "S1g");
  // One field with quotes, a comma and a line break at once; it ends up in the Outcome column
  // behind "Failed: ".
  e.error = "Program failed: \"bad\", see logs\nline 2";
  TxEntry t = entry(TxKind::SolTransfer, 1'767'000'060'000, TxOutcome::Confirmed, std::nullopt, std::nullopt, "S2");
  t.lamports = 100'000'000;
  t.recipient = "Rcpt";
  // Rows end in "\r\n", while the break inside the quoted field stays "\n". VELK has six decimals
  // and SOL nine. An unknown fee or a missing recipient is an empty field, which is why the
  // claim's row ends in a comma.
  EXPECT_EQ(history_csv({e, t}),
            "Time,Kind,Amount,Fee,Outcome,Signature,Recipient\r\n"
            "2025-12-29 09:20:00,Claim,1.500000 VELK,0.000005000 SOL,"
            "\"Failed: Program failed: \"\"bad\"\", see logs\nline 2\",S1g,\r\n"
            "2025-12-29 09:21:00,SOL transfer,0.100000000 SOL,,Confirmed,S2,Rcpt\r\n");
}

TEST(SignatureSpans, EverySignatureOfALineAndNothingElse) {
  const std::string sig = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  const std::string address = "Wa11et1111111111111111111111111111111111111";
  struct Case {
    std::string line;
    std::vector<TextSpan> spans;
  };
  // A span is a start and a length, counted in bytes. An emoji takes several bytes, so each start
  // is the size() of the text before it. In the line with two signatures, " and " puts the second
  // one 5 bytes after the end of the first. The row with "0" swaps one character and keeps the
  // length, so only the alphabet can rule it out.
  const std::vector<Case> cases = {
      {"✅ claim_reward submitted: " + sig, {{std::string("✅ claim_reward submitted: ").size(), sig.size()}}},
      {"🟢 Confirmed: " + sig, {{std::string("🟢 Confirmed: ").size(), sig.size()}}},
      {"✅ Registered user (tx " + sig + ")", {{std::string("✅ Registered user (tx ").size(), sig.size()}}},
      {sig + " and " + sig, {{0, sig.size()}, {sig.size() + 5, sig.size()}}},
      {"🔒 Referrer locked on-chain: " + address, {}},           // an address is no signature
      {"x" + sig, {}},                                           // part of a longer word
      {sig.substr(0, 40) + "0" + sig.substr(41), {}},            // '0' is no base58 letter
      {"[12:00:01] ⚙️ Compute budget → limit 200,000 CUs", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(signature_spans(c.line), c.spans) << c.line;
}
