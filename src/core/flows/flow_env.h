#pragma once
// What every flow task takes: the shared state, where it reports, the
// configuration and the worker loop it runs on. Copied into each task, so a
// task keeps the state and the reporter alive for as long as it runs.
#include <chrono>
#include <filesystem>
#include <vector>
#include <memory>
#include <string>
#include <string_view>

#include "core/chain/ata.h"
#include "core/chain/confirm.h"
#include "core/flows/app_state.h"
#include "core/flows/reporter.h"
#include "core/history/tx_note.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/pubkey.h"
#include "core/worker/worker_loop.h"

namespace velk {

struct AppConfig;

struct FlowConfig {
  std::string rpc_url;            // VELK_RPC_URL, or the saved node list: one URL or several, comma-separated
  Pubkey mint;                    // VELK_MINT
  std::filesystem::path idl_path; // idl/velk.json, read on every program load
  RpcOptions rpc;                 // options of the clients the flows make
  // Each subsystem adds the limits and pacings its tests shorten below.
  // ---- connection ----
  std::chrono::milliseconds balance_period{5000};        // the balance loop's pause
  std::chrono::milliseconds balance_retry_delay{1500};   // _delayed_single_balance_retry
  std::chrono::milliseconds ref_retry_delay{1000};       // _delayed_ref_status_retry
  std::vector<std::chrono::milliseconds> token_read_delays{
      std::chrono::milliseconds(0), std::chrono::milliseconds(400), std::chrono::milliseconds(800),
      std::chrono::milliseconds(1200)};                   // _safe_get_velk_balance
  std::chrono::milliseconds token_account_wait{2000};    // its _wait_for_account
  std::chrono::milliseconds register_wait{12000};        // _ensure_registered's account wait
  std::chrono::milliseconds account_poll{250};
  AtaLimits ata;                                          // _ensure_ata's limits
  ConfirmTiming confirm;                                  // _confirm_sig_quick's pacing
  std::chrono::milliseconds balance_check_limit{10000};  // the funding check's getBalance
  std::chrono::milliseconds connect_wait{15000};         // the GUI thread's wait for _connect_wallet
  std::chrono::milliseconds connect_step_limit{10000};   // each step of _connect_wallet
  std::chrono::milliseconds connect_ata_limit{20000};    // its token account step
  std::chrono::milliseconds shutdown_wait{3000};         // the disconnect's wait for the task shutdown
  std::chrono::milliseconds worker_start_wait{10000};    // a new worker's first pass through its loop
  // ---- mining ----
  std::chrono::milliseconds refresh_every{1000};           // the refresh loop's pause
  std::chrono::milliseconds state_wait_poll{50};           // the search waiting for the first reading
  std::chrono::milliseconds no_work_poll{10};              // the search without challenge or difficulty
  std::chrono::milliseconds thread_poll{1};               // the search task between looks at its threads
  std::chrono::milliseconds progress_every{1500};          // least spacing of the progress lines
  std::chrono::milliseconds claim_low_balance_pause{1000}; // after "Insufficient SOL for fees"
  std::chrono::milliseconds claim_unlanded_pause{1000};    // the first pause after claims that never landed
  std::chrono::milliseconds claim_unlanded_pause_max{30000}; // the longest of them
  std::chrono::milliseconds claim_call_limit{20000};       // each chain call of a claim
  std::chrono::milliseconds claim_confirm_limit{90000};    // a claim's whole confirmation
  std::chrono::milliseconds claim_balance_limit{30000};    // the balance refresh after an accepted claim
  // ---- wallet operations ----
  std::chrono::milliseconds counts_period{20000};        // the counts loop's pause
  std::chrono::milliseconds miners_count_every{180000};  // least spacing of the listings of all miners
  // ---- history ----
  std::chrono::milliseconds history_fee_poll{2000};      // between the fee task's passes over every row
  std::chrono::milliseconds history_fee_tail_poll{250};  // between its passes over the rows since
  int history_fee_parallel = 4;                           // its look-ups in flight at once
  int history_fee_rate = 60;                              // and started per second at most
};

// The program's configuration: the variables of the start and the shipped
// IDL. `saved_nodes` (the settings file's node list) is used when neither
// VELK_RPC_URL nor --rpc named the nodes.
FlowConfig flow_config_from(const AppConfig& app, const std::vector<std::string>& saved_nodes = {});

struct FlowEnv {
  std::shared_ptr<AppState> state;
  std::shared_ptr<Reporter> reporter;
  std::shared_ptr<const FlowConfig> config;
  // The loop the flow's tasks run on. Tasks use it only while they run on
  // it, and the loop object outlives its thread, so a raw pointer is safe.
  WorkerLoop* loop = nullptr;

  void log(const std::string& message, std::string_view level = "INFO") const { reporter->log(message, level); }
  void report(const FlowReport& r) const { reporter->report(r); }
  void event(UiEvent what, const std::string& arg = {}) const { reporter->event(what, arg); }
  LogSink sink() const { return reporter->sink(); }
  // The history's row of a transaction of `kind` this session sends (inactive without a history).
  TxNote note(const ChainSession& session, TxKind kind) const {
    return TxNote(state->history(), kind, session.pubkey.to_base58());
  }
};

}  // namespace velk
