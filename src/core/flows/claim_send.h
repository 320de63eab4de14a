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
  std::uint64_t price = 0;  // μ-lamports per CU of the last one built
};

// Sends `claim` behind the compute-budget instructions (the limit `limit`,
// the price chosen for each build and logged with the budget line) as the
// claim of `challenge` (nullopt: no rebuild). Each transaction sent logs
// "✅ claim_reward submitted: {signature}"; the first adds 1 to `submitted`.
// A landed one has its fee read beside the claim ("💸 Fee paid"). Every
// confirmation together ends within claim_confirm_limit. Failures of a send
// (its preflight) go to the caller with `out` as far as it got.
Awaitable<void> send_claim(FlowEnv env, std::shared_ptr<const ChainSession> session, const ClaimAccounts& accounts,
                           Instruction claim, std::uint64_t limit, std::optional<Bytes> challenge, ClaimLanding& out);

}  // namespace velk
