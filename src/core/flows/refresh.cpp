// The chain state refresh of a mining run.
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "core/async/step.h"
#include "core/anchor/velk_program.h"
#include "core/flows/mining.h"
#include "core/flows/mining_text.h"

namespace velk {
namespace {

// The pause between two readings. An accepted claim has moved the State on,
// so it cuts the pause short: the search then waits no tick for the new challenge.
Awaitable<void> refresh_pause(AppState& st, std::chrono::milliseconds every) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + every;
  const SteadyDuration step = std::min<SteadyDuration>(every, std::chrono::milliseconds(10));
  while (!st.state_read_wanted.exchange(false)) {
    const auto now = Clock::now();
    if (now >= end) co_return;
    co_await sleep_for(std::min<SteadyDuration>(step, end - now));
  }
}

// Outside the coroutine: GCC 12 mishandles braced lists in a coroutine frame.
void show_state(const FlowEnv& env, const MiningState& m, double hashrate) {
  env.report(ChainStateReport{m.cur_block, m.cur_era, m.cur_reward, m.cur_diff, hashrate});
}
void end_on_chain(const FlowEnv& env) { env.report(MiningEnd{MiningEnd::Cause::EndedOnChain}); }

}  // namespace

Awaitable<void> _refresh_loop(FlowEnv env, std::shared_ptr<AnchorProgram> program, Pubkey state_address,
                              std::uint64_t run_id) {
  AppState& st = *env.state;
  // The last successful cycle's values: a failed cycle in between hides no change.
  std::optional<Bytes> last_challenge;
  std::optional<u128> last_diff;
  while (st.current_run.load() == run_id) {
    bool finished = false;
    const auto cycle = co_await run_step([&]() -> Awaitable<void> {
      const ojson record = co_await program->fetch("State", state_address);
      const VelkState s = velk_state_from_json(record);
      MiningState& m = st.mining;
      m.cur_challenge = s.challenge_number;
      m.cur_diff = s.difficulty_high;
      m.cur_block = s.block_count;
      m.cur_reward = reward_units_from_fp(s.reward_fp);
      m.cur_era = s.era;
      st.state_ready = true;
      st.cur_state_finished = s.mining_finished;
      st.state_version.fetch_add(1);

      show_state(env, m, st.hashrate.load());
      if (s.mining_finished) {
        finished = true;
      } else {
        if (last_challenge && *last_challenge != s.challenge_number) {
          st.set_last_submitted_challenge(std::nullopt);
          env.log("🔗 Challenge updated: " + to_hex(s.challenge_number) + " | Difficulty: " +
                      u128_to_string(s.difficulty_high) + " bits",
                  "INFO");
        }
        if (last_diff && *last_diff != s.difficulty_high)
          env.log("⚙️ Difficulty changed: " + u128_to_string(*last_diff) + " → " + u128_to_string(s.difficulty_high) +
                      " bits",
                  "INFO");
        last_challenge = s.challenge_number;
        last_diff = s.difficulty_high;
      }
    }());
    if (!cycle.ok()) env.log("⚠️ Refresh error: " + cycle.error(), "ERROR");
    if (finished) {
      env.log("🏁 Mining has ended on-chain. Final reward paid.", "INFO");
      st.force_stop_active = true;
      end_on_chain(env);
      env.log("✅ Mining completed. All controls unlocked.", "INFO");
      co_await sleep_for(env.config->refresh_every);
      co_return;
    }
    co_await refresh_pause(st, env.config->refresh_every);
  }
}

}  // namespace velk
