#pragma once
// A mining run on the worker loop: the search task (_mine_loop), which sets
// up the accounts, starts the chain state refresh and hashes, claiming each
// new solution inline; and the refresh loop (_refresh_loop), which reads the
// program's State once a second into the mining state.
//
// A run is named by its id in AppState::current_run (set by the start
// procedure, cleared by the stop): a refresh loop ends once its run is no
// longer the current one, so a Start right after a Stop never leaves two.
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/anchor/program.h"
#include "core/flows/flow_env.h"
#include "core/solana/pubkey.h"

namespace velk {

// Every YIELD_EVERY-th attempt (exactly, counted in `attempts`) the search
// yields and may log its progress; and whenever YIELD_MIN_INTERVAL has passed
// since its last timed yield. Besides, it passes through the loop whenever
// other work is ready (the cheap yield after every attempt).
inline constexpr std::uint64_t YIELD_EVERY = 5000;
inline constexpr std::chrono::milliseconds YIELD_MIN_INTERVAL{8};

// The search task of run `run_id`. Ends normally when mining has ended
// on-chain ("🏁 Mining stopped: jackpot mined, no further rewards.") and when
// cancelled ("🛑 Mining loop cancelled"); any other failure is logged as
// "❌ Miner crash: {error}" with a trace line and reported as
// MiningEnd::Cause::Crashed.
Awaitable<void> _mine_loop(FlowEnv env, std::uint64_t run_id);

// The refresh loop of run `run_id`: reads State at `state_address` every
// refresh_every while the run is current, writes the mining state and the
// status line, logs changes, and hands the end of mining to the GUI
// (MiningEnd::Cause::EndedOnChain). Failures of a cycle are logged and retried.
Awaitable<void> _refresh_loop(FlowEnv env, std::shared_ptr<AnchorProgram> program, Pubkey state_address,
                              std::uint64_t run_id);

}  // namespace velk
