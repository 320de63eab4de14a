// Soak runs of the transaction history against a local cluster, with the
// program itself (velk-miner --headless) as the miner:
//   history_soak kills N      N runs each ended by SIGKILL at a random moment;
//                             after each, the journal must open as it is and
//                             keep every row it had shown as confirmed
//   history_soak run SECONDS  one run of SECONDS, then every transaction the
//                             cluster recorded as landed for the wallet is held
//                             against the journal: signature, outcome and fee
//                             to the lamport, and the fees against the SOL the
//                             wallet lost (rent aside)
// Exit status 0 when every check held. Not a test of the suite: minutes long.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/anchor/velk_program.h"
#include "core/history/history_db.h"
#include "core/solana/keypair.h"
#include "core/solana/programs.h"
#include "core/wallet/wallet_files.h"
#include "test_cluster.h"

namespace fs = std::filesystem;
using namespace velk;
using velk::testing::ChildProcess;
using velk::testing::TestCluster;

namespace {

// One throwaway setting for a soak: a fresh wallet in its own temporary data folder, a miner
// started on that folder, and readers for both sides of the comparison. ids and rows read the
// journal the miner writes; landed, lamports and block_count ask the cluster. The folder lives as
// long as the object, so successive miners of one soak continue the same journal.
struct Soak {
  TestCluster& cluster = TestCluster::instance();
  std::string data;
  Keypair wallet = Keypair::generate();
  std::string db_path;

  Soak() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/velk-soak-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    data = tmpl;
    // Set before the wallet is saved and the journal path is asked for, and passed to the miner as
    // its APPDATA too, so that this process and the miner work on the same folder.
    setenv("APPDATA", data.c_str(), 1);
    save_imported_wallet(wallet.pubkey().to_base58(), ByteView(wallet.secret().data(), wallet.secret().size()), "soak");
    cluster.call("velkTest_airdrop", {wallet.pubkey().to_base58(), 500'000'000'000ULL});
    cluster.call("velkTest_setDifficulty", {18});
    db_path = HistoryDb::default_path();
  }
  ~Soak() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(data, ec);
  }

  // The caller owns the process. "soak" is the label the constructor saved the wallet under, so
  // the two must change together.
  std::unique_ptr<ChildProcess> start_miner() const {
    const char* path = std::getenv("PATH");
    return std::make_unique<ChildProcess>(
        std::string(VELK_BINARY_DIR) + "/velk-miner",
        std::vector<std::string>{"--headless", "--wallet", "soak", "--threads", "2"},
        std::map<std::string, std::string>{{"APPDATA", data},
                                           {"HOME", data},
                                           {"PATH", path ? path : "/usr/bin:/bin"},
                                           {"VELK_RPC_URL", cluster.url()},
                                           {"VELK_MINT", cluster.info().at("mint").get<std::string>()}});
  }

  // Row ids by outcome, read through a connection of its own as any reader sees them.
  std::set<std::int64_t> ids(const char* outcome) const {
    std::set<std::int64_t> out;
    // The miner may be killed before it has made a journal; that counts as no rows, not as an
    // error.
    if (!fs::exists(db_path)) return out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // The miner may be writing at this moment, so a locked database is retried for up to 2
      // seconds.
      sqlite3_busy_timeout(db, 2000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT id FROM tx WHERE outcome = ?1", -1, &st, nullptr) == SQLITE_OK) {
        // SQLITE_STATIC means SQLite keeps the pointer without copying, so the text must outlive
        // the statement.
        sqlite3_bind_text(st, 1, outcome, -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) out.insert(sqlite3_column_int64(st, 0));
      }
      // Finalized before the close, because sqlite3_close refuses a connection that still has
      // statements. A null statement, after a failed prepare, is a no-op.
      sqlite3_finalize(st);
    }
    // Also reached when the open failed, since SQLite usually hands back a handle even then.
    sqlite3_close(db);
    return out;
  }

