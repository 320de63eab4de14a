#include "core/async/step.h"
#include "core/flows/counts.h"

#include <exception>
#include <utility>

#include "core/flows/counts_query.h"
#include "core/flows/registration.h"

namespace velk {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Under counts_mutex: a referral count of another wallet is no count of this one.
void follow_wallet(AppState& state, const std::optional<Pubkey>& wallet) {
  if (state.counts_wallet != wallet) {
    state._last_referral_count.reset();
    state.referrals_counted_at.reset();
    state.counts_wallet = wallet;
  }
}

// Under counts_mutex: the stored counts, with the age of the number of miners
// when it was counted before the referral count.
CountsReport report_locked(const AppState& state) {
  CountsReport r{state._miners_registered, state._last_referral_count, std::nullopt};
  if (state.miners_counted_at && state.referrals_counted_at && *state.miners_counted_at < *state.referrals_counted_at)
    r.miners_age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                     *state.miners_counted_at);
  return r;
}

// Under counts_mutex. `at`: when the given counts were made (none: counts the
// caller took from the stored ones).
CountsReport store_locked(AppState& state, const std::optional<Pubkey>& wallet, std::optional<std::uint64_t> miners,
                         std::optional<std::uint64_t> referrals, std::optional<SteadyTime> at = std::nullopt) {
  follow_wallet(state, wallet);
  if (miners) {
    state._miners_registered = miners;
    if (at) state.miners_counted_at = at;
  }
  if (referrals) {
    state._last_referral_count = referrals;
    if (at) state.referrals_counted_at = at;
  }
  return report_locked(state);
}

// Counts made at `at`, stored; the report is written outside the lock.
CountsReport store_made(AppState& state, const std::optional<Pubkey>& wallet, std::optional<std::uint64_t> miners,
                        std::optional<std::uint64_t> referrals, SteadyTime at) {
  std::lock_guard l(state.counts_mutex);
  return store_locked(state, wallet, miners, referrals, at);
}

// Whether all miners are listed now: at most once every miners_count_every.
bool take_miners_turn(AppState& state, SteadyTime now, std::chrono::milliseconds every) {
  std::lock_guard l(state.counts_mutex);
  if (state.miners_listed_at && now - *state.miners_listed_at < every) return false;
  state.miners_listed_at = now;
  return true;
}

bool list_by_size(AppState& state) {
  std::lock_guard l(state.counts_mutex);
  return state.miners_all_layout_size;
}

// The referrals of `wallet` (0 without one); the node does the matching.
Awaitable<std::uint64_t> referrals_of(AppState& state, std::shared_ptr<AnchorProgram> program,
                                      std::optional<Pubkey> wallet) {
  if (!wallet) co_return 0;
  const std::uint64_t n = co_await list_referrals(std::move(program), *wallet, list_by_size(state));
  co_return n;
}

}  // namespace

std::uint64_t count_referrals(const std::vector<DecodedAccount>& accounts, const std::optional<Pubkey>& wallet) {
  // Needed because the comparison below is between optionals: without a wallet, an account whose
  // referrer reads as none would equal it and be counted.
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

CountsReport stored_counts(AppState& state, const std::optional<Pubkey>& wallet) {
  std::lock_guard l(state.counts_mutex);
  follow_wallet(state, wallet);
  return report_locked(state);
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
  const SteadyTime at = std::chrono::steady_clock::now();
  AppState& state = *env.state;
  std::optional<std::uint64_t> miners, refs;
  // All miners are listed every few minutes only: on a busy program that
  // listing is large even without data. The referrals come every cycle.
  if (take_miners_turn(state, at, env.config->miners_count_every)) {
    const auto listed = co_await run_step([&]() -> Awaitable<void> {
      const MinerListing l = co_await list_miners(program);
      miners = l.count;
      std::lock_guard lock(state.counts_mutex);
      state.miners_all_layout_size = l.all_layout_size;
    }());
    (void)listed;  // a failed listing keeps the stored number
  }
  const auto counted = co_await run_step([&]() -> Awaitable<void> {
    refs = co_await referrals_of(state, program, wallet);
  }());
  (void)counted;
  if (!miners && !refs) {
    // Known numbers are never replaced by zeros.
    env.report(stored_counts(state, wallet));
    co_return;
  }
  env.report(store_made(state, wallet, miners, refs, at));
}

Awaitable<void> counts_loop(FlowEnv env, std::shared_ptr<AnchorProgram> program) {
  // Clearing the flag during the pause takes effect only when the pause ends. A cancellation is
  // not caught here and ends the loop at once.
  while (env.state->wallet_connected.load()) {
    co_await _update_miners_and_refs_now(env, program);
    co_await sleep_for(env.config->counts_period);
  }
}

void _set_referrals_label(const FlowEnv& env, const std::optional<Pubkey>& wallet, std::uint64_t count) {
  env.report(store_made(*env.state, wallet, std::nullopt, count, std::chrono::steady_clock::now()));
}

Awaitable<void> _update_my_referral_count(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                          std::shared_ptr<AnchorProgram> program) {
  if (!session) co_return;
  const std::optional<Pubkey> wallet = session->pubkey;
  const auto counted = co_await run_step([&]() -> Awaitable<void> {
    const std::uint64_t refs = co_await referrals_of(*env.state, program, wallet);
    const KnownCounts known = known_counts(*env.state, wallet);
    if (!known.referrals || *known.referrals != refs) _set_referrals_label(env, wallet, refs);
  }());
  if (counted.ok()) co_return;
  env.log("⚠️ Referral refresh failed: " + counted.error(), "ERROR");
}

}  // namespace velk
