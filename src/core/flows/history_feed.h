#pragma once
// What feeds the history beside the send paths' rows: the cluster the rows
// belong to, and the fees, read off the chain's record of each transaction
// by a task of its own, so no send or claim ever waits for them.
#include <cstdint>
#include <memory>

#include "core/flows/flow_env.h"

namespace velk {

// Looks for a row's fee this many times (one look per pass) before giving up.
inline constexpr int HISTORY_FEE_TRIES = 60;

// Names the session's cluster (its genesis hash; the node's address when the
// node does not say) and starts the fee task for the session, for as long as
// the session is the connection's: every history_fee_poll a pass over all the
// rows still without a fee, and between them, every history_fee_tail_poll,
// passes over the rows that came in since, so fees are read as fast as rows
// come. Never fails; nothing without a history.
Awaitable<void> start_history(FlowEnv env, std::shared_ptr<const ChainSession> session);

struct FeePass {
  int settled = 0;            // rows given their fee
  std::int64_t last_id = 0;   // the newest row looked at (after_id when none)
};

// One pass over the rows of this wallet and cluster still without a fee,
// oldest first from the row after `after_id`, each looked for once: rows that
// come in meanwhile are taken too. At most history_fee_parallel look-ups are
// in flight and history_fee_rate start per second. Each found transaction
// gives its fee and how it ended. A failure of the node ends the pass quietly.
Awaitable<FeePass> settle_history_fees(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                       std::int64_t after_id = 0);

}  // namespace velk