  // Opens the journal through the program's own class, so whatever that class reports on opening
  // ends up in lines. A journal it cannot open surfaces as an exception, which kills counts as
  // damage.
  std::vector<TxEntry> rows(std::vector<std::string>* lines = nullptr) const {
    auto db = HistoryDb::open(db_path, [lines](const std::string& m, std::string_view) {
      if (lines) lines->push_back(m);
    });
    // The genesis hash is fetched from the cluster only when the journal names no cluster of its
    // own yet.
    const auto all = db->page(HistoryQuery{wallet.pubkey().to_base58(), db->cluster().empty() ? genesis() : db->cluster(),
                                           std::nullopt, HistoryColumn::Time, false},
                              0, -1);
    return all;
  }
  std::string genesis() const { return cluster.call("getGenesisHash").get<std::string>(); }
  // Every transaction of the wallet that landed, by signature: {fee, ok}.
  std::map<std::string, nlohmann::json> landed() const {
    // Keyed by signature, so a signature listed twice takes one entry and its fee is summed once.
    std::map<std::string, nlohmann::json> out;
    for (const auto& e : cluster.call("velkTest_landed", {wallet.pubkey().to_base58()}))
      out[e.at("signature").get<std::string>()] = e;
    return out;
  }
  std::uint64_t lamports(const Pubkey& k) const {
    return cluster.call("getBalance", {k.to_base58()}).at("value").get<std::uint64_t>();
  }
  std::uint64_t block_count() const {
    // The cluster gives the count as a string, hence the conversion; text that is not a number
    // throws.
    return std::stoull(cluster.call("velkTest_getState").at("blockCount").get<std::string>());
  }
};

// One Soak serves all rounds, so the journal grows from kill to kill and later rounds test it with
// more rows.
int kills(int n) {
  Soak s;
  // A fixed seed repeats the same series of pauses on each run; where the miner stands when the
  // signal arrives still varies.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pause_ms(300, 4000);
  int damaged = 0, lost = 0, integrity_failures = 0, sent_at_kill = 0;
  std::size_t confirmed_seen = 0;
  for (int i = 0; i < n; ++i) {
    auto miner = s.start_miner();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(rng)));
    // Read before the signal: these rows were visible to another reader, so they must survive. A
    // row confirmed between this read and the kill is not demanded, though it may turn up in
    // after.
    const auto before = s.ids("confirmed");
    miner->signal(SIGKILL);
    // The process must be gone before the journal is opened, or the checks would read a file still
    // being written.
    miner->wait_exit(std::chrono::seconds(30));

    std::vector<std::string> lines;
    std::vector<TxEntry> rows;
    try {
      rows = s.rows(&lines);
    } catch (const std::exception& e) {
      std::printf("kill %d: the journal does not open: %s\n", i + 1, e.what());
      ++damaged;
      // With no rows to compare, the other checks of this round are skipped and the next kill goes
      // ahead.
      continue;
    }
    for (const auto& l : lines)
      if (l.find("is damaged") != std::string::npos) {
        ++damaged;
        std::printf("kill %d: %s\n", i + 1, l.c_str());
      }
    std::set<std::int64_t> after;
    for (const auto& r : rows) {
      if (r.outcome == TxOutcome::Confirmed) after.insert(r.id);
      // Counted afresh in each round: a row still marked as sent in three successive checks adds
      // 3.
      if (r.outcome == TxOutcome::Sent) ++sent_at_kill;
    }
    // Only disappearance counts. With before {1, 2, 3} and after {1, 3, 4}, row 2 is lost and row
    // 4 is simply new.
    for (const auto id : before)
      if (!after.count(id)) {
        ++lost;
        std::printf("kill %d: confirmed row %lld lost\n", i + 1, static_cast<long long>(id));
      }
    {
      SqliteDb raw(s.db_path);
      Statement check(raw, "PRAGMA integrity_check");
      // A sound database answers with the single row "ok"; no row at all counts as a failure too.
      if (!check.step() || check.text(0) != "ok") ++integrity_failures;
    }
    confirmed_seen = std::max(confirmed_seen, after.size());
    std::printf("kill %d after %zu confirmed rows, %zu rows in all\n", i + 1, after.size(), rows.size());
    std::fflush(stdout);
  }
  std::printf("\n%d kills: journal damaged %d times, integrity check failed %d times, confirmed rows lost %d; "
              "%zu confirmed rows at the end; rows left as sent by a kill (seen over all checks): %d\n",
              n, damaged, integrity_failures, lost, confirmed_seen, sent_at_kill);
  // Rows left as sent are reported but do not affect the verdict, since a kill can fall between
  // sending and confirming.
  return damaged == 0 && lost == 0 && integrity_failures == 0 ? 0 : 1;
}

