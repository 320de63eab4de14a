#pragma once
// The one reading-and-solution path of both forms of the search (on the
// worker loop, or with hashing threads): what a search takes from a reading
// of the mining state, and what it does with a solution it found.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/anchor/borsh.h"
#include "core/flows/claim.h"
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

// A search's view of the mining state, on the worker loop. The refresh loop
// writes a reading every second; the hashing job depends only on challenge,
// difficulty and block, so a reading that repeats them keeps the job (and
// the solutions found under it).
class SearchPath {
 public:
  enum class Step {
    Same,      // no new reading, or one with the same hashing inputs
    NewJob,    // challenge, difficulty or block changed (or the first reading)
    Finished,  // mining ended on-chain; the jackpot line is logged
  };

  explicit SearchPath(FlowEnv env) : env_(std::move(env)) {}

  // Looks for a new reading. The mining state changes only while the search
  // waits or yields and each reading bumps the version, so the hot path reads
  // one relaxed atomic.
  Step refresh() {
    const std::uint64_t version = env_.state->state_version.load(std::memory_order_relaxed);
    if (version == seen_version_) return Step::Same;
    seen_version_ = version;
    return take_new_reading();
  }

  const SearchReading& reading() const noexcept { return reading_; }
  bool workable() const noexcept { return reading_.workable(); }
  // Counts the hashing jobs: a solution names the job it came from.
  std::uint64_t job() const noexcept { return job_; }
  // The current difficulty's target (workable() must hold).
  const PowTarget& target() const noexcept { return *target_; }

  // Whether a solution of the current job may be claimed now: not while
  // another claim runs, nor for a challenge claimed already (then the
  // statistics are asked to refresh).
  bool may_claim() const;
  // A solution that may be claimed, found after `attempts` attempts of this
  // run: counted as found, the claim marked in flight and its challenge as
  // submitted, "🎉 Nonce found! ..." logged, the statistics asked to refresh.
  void found(std::uint64_t nonce, std::uint64_t attempts);

  // Claims the solution passed to found(); `where` names the step for a crash trace.
  Awaitable<ClaimOutcome> claim(std::shared_ptr<const ChainSession> session, ClaimAccounts accounts,
                                std::uint64_t nonce, Hash32 digest, std::string* where);

 private:
  Step take_new_reading();

  FlowEnv env_;
  std::uint64_t seen_version_ = ~std::uint64_t{0};
  std::uint64_t job_ = 0;
  SearchReading reading_;
  std::optional<PowTarget> target_;
};

}  // namespace velk
