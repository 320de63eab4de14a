#pragma once
// Waiting for a sent transaction while sending its very bytes again: a busy
// leader drops transactions, and only a copy that reaches one lands.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/chain/chain_context.h"
#include "core/chain/confirm.h"
#include "core/util/bytes.h"
#include "core/worker/worker_loop.h"

namespace velk {

struct RebroadcastTiming {
  std::chrono::milliseconds every{2000};  // between two sends of the same bytes
};

// How the wait for one signed transaction ended.
struct Landing {
  bool confirmed = false;  // _confirm_sig_quick's verdict
  bool landed = false;     // the node recorded it, with or without an error
  bool expired = false;    // not recorded and the block height is above its last valid one
  int sends = 1;           // the first send included
};

// _confirm_sig_quick for `signature`, while `wire` (the signed transaction
// already sent once) is sent again every `timing.every` with skipPreflight
// true and maxRetries 0, until a status arrives or the blockhash expires. A
// re-send's own failure ("already processed" included) is logged at DEBUG
// only, and so is the number of sends when the wait ends. Never fails but
// for the task's cancellation. The same bytes carry the same signature, so
// however many copies reach the cluster, at most one lands.
Awaitable<Landing> confirm_rebroadcasting(ChainContext ctx, Bytes wire, std::string signature,
                                          std::uint64_t last_valid_block_height, ConfirmTiming timing = {},
                                          RebroadcastTiming rebroadcast = {});

}  // namespace velk