// The last lines a miner wrote, for the record.
void tail_of(const char* what, const ChildProcess& miner) {
  for (const auto& lines : {miner.out_lines(), miner.err_lines()}) {
    const std::size_t from = lines.size() > 4 ? lines.size() - 4 : 0;
    for (std::size_t i = from; i < lines.size(); ++i) std::printf("%s: %s\n", what, lines[i].c_str());
  }
}

// Rows with a signature the chain recorded as landed but no fee yet.
std::size_t unread_fees(const std::vector<TxEntry>& rows, const std::map<std::string, nlohmann::json>& landed) {
  std::size_t n = 0;
  for (const TxEntry& r : rows)
    if (!r.fee && landed.count(r.signature)) ++n;
  return n;
}

int run(int seconds) {
  Soak s;
  // Both baselines are taken after the constructor's airdrop and before the miner starts, so the
  // differences later cover the mining alone.
  const std::uint64_t lamports0 = s.lamports(s.wallet.pubkey());
  const std::uint64_t blocks0 = s.block_count();
  std::size_t unread_at_stop = 0, landed_at_stop = 0, unread_after_restart = 0;
  {
    auto miner = s.start_miner();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    miner->signal(SIGINT);
    miner->wait_exit(std::chrono::seconds(60));
    tail_of("the run", *miner);
    // This snapshot is reused while the restarted miner is polled, so both unread counts refer to
    // the same transactions.
    const auto landed = s.landed();
    landed_at_stop = landed.size();
    unread_at_stop = unread_fees(s.rows(), landed);
    // The fees of the last moments are read by the next start's fee task;
    // out of reach, the difficulty keeps it from adding claims meanwhile.
    s.cluster.call("velkTest_setDifficulty", {64});
    auto again = s.start_miner();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Sleeps first, so the restarted miner has at least a second. The loop ends when no fee is
    // unread or after 60 seconds; a fee still missing then shows up below as unknown.
    do {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      unread_after_restart = unread_fees(s.rows(), landed);
    } while (unread_after_restart != 0 && std::chrono::steady_clock::now() < limit);
    again->signal(SIGKILL);  // a kill while it hashes: the same journal goes on
    again->wait_exit(std::chrono::seconds(30));
    tail_of("the restart", *again);
    s.cluster.call("velkTest_setDifficulty", {18});
  }
  // Read only after both miners were stopped, so that blocks, balance, journal and cluster record
  // describe the same state.
  const std::uint64_t blocks1 = s.block_count();
  const std::uint64_t lamports1 = s.lamports(s.wallet.pubkey());
  const auto rows = s.rows();
  // The cluster's record of every transaction the wallet paid for.
  const auto landed = s.landed();

  std::map<std::string, const TxEntry*> by_signature;
  std::size_t claim_rows = 0;
  for (const TxEntry& r : rows) {
    if (r.kind == TxKind::Claim) ++claim_rows;
    // The map points into rows, which must stay unchanged while it is used. Rows without a
    // signature cannot be matched and are left out.
    if (!r.signature.empty()) by_signature[r.signature] = &r;
  }
  std::size_t landed_ok = 0, landed_failed = 0, missing = 0, fee_match = 0, fee_mismatch = 0, fee_unknown = 0,
              outcome_mismatch = 0, landed_claims = 0;
  std::uint64_t fees = 0;
  for (const auto& [signature, record] : landed) {
    const std::uint64_t chain_fee = record.at("fee").get<std::uint64_t>();
    const bool ok = record.at("ok").get<bool>();
    // Added before the lookup, so a transaction missing from the journal still counts towards what
    // the wallet paid.
    fees += chain_fee;
    const auto row = by_signature.find(signature);
    if (row == by_signature.end()) {
      ++missing;
      std::printf("landed but not in the journal: %s\n", signature.c_str());
      continue;
    }
    const TxEntry& r = *row->second;
    // The kind is known only from the journal row, so a missing transaction is not counted among
    // the claims.
    if (r.kind == TxKind::Claim) {
      ++landed_claims;
      (ok ? landed_ok : landed_failed) += 1;
    }
    if (!r.fee) ++fee_unknown;
    else if (*r.fee == chain_fee) ++fee_match;
    else ++fee_mismatch;
    // Wrong in either direction: a confirmed row for a failed transaction, or any other outcome
    // for one that succeeded.
    if ((r.outcome == TxOutcome::Confirmed) != ok) ++outcome_mismatch;
  }
  std::uint64_t journal_fees = 0;
  // Sums every row, landed or not, so a fee booked on a row that never landed makes this total
  // differ from the chain's.
  for (const TxEntry& r : rows) journal_fees += r.fee.value_or(0);
  // What else the wallet paid: the rent of the accounts made for it.
  const Pubkey mint = Pubkey::from_base58(s.cluster.info().at("mint").get<std::string>());
  const Pubkey program = Pubkey::from_base58(s.cluster.info().at("programId").get<std::string>());
  // The wallet is newly generated, so the whole balance of its token account and its miner account
  // counts as rent paid during the run.
  const std::uint64_t rent = s.lamports(get_associated_token_address(s.wallet.pubkey(), mint)) +
                             s.lamports(get_miner_data_pda(program, s.wallet.pubkey()));
  std::printf("run of %d s: %zu journal rows, %zu claim rows; the cluster recorded %zu transactions of the wallet "
              "landed (%zu at the stop), %zu of them claims: %zu succeeded, %zu failed; the block count went up by "
              "%llu\n",
              seconds, rows.size(), claim_rows, landed.size(), landed_at_stop, landed_claims, landed_ok,
              landed_failed, static_cast<unsigned long long>(blocks1 - blocks0));
  std::printf("landed transactions missing from the journal: %zu; fees equal to the chain's: %zu, different: %zu, "
              "unknown: %zu; outcomes at odds with the chain: %zu\n",
              missing, fee_match, fee_mismatch, fee_unknown, outcome_mismatch);
  std::printf("fees not read yet when the run stopped: %zu of %zu landed; after the restart: %zu\n", unread_at_stop,
              landed_at_stop, unread_after_restart);
  std::printf("wallet paid %llu lamports; the chain's fees plus rent come to %llu; the journal's fees plus rent "
              "to %llu\n",
              static_cast<unsigned long long>(lamports0 - lamports1), static_cast<unsigned long long>(fees + rent),
              static_cast<unsigned long long>(journal_fees + rent));
  // The money must balance to the lamport: with fees of 15,000 and rent of 3,500,000, the wallet
  // must be down by exactly 3,515,000. Successful claims must equal the rise in the block count,
  // which holds only while no one else mines on this cluster.
  const bool held = missing == 0 && landed_ok == blocks1 - blocks0 && fee_mismatch == 0 && fee_unknown == 0 &&
                    outcome_mismatch == 0 && lamports0 - lamports1 == fees + rent && journal_fees == fees;
  std::printf("%s\n", held ? "every check held" : "A CHECK FAILED");
  return held ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: history_soak kills N | run SECONDS\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int n = std::atoi(argv[2]);
  // An exception from kills or run unwinds their Soak first, so the temporary folder is removed
  // before the message is printed.
  try {
    if (mode == "kills") return kills(n);
    if (mode == "run") return run(n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "history_soak: %s\n", e.what());
    return 1;
  }
  // An unknown mode exits with 2, like a wrong argument count, which keeps misuse apart from a
  // failed check.
  std::fprintf(stderr, "usage: history_soak kills N | run SECONDS\n");
  return 2;
}
