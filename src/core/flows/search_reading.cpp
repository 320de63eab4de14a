#include "core/flows/search_reading.h"

#include <string>

#include "core/flows/mining_text.h"

namespace velk {

SearchReading take_search_reading(const FlowEnv& env) {
  AppState& st = *env.state;
  SearchReading r;
  // Looked at first: a finished reading leaves with an empty challenge, so workable() is false for
  // it too.
  if (st.cur_state_finished.load()) {
    r.finished = true;
    return r;
  }
  const MiningState& m = st.mining;
  r.challenge = m.cur_challenge.value_or(Bytes{});
  r.difficulty = m.cur_diff;
  r.block = m.cur_block;
  if (r.workable()) {
    const std::string mode = difficulty_mode_name(r.difficulty);
    if (st._last_diff_mode != mode) {
      st._last_diff_mode = mode;
      env.log(difficulty_mode_line(r.difficulty), "INFO");
    }
  }
  return r;
}

PowTarget pow_target_for(u128 difficulty) {
  std::uint8_t le[16];
  // Shifting fixes the byte order whatever the host's: difficulty 258 gives le[0] = 2 and le[1] =
  // 1.
  for (int i = 0; i < 16; ++i) le[i] = static_cast<std::uint8_t>(difficulty >> (8 * i));
  return PowTarget::from_le_bytes(ByteView(le, sizeof le));
}

SearchPath::Step SearchPath::take_new_reading() {
  SearchReading r = take_search_reading(env_);
  if (r.finished) {
    env_.log("🏁 Mining stopped: jackpot mined, no further rewards.", "INFO");
    return Step::Finished;
  }
  const bool first = job_ == 0;
  if (!first && r.challenge == reading_.challenge && r.difficulty == reading_.difficulty && r.block == reading_.block)
    return Step::Same;
  if (r.workable() && (!target_ || first || r.difficulty != reading_.difficulty))
    target_.emplace(pow_target_for(r.difficulty));
  reading_ = std::move(r);
  ++job_;
  return Step::NewJob;
}

bool SearchPath::may_claim() const {
  const AppState& st = *env_.state;
  if (!st.in_flight.load() && st.last_submitted_challenge() != reading_.challenge) return true;
  request_stats_refresh(env_);
  return false;
}

void SearchPath::found(std::uint64_t nonce, std::uint64_t attempts) {
  AppState& st = *env_.state;
  st.counters.found.fetch_add(1);
  st.in_flight = true;
  st.set_last_submitted_challenge(reading_.challenge);
  env_.log("🎉 Nonce found! " + std::to_string(nonce) + " (Attempts: " + std::to_string(attempts) + ")", "INFO");
  request_stats_refresh(env_);
}

Awaitable<ClaimOutcome> SearchPath::claim(std::shared_ptr<const ChainSession> session, ClaimAccounts accounts,
                                          std::uint64_t nonce, Hash32 digest, std::string* where) {
  if (where) *where = "claim";
  const ClaimOutcome outcome = co_await _claim_reward(env_, std::move(session), std::move(accounts), nonce, digest);
  if (where) *where = "search loop";
  co_return outcome;
}

}  // namespace velk
