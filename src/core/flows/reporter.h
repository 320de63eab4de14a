#pragma once
// What a flow reports while it runs, without knowing about widgets. The window
// implements it by queueing each report to the GUI thread (in the order they
// were made); tests implement it with a recorder.
#include <string>
#include <string_view>

#include "core/util/log_sink.h"

namespace velk {

// The labels a flow writes.
enum class UiLabel {
  Address,    // address_label: "Wallet Address: {address}"
  Balance,    // balanceLabel
  Status,     // statusLabel: the chain state line
  Miners,     // minersLabel: the counts line
  ShareStats, // shareStats (the GUI thread writes it; listed for completeness)
  RefStatus,  // refStatus
};

// Things only the GUI thread can do, asked for by a flow. `arg` carries the
// one text some of them need.
enum class UiEvent {
  WalletConnected,     // wallet_connected_signal
  WalletFailed,        // wallet_failed_signal(arg: reason)
  ShowUnfunded,        // show_unfunded_signal(arg: address)
  ConnectedControls,   // connectBtn "Disconnect Wallet", startBtn and copy_address_btn enabled
  UpdateRefUi,         // _update_ref_ui
  RefreshStats,        // _refresh_stats_ui
  MinerCrashed,        // the search crashed: run the stop procedure if mining_future is set
  MiningEnded,         // the end of mining on-chain: the GUI step of the refresh loop
  LockRestore,         // the referrer lock's _restore
  SendFinished,        // a transfer task ended: btn_send may be enabled again
  InvalidReferrer,     // the lock refused its referrer: the "Invalid referrer" box (arg: reason)
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Any thread. level: "DEBUG", "INFO", "WARN" or "ERROR".
  virtual void log(const std::string& message, std::string_view level) = 0;
  virtual void label(UiLabel which, const std::string& text) = 0;
  virtual void event(UiEvent what, const std::string& arg = {}) = 0;

  LogSink sink() {
    return [this](const std::string& message, std::string_view level) { log(message, level); };
  }
};

}  // namespace velk
