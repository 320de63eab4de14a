#pragma once
// Confirmation of a sent transaction and the wait for an account to appear.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/rpc/rpc_client.h"
#include "core/solana/pubkey.h"
#include "core/worker/worker_loop.h"

namespace velk {

// The pacing of _confirm_sig_quick's three stages. The defaults are the
// program's; tests shorten them.
struct ConfirmTiming {
  int status_polls = 24;                              // stage 1
  std::chrono::milliseconds status_interval{500};
  std::chrono::milliseconds client_wait{30000};       // stage 2: the client's own wait
  int lookup_polls = 20;                              // stage 3
  std::chrono::milliseconds lookup_interval{500};
};

// A transaction can still be processed at its last valid block height
// itself: only a height above it (both non-zero) is expiry.
bool past_last_valid_height(std::uint64_t height, std::uint64_t last_valid_block_height);

// What a confirmation has seen so far, for a task that runs beside it on the
// same loop.
struct ConfirmWatch {
  bool recorded = false;           // the node had a status or the transaction itself
  std::uint64_t block_height = 0;  // the last height read, 0 before any
};

// True when the transaction counts as confirmed, else false; never fails
// (a cancellation of the calling task still ends it).
//  1. status polls: a status without error is true, a status with an error
//     is false (a transaction recorded with an error is no confirmation);
//     a block height above last_valid_block_height (when both are
//     non-zero) is false: at that height itself it can still land; skipped when the signature does not parse;
//  2. the client's confirmation wait at its commitment: a status without
//     error is true, any failure is ignored;
//  3. transaction lookups: a transaction found is true when it succeeded and
//     false when it failed; the same expiry test as stage 1;
//  4. false.
// `client` (and `watch`, when given) must outlive the returned awaitable.
Awaitable<bool> _confirm_sig_quick(RpcClient& client, std::string signature, std::uint64_t last_valid_block_height,
                                   ConfirmTiming timing = {}, ConfirmWatch* watch = nullptr);

// Polls getAccountInfo until the account exists (true) or `limit` has passed
// since the start (false). The elapsed time is tested before each check, so
// the last check may start just before the limit; failures of a check are
// ignored.
Awaitable<bool> _wait_for_account(RpcClient& client, Pubkey address,
                                  SteadyDuration limit = std::chrono::milliseconds(8000),
                                  SteadyDuration interval = std::chrono::milliseconds(250));

}  // namespace velk
