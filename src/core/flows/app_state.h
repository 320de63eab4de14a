#pragma once
// The state the GUI thread and the worker thread share, one struct per
// subsystem. Beside each field: who writes it. Plain (non-atomic, unlocked)
// fields are confined to the thread named; everything else is atomic or
// behind the mutex of its struct.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/anchor/borsh.h"
#include "core/anchor/program.h"
#include "core/anchor/velk_program.h"
#include "core/chain/chain_context.h"
#include "core/history/history_db.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/keypair.h"
#include "core/solana/pubkey.h"
#include "core/util/bytes.h"
#include "core/worker/worker_loop.h"

namespace velk {

// A complete chain connection: the RPC client, the signer and its address.
// Immutable and shared-owned: every task keeps the snapshot it started with,
// so clearing the connection never frees a client a task still uses.
struct ChainSession {
  std::shared_ptr<RpcClient> client;
  std::shared_ptr<const Keypair> wallet;
  Pubkey pubkey;

  // The context the chain operations take; valid while this session lives.
  ChainContext ctx(LogSink log, TxNote* note = nullptr) const {
    return ChainContext{*client, *wallet, std::move(log), note};
  }
};

// The chain connection's fields: written by the connection routine (worker
// thread), cleared by the disconnect (GUI thread, after the worker ended).
class ChainFields {
 public:
  std::shared_ptr<RpcClient> client() const {
    std::lock_guard l(m_);
    return client_;
  }
  std::shared_ptr<const Keypair> wallet() const {
    std::lock_guard l(m_);
    return wallet_;
  }
  std::optional<Pubkey> pubkey() const {
    std::lock_guard l(m_);
    return pubkey_;
  }
  bool has_provider() const {
    std::lock_guard l(m_);
    return provider_;
  }
  // PROGRAM_ID and program: set by every program load, never cleared.
  std::shared_ptr<AnchorProgram> program() const {
    std::lock_guard l(m_);
    return program_;
  }
  std::optional<Pubkey> program_id() const {
    std::lock_guard l(m_);
    return program_id_;
  }

  void set_wallet(std::shared_ptr<const Keypair> w, const Pubkey& address) {
    std::lock_guard l(m_);
    wallet_ = std::move(w);
    pubkey_ = address;
  }
  void set_client(std::shared_ptr<RpcClient> c) {
    std::lock_guard l(m_);
    client_ = std::move(c);
  }
  void set_provider(bool p) {
    std::lock_guard l(m_);
    provider_ = p;
  }
  void set_program_id(const Pubkey& id) {
    std::lock_guard l(m_);
    program_id_ = id;
  }
  void set_program(const LoadedProgram& p) {
    std::lock_guard l(m_);
    program_id_ = p.program_id;
    program_ = p.program;
  }
  // Clears the client only while it is `c` (a routine dropping its own client
  // never clears a newer one).
  void take_client_if(const std::shared_ptr<RpcClient>& c) {
    std::lock_guard l(m_);
    if (client_ == c) client_.reset();
  }
  // The disconnect: client, wallet, pubkey and provider; the program stays.
  void clear_connection() {
    std::lock_guard l(m_);
    client_.reset();
    wallet_.reset();
    pubkey_.reset();
    provider_ = false;
  }
  // Client, signer, address and provider together, or null when one is missing.
  std::shared_ptr<const ChainSession> session() const {
    std::lock_guard l(m_);
    if (!client_ || !wallet_ || !pubkey_ || !provider_) return nullptr;
    return std::make_shared<const ChainSession>(ChainSession{client_, wallet_, *pubkey_});
  }

