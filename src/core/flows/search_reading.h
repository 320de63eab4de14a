#pragma once
// What both forms of the search (on the worker loop, or with hashing threads)
// take from one reading of the mining state.
#include <cstdint>

#include "core/anchor/borsh.h"
#include "core/flows/flow_env.h"
#include "core/pow/pow_target.h"
#include "core/util/bytes.h"

namespace velk {

struct SearchReading {
  bool finished = false;  // mining has ended on-chain: the search ends
  Bytes challenge;
  u128 difficulty = 0;
  std::uint64_t block = 0;
  // Without a challenge or a difficulty there is nothing to hash.
  bool workable() const { return !challenge.empty() && difficulty > 0; }
};

// Reads the mining state (worker thread). A workable reading whose difficulty
// mode differs from the last one logged logs the mode line and remembers the
// mode, which is kept from one run to the next.
SearchReading take_search_reading(const FlowEnv& env);

// The target of a difficulty of any width up to 128 bits.
PowTarget pow_target_for(u128 difficulty);

}  // namespace velk
