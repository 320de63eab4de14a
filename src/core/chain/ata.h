#pragma once
// Making sure an owner's associated token account for a mint exists.
#include <chrono>

#include "core/chain/chain_context.h"
#include "core/chain/confirm.h"
#include "core/solana/pubkey.h"
#include "core/worker/worker_loop.h"

namespace velk {

// Time limits of _ensure_ata's steps; the defaults are the program's.
struct AtaLimits {
  SteadyDuration check = std::chrono::seconds(10);      // existence check
  SteadyDuration blockhash = std::chrono::seconds(10);
  SteadyDuration send = std::chrono::seconds(20);
  SteadyDuration confirm = std::chrono::seconds(10);    // _confirm_sig_quick
  SteadyDuration appear = std::chrono::seconds(10);     // _wait_for_account's own limit
  SteadyDuration appear_interval = std::chrono::milliseconds(250);
  SteadyDuration appear_step = std::chrono::seconds(10);  // the step limit around it
  ConfirmTiming confirm_timing{};
};

// The owner's associated token account for `mint` under the SPL Token
// program, created first (the plain create, paid by the wallet) when the
// existence check does not find it. An existing account costs one
// getAccountInfo and logs nothing. A time-out of the check logs
// "⚠️ ATA check timed out" (WARN) and creation follows; any other failure of
// the check fails at once, unlogged. Creation logs "DEBUG: ATA tx submitted:
// {signature}" (DEBUG) and "🔧 ATA created: {address}" (INFO); its failures
// log "❌ ATA creation timed out" or "❌ ATA creation failed: {error}" (ERROR)
// and reach the caller (TimeoutError for the time-out; "ATA not confirmed in
// time" when the account does not appear).
Awaitable<Pubkey> _ensure_ata(ChainContext ctx, Pubkey owner, Pubkey mint, AtaLimits limits = {});

}  // namespace velk