 private:
  mutable std::mutex m_;
  std::shared_ptr<RpcClient> client_;
  std::shared_ptr<const Keypair> wallet_;
  std::optional<Pubkey> pubkey_;
  bool provider_ = false;
  std::shared_ptr<AnchorProgram> program_;
  std::optional<Pubkey> program_id_;
};

// onchain_referrer and ref_locked, always read and written together.
struct ReferrerState {
  std::optional<Pubkey> onchain_referrer;
  bool ref_locked = false;
};
class ReferrerFields {
 public:
  ReferrerState get() const {
    std::lock_guard l(m_);
    return s_;
  }
  void set(ReferrerState s) {
    std::lock_guard l(m_);
    s_ = std::move(s);
  }
  void set_locked(bool locked) {
    std::lock_guard l(m_);
    s_.ref_locked = locked;
  }
  void clear() { set({}); }

 private:
  mutable std::mutex m_;
  ReferrerState s_;
};

// The mining state read from the State account. Written by the refresh loop,
// read by the search: both on the worker thread, so these are confined there
// (state_version tells the search a new reading exists).
struct MiningState {
  std::optional<Bytes> cur_challenge;
  u128 cur_diff = 0;
  std::uint64_t cur_block = 0;
  u128 cur_reward = 0;  // VELK base units: reward_fp / 10^12
  std::uint64_t cur_era = 0;
};

struct ShareCounters {
  std::atomic<std::uint64_t> attempts{0};   // the search (and its hashing threads)
  std::atomic<std::uint64_t> found{0};      // the search
  std::atomic<std::uint64_t> submitted{0};  // the claim
  std::atomic<std::uint64_t> accepted{0};   // the claim
  std::atomic<std::uint64_t> stale{0};      // the claim
  std::atomic<std::uint64_t> failed{0};     // the claim
  std::atomic<std::uint64_t> fee_lamports{0};  // fees this run's landed claims paid, as read back (add_fee)
  std::atomic<std::uint64_t> unlanded_in_row{0};  // the claim: claims in a row that never landed
  // Each reset starts a new run of counts. A fee read outlives its claim, so
  // it names the run it was started in and adds nothing to a later one.
  std::uint64_t run() const {
    std::lock_guard l(run_mutex_);
    return run_;
  }
  void add_fee(std::uint64_t run, std::uint64_t lamports) {
    std::lock_guard l(run_mutex_);
    if (run == run_) fee_lamports.fetch_add(lamports);
  }
  void reset() {
    std::lock_guard l(run_mutex_);
    ++run_;
    for (auto* c : {&attempts, &found, &submitted, &accepted, &stale, &failed, &fee_lamports, &unlanded_in_row})
      c->store(0);
  }

 private:
  mutable std::mutex run_mutex_;
  std::uint64_t run_ = 0;
};

// Everything the flows share with the window, for the life of the window.
struct AppState {
  // ---- chain connection ----
  std::atomic<bool> wallet_connected{false};  // routine (true), control states and disconnect (GUI)
  ChainFields chain;
  ReferrerFields referrer;  // registration/referrer read and the lock (worker), disconnect (GUI)

  // ---- balances: worker thread only ----
  std::optional<TaskHandle<void>> balance_task;
  bool balance_retry_pending = false;  // one delayed re-read at a time

