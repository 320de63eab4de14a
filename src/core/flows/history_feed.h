#pragma once
// What feeds the history beside the send paths' rows: the cluster the rows
// belong to, and the fees, read off the chain's record of each transaction
// by a task of its own, so no send or claim ever waits for them.
#include <memory>

#include "core/flows/flow_env.h"

namespace velk {

// Looks for a row's fee this many times (one look per pass) before giving up.
inline constexpr int HISTORY_FEE_TRIES = 60;

// Names the session's cluster (its genesis hash; the node's address when the
// node does not say) and starts the fee task for the session: a pass, then
// history_fee_poll of rest, for as long as the session is the connection's.
// Never fails; nothing without a history.
Awaitable<void> start_history(FlowEnv env, std::shared_ptr<const ChainSession> session);

// One pass over the rows of this wallet and cluster still without a fee,
// oldest first, each looked for once: rows that came in meanwhile are taken
// too, so a pass keeps up with rows as fast as they come. At most
// history_fee_parallel look-ups are in flight and history_fee_rate start per
// second. Each found transaction gives its fee and how it ended. Returns the
// rows settled. A failure of the node ends the pass quietly.
Awaitable<int> settle_history_fees(FlowEnv env, std::shared_ptr<const ChainSession> session);

}  // namespace velk
