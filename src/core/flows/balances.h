#pragma once
// The balances and the loop that keeps them fresh (their line: report_text.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/flows/flow_env.h"
#include "core/flows/report_text.h"

namespace velk {

// An amount of base units with `decimals` places, rounded half up to six.
std::string six_decimals(std::uint64_t units, int decimals);

// Reads both balances and reports them; never fails. Without a complete
// chain connection it does nothing. A failed read logs "⚠️ Balance fetch
// error: {error}" and starts one delayed re-read unless one is waiting.
Awaitable<void> update_balances_only(FlowEnv env);

// The token account's balance in base units; nullopt when no read succeeded
// in the tries of token_read_delays.
Awaitable<std::optional<std::uint64_t>> _safe_get_velk_balance(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                                                Pubkey token_account);

// Waits balance_retry_delay, then update_balances_only.
Awaitable<void> _delayed_single_balance_retry(FlowEnv env);

// While wallet_connected: update_balances_only, then balance_period.
Awaitable<void> balance_loop(FlowEnv env);

// Any thread: (re)starts the balance loop on env.loop; without a running loop
// logs "ℹ️ Event loop not running; balance loop will start after connect.".
void _start_balance_loop(const FlowEnv& env);
// Any thread: cancels the balance loop when the loop runs.
void _stop_balance_loop(const FlowEnv& env);
// Any thread: starts a balance loop when the chain connection is complete and
// none runs (a success that arrived after the GUI stopped waiting).
void ensure_balance_loop(const FlowEnv& env);

// Worker thread: starts _delayed_single_balance_retry unless one is waiting.
void start_balance_retry(const FlowEnv& env);

}  // namespace velk