  // ---- mining ----
  MiningState mining;                          // worker thread only (refresh loop)
  std::atomic<std::uint64_t> state_version{0};  // refresh loop: bumped after each reading
  std::atomic<bool> state_ready{false};         // refresh loop; never cleared
  std::atomic<bool> cur_state_finished{false};  // refresh loop
  std::atomic<bool> force_stop_active{false};   // refresh loop; never cleared
  // The run a refresh loop and a search belong to; 0 when no run is active.
  // Written by the start and stop procedures (GUI), read by the loops.
  std::atomic<std::uint64_t> current_run{0};
  ShareCounters counters;
  std::atomic<bool> in_flight{false};  // the claim (worker), start/stop (GUI)
  std::atomic<double> hashrate{0.0};   // the search; read by the refresh loop
  // Monotonic seconds when this run's hashing began (the search), 0 before;
  // the start procedure clears it, the statistics line counts from it.
  std::atomic<double> hashing_start{0.0};
  // A statistics refresh is queued to the GUI thread: the search and the
  // claim set it when they post one, _refresh_stats_ui clears it.
  std::atomic<bool> stats_refresh_pending{false};
  // Worker thread only (the search), kept from one run to the next.
  std::optional<std::string> _last_diff_mode;  // "bits" or "target"
  double _last_prog_log = 0.0;                 // monotonic seconds
  // The challenge of the last solution handed to a claim.
  std::optional<Bytes> last_submitted_challenge() const {
    std::lock_guard l(claim_mutex);
    return last_submitted_challenge_;
  }
  void set_last_submitted_challenge(std::optional<Bytes> c) {
    std::lock_guard l(claim_mutex);
    last_submitted_challenge_ = std::move(c);
  }
  // A claim that never landed gives its challenge back, unless the mark has
  // moved on meanwhile.
  void release_submitted_challenge(const Bytes& c) {
    std::lock_guard l(claim_mutex);
    if (last_submitted_challenge_ == c) last_submitted_challenge_.reset();
  }
  // Set by an accepted claim: the refresh loop reads the State at once
  // instead of at its next tick.
  std::atomic<bool> state_read_wanted{false};
  // The refresh loop's handle: set by the search's set-up (worker), taken by
  // the stop procedure (GUI).
  void set_refresh_future(std::optional<TaskHandle<void>> h) {
    std::lock_guard l(claim_mutex);
    refresh_future_ = std::move(h);
  }
  std::optional<TaskHandle<void>> take_refresh_future() {
    std::lock_guard l(claim_mutex);
    return std::exchange(refresh_future_, std::nullopt);
  }
  std::optional<TaskHandle<void>> refresh_future() const {
    std::lock_guard l(claim_mutex);
    return refresh_future_;
  }

  // ---- fee settings: apply (GUI), the claim's escalation (worker) ----
  std::atomic<std::uint64_t> user_cu_price_micro{0};  // 0: not set
  std::atomic<std::uint64_t> user_cu_limit{0};        // 0: not set
  // The fee form's mode (FeeMode, 0: Fixed) and the automatic price's cap (GUI; read by the worker).
  std::atomic<int> fee_mode{0};
  std::atomic<std::uint64_t> cu_price_cap{100'000};
  // The last recent-fee samples read for the automatic price (worker thread only).
  struct FeeSamples {
    std::vector<Pubkey> accounts;
    std::vector<std::uint64_t> fees;
    std::optional<std::chrono::steady_clock::time_point> read_at;
  } fee_samples;

  // ---- counts: both threads, under counts_mutex ----
  std::mutex counts_mutex;
  std::optional<std::uint64_t> _miners_registered;
  std::optional<std::uint64_t> _last_referral_count;
  std::optional<Pubkey> counts_wallet;  // the wallet the referral count belongs to
  // When each stored count was made, and when all miners were last listed
  // (failed listings too: they are listed no more often than every few minutes).
  std::optional<std::chrono::steady_clock::time_point> miners_counted_at, referrals_counted_at, miners_listed_at;
  bool miners_all_layout_size = false;  // the last listing of all miners saw only the layout's size

  // ---- mining threads setting (GUI; read at each start) ----
  std::atomic<int> mining_threads{1};

  // ---- the transaction history: set by the window, read by the send paths; null when none ----
  std::shared_ptr<HistoryDb> history() const {
    std::lock_guard l(history_mutex_);
    return history_;
  }
  void set_history(std::shared_ptr<HistoryDb> h) {
    std::lock_guard l(history_mutex_);
    history_ = std::move(h);
  }

 private:
  mutable std::mutex claim_mutex;
  std::optional<Bytes> last_submitted_challenge_;
  std::optional<TaskHandle<void>> refresh_future_;
  mutable std::mutex history_mutex_;
  std::shared_ptr<HistoryDb> history_;
};

}  // namespace velk
