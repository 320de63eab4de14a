/*
 * Turns the shared mining state into plain values for a search to hash with, and a difficulty into
 * the target its digests are measured against.
 */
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

}  // namespace velk
