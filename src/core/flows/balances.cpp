#include "core/async/step.h"
#include "core/flows/balances.h"

#include <exception>
#include <utility>

#include "core/chain/ata.h"
#include "core/config/config.h"
#include "core/chain/confirm.h"
#include "core/solana/programs.h"

namespace velk {

namespace {

// Outside the coroutines: GCC 12 mishandles braced lists in a coroutine frame.
void show_balances(const FlowEnv& env, std::uint64_t lamports, std::uint64_t units) {
  env.report(BalanceReport{lamports, units});
}

}  // namespace

Awaitable<std::optional<std::uint64_t>> _safe_get_velk_balance(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                                                Pubkey token_account) {
  // Each entry is one try with the pause before it; an empty list gives nullopt without a read.
  for (const auto delay : env.config->token_read_delays) {
    if (delay.count() > 0) co_await sleep_for(delay);
    bool read = false;
    std::uint64_t units = 0;
    try {
      const auto amount = co_await session->client->get_token_account_balance(token_account);
      if (amount) {
        // stoull throws on text that does not start with a number, which then counts as a failed
        // try like an RPC error.
        units = std::stoull(amount->amount);
        read = true;
      }
    } catch (...) {
      if (is_cancellation(std::current_exception())) throw;
    }
    // A failed try first waits for the account to appear, then goes on to the next delay whatever
    // the wait returned. An error thrown by that wait is not caught here and reaches the caller.
    if (read) co_return units;
    (void)co_await _wait_for_account(*session->client, token_account, env.config->token_account_wait,
                                     env.config->account_poll);
  }
  co_return std::nullopt;
}

namespace {

// One read of both balances; throws what fails.
Awaitable<void> read_and_show(FlowEnv env, std::shared_ptr<const ChainSession> session) {
  const std::uint64_t lamports = co_await session->client->get_balance(session->pubkey);
  const Pubkey ata = get_associated_token_address(session->pubkey, env.config->mint);
  const auto info = co_await session->client->get_account_info(ata);
  bool exists = info.has_value();
  if (!exists) {
    try {
      TxNote note = env.note(*session, TxKind::TokenAccount);
      (void)co_await _ensure_ata(session->ctx(env.sink(), &note), session->pubkey, env.config->mint, env.config->ata);
      exists = true;
    } catch (...) {
      if (is_cancellation(std::current_exception())) throw;
      // A missing account that could not be made holds nothing.
    }
  }
  std::uint64_t units = 0;
  if (exists) {
    const auto read = co_await _safe_get_velk_balance(env, session, ata);
    // An account that exists but cannot be read is a failed read, never 0.
    if (!read) throw Error("VELK balance of " + ata.to_base58() + " could not be read");
    units = *read;
  }
  show_balances(env, lamports, units);
}

}  // namespace

Awaitable<void> update_balances_only(FlowEnv env) {
  auto session = env.state->chain.session();
  if (!session) co_return;
  const auto read = co_await run_step(read_and_show(env, session));
  if (read.ok()) co_return;
  start_balance_retry(env);
  env.log("⚠️ Balance fetch error: " + read.error(), "ERROR");
}

void start_balance_retry(const FlowEnv& env) {
  // One delayed re-read at a time: a long outage must not grow a crowd of pollers.
  if (env.state->balance_retry_pending || !env.loop) return;
  env.state->balance_retry_pending = true;
  env.loop->spawn(_delayed_single_balance_retry(env), "Balance re-read");
}

Awaitable<void> _delayed_single_balance_retry(FlowEnv env) {
  struct Clear {
    AppState* s;
    // The flag falls before the re-read starts. If that read fails too, update_balances_only can
    // queue another retry; a flag still set would block it.
    ~Clear() { s->balance_retry_pending = false; }
  };
  {
    // Cleared also when cancelled while waiting (then there is no re-read).
    Clear clear{env.state.get()};
    co_await sleep_for(env.config->balance_retry_delay);
  }
  if (!env.loop) {
    co_await update_balances_only(env);
    co_return;
  }
  // A task of its own: the read runs to its end even if this one is cancelled.
  const TaskHandle<void> read = env.loop->spawn(update_balances_only(env), "Balance re-read");
  co_await read.join();
}

Awaitable<void> balance_loop(FlowEnv env) {
  while (env.state->wallet_connected.load()) {
    co_await update_balances_only(env);
    co_await sleep_for(env.config->balance_period);
  }
}

void _start_balance_loop(const FlowEnv& env) {
  if (!env.loop || !env.loop->running()) {
    env.log("ℹ️ Event loop not running; balance loop will start after connect.", "INFO");
    return;
  }
  // The posted function runs later, when the caller's reference may be gone, so it holds a copy.
  FlowEnv e = env;
  env.loop->post([e] {
    auto& task = e.state->balance_task;
    if (task && !task->done()) task->cancel();
    task = e.loop->spawn(balance_loop(e), "Balance loop");
  });
}

void ensure_balance_loop(const FlowEnv& env) {
  if (!env.loop || !env.loop->running()) return;
  FlowEnv e = env;
  env.loop->post([e] {
    auto& task = e.state->balance_task;
    if (task && !task->done()) return;
    // Checked inside the posted function, because the connection may have been cleared between the
    // post and the run.
    if (!e.state->chain.session() || !e.state->wallet_connected.load()) return;
    task = e.loop->spawn(balance_loop(e), "Balance loop");
  });
}

void _stop_balance_loop(const FlowEnv& env) {
  if (!env.loop || !env.loop->running()) return;
  FlowEnv e = env;
  env.loop->post([e] {
    auto& task = e.state->balance_task;
    if (task && !task->done()) task->cancel();
    // With the handle empty, ensure_balance_loop can start a new loop even while the cancelled one
    // is still ending.
    task.reset();
  });
}

}  // namespace velk
