#pragma once
// What the flows report besides log lines, as data. A Reporter gets each as
// one FlowReport; the window (or any other front end) decides how to show it,
// with the texts of core/flows/report_text.h.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/anchor/borsh.h"

namespace velk {

// The wallet's balances, read together.
struct BalanceReport {
  std::uint64_t lamports = 0;
  std::uint64_t velk_units = 0;  // VELK base units
};

// One reading of the program's State, with the hash rate at that moment.
struct ChainStateReport {
  std::uint64_t block = 0;
  std::uint64_t era = 0;
  u128 reward_units = 0;  // VELK base units
  u128 difficulty = 0;
  double hashrate = 0.0;
};

// The registered miners and the connected wallet's referrals; an absent
// count is one not made (or failed) so far.
struct CountsReport {
  std::optional<std::uint64_t> miners;
  std::optional<std::uint64_t> referrals;
  // How long ago the number of miners was counted, when that was before the
  // referral count shown beside it (the miners are counted less often).
  std::optional<std::chrono::seconds> miners_age;
};

// The connection routine's progress, in this order on success.
struct ConnectionReport {
  enum class Stage {
    Connected,  // RPC, token account and program are set up: the controls of a connected wallet
    Ready,      // the first balances are read and the loops run
    Failed,     // the attempt ended without a connection; `reason` says why
  };
  Stage stage = Stage::Connected;
  std::string address;  // the wallet's (Connected)
  std::string reason;   // Failed
};

// The end of a SOL or VELK transfer (its failure is logged besides).
struct TransferEnd {
  std::string asset;  // "SOL" or "VELK"
  bool sent = false;  // false: failed or cancelled
};

// The end of a mining run that the GUI must act on.
struct MiningEnd {
  enum class Cause {
    EndedOnChain,  // the program finished mining: the refresh loop stops the run
    Crashed,       // the search failed (its "❌ Miner crash" line is logged)
  };
  Cause cause = Cause::EndedOnChain;
};

using FlowReport = std::variant<BalanceReport, ChainStateReport, CountsReport, ConnectionReport, TransferEnd, MiningEnd>;

}  // namespace velk
