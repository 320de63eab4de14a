#pragma once
// The search with more than one hashing thread. The task on the worker loop
// stays the one place that reads the mining state, hands solutions to the
// claim and logs; the threads (core/pow/hash_pool.h) only hash. Every rule of
// the one-thread search holds: one claim at a time and no hashing while it
// runs, at most one claim per challenge, a new reading of the state reaches
// every thread before its next attempt and solutions of an older reading are
// never claimed, `attempts` counts every thread's work, and the progress line
// comes at the first multiple of YIELD_EVERY at least progress_every after
// the previous one.
#include <memory>
#include <string>

#include "core/flows/claim.h"
#include "core/flows/flow_env.h"
#include "core/util/bytes.h"

namespace velk {

// Hashes with `threads` threads until mining ends on-chain (logs the jackpot
// line and returns) or the task is cancelled (every thread has ended before
// the cancellation leaves). `where` names the step under way for a crash trace.
Awaitable<void> threaded_search(FlowEnv env, std::shared_ptr<const ChainSession> session, ClaimAccounts accounts,
                                Bytes address, int threads, double hashing_start, std::string* where);

}  // namespace velk
