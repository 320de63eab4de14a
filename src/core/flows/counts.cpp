#include "core/async/step.h"
#include "core/flows/counts.h"

#include <exception>
#include <utility>

#include "core/flows/registration.h"

namespace velk {

namespace {

// Under counts_mutex: a referral count of another wallet is no count of this one.
void follow_wallet(AppState& state, const std::optional<Pubkey>& wallet) {
  if (state.counts_wallet != wallet) {
    state._last_referral_count.reset();
    state.counts_wallet = wallet;
  }
}

// Under counts_mutex.
CountsReport store_locked(AppState& state, const std::optional<Pubkey>& wallet, std::optional<std::uint64_t> miners,
                         std::optional<std::uint64_t> referrals) {
  follow_wallet(state, wallet);
  if (miners) state._miners_registered = miners;
  if (referrals) state._last_referral_count = referrals;
  return CountsReport{state._miners_registered, state._last_referral_count};
}

}  // namespace

std::uint64_t count_referrals(const std::vector<DecodedAccount>& accounts, const std::optional<Pubkey>& wallet) {
  if (!wallet) return 0;
  std::uint64_t n = 0;
  for (const auto& a : accounts) {
    if (!a.account.is_object()) continue;
    auto it = a.account.find("referrer");
    if (it == a.account.end()) continue;
    std::optional<Pubkey> referrer;
    try {
      referrer = _as_pubkey_or_none(*it);
    } catch (const std::exception&) {
      continue;  // not an address: skipped
    }
    if (referrer == wallet) ++n;
  }
  return n;
}

KnownCounts known_counts(AppState& state, const std::optional<Pubkey>& wallet) {
  std::lock_guard l(state.counts_mutex);
  follow_wallet(state, wallet);
  return KnownCounts{state._miners_registered, state._last_referral_count};
}

CountsReport store_counts(AppState& state, const std::optional<Pubkey>& wallet, std::optional<std::uint64_t> miners,
                         std::optional<std::uint64_t> referrals) {
  std::lock_guard l(state.counts_mutex);
  return store_locked(state, wallet, miners, referrals);
}

CountsReport render_known_counts(AppState& state, const std::optional<Pubkey>& wallet,
                                std::optional<std::uint64_t> miners, std::optional<std::uint64_t> referrals) {
  std::lock_guard l(state.counts_mutex);
  if (state.counts_wallet != wallet && referrals) referrals = 0;
  return store_locked(state, wallet, miners, referrals);
}

Awaitable<void> _update_miners_and_refs_now(FlowEnv env, std::shared_ptr<AnchorProgram> program) {
  const std::optional<Pubkey> wallet = env.state->chain.pubkey();
  const auto counted = co_await run_step([&]() -> Awaitable<void> {
    const std::vector<DecodedAccount> accounts = co_await program->all("MinerData");
    const std::uint64_t refs = count_referrals(accounts, wallet);
    env.report(store_counts(*env.state, wallet, accounts.size(), refs));
  }());
  if (counted.ok()) co_return;
  // Known numbers are never replaced by zeros.
  const KnownCounts known = known_counts(*env.state, wallet);
  env.report(CountsReport{known.miners, known.referrals});
}

Awaitable<void> counts_loop(FlowEnv env, std::shared_ptr<AnchorProgram> program) {
  while (env.state->wallet_connected.load()) {
    co_await _update_miners_and_refs_now(env, program);
    co_await sleep_for(env.config->counts_period);
  }
}

void _set_referrals_label(const FlowEnv& env, const std::optional<Pubkey>& wallet, std::uint64_t count) {
  env.report(store_counts(*env.state, wallet, std::nullopt, count));
}

Awaitable<void> _update_my_referral_count(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                          std::shared_ptr<AnchorProgram> program) {
  if (!session) co_return;
  const std::optional<Pubkey> wallet = session->pubkey;
  const auto counted = co_await run_step([&]() -> Awaitable<void> {
    const std::vector<DecodedAccount> accounts = co_await program->all("MinerData");
    const std::uint64_t refs = count_referrals(accounts, wallet);
    const KnownCounts known = known_counts(*env.state, wallet);
    if (!known.referrals || *known.referrals != refs) _set_referrals_label(env, wallet, refs);
  }());
  if (counted.ok()) co_return;
  env.log("⚠️ Referral refresh failed: " + counted.error(), "ERROR");
}

}  // namespace velk
