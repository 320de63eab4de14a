#pragma once
// A claim's transaction from its blockhash to its verdict: sent with
// preflight, re-sent while it waits, and built afresh with a new blockhash
// when it expired unseen while its challenge is still current.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/flows/claim.h"
#include "core/solana/instruction.h"

namespace velk {

// What became of a claim's transactions.
struct ClaimLanding {
  bool submitted = false;  // the node accepted one for sending
  bool landed = false;     // one was recorded, with or without an error
  bool confirmed = false;
  std::string signature;   // of the last one sent
  TxNote* note = nullptr;  // the history's row of the claim, when one is kept
};

// Sends `instructions` as the claim of `challenge` (nullopt: no rebuild).
// Each transaction sent logs "✅ claim_reward submitted: {signature}"; the
// first adds 1 to `submitted`. Every confirmation together ends within
// claim_confirm_limit. Failures of a send (its preflight) go to the caller
// with `out` as far as it got.
Awaitable<void> send_claim(FlowEnv env, std::shared_ptr<const ChainSession> session, const ClaimAccounts& accounts,
                           std::vector<Instruction> instructions, std::optional<Bytes> challenge, ClaimLanding& out);

}  // namespace velk
