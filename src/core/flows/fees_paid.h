#pragma once
// The fee a landed transaction actually paid, read back from the node.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/flows/flow_env.h"

namespace velk {

struct FeeReadPacing {
  int tries = 10;  // a node may answer getTransaction a moment after the status
  std::chrono::milliseconds interval{500};
};

// meta.fee of `signature` from getTransaction at "confirmed"; nullopt when
// the node has no record of it after every try. Failures of a try are
// ignored; only the task's cancellation goes on.
Awaitable<std::optional<std::uint64_t>> read_fee_paid(RpcClient& client, std::string signature,
                                                      FeeReadPacing pacing = {});

// Reads the fee beside the caller, which goes on at once: logs
// "💸 Fee paid: {SOL} SOL" (INFO). With `counters` (a field of the shared
// state, so it outlives the read) the fee also goes into the statistics of
// the run of counts current now, never into a later one. Nothing is logged
// when the fee cannot be read.
void report_fee_paid(const FlowEnv& env, std::shared_ptr<const ChainSession> session, std::string signature,
                     ShareCounters* counters = nullptr, FeeReadPacing pacing = {});

}  // namespace velk
