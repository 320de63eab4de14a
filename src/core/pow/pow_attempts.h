#pragma once
// Attempts handed out one at a time but hashed a batch at a time by the
// chosen kernel (several SHA-NI chains side by side, or one attempt per SIMD
// lane). A call hashes nothing or a whole new batch, so the search still sees
// one fresh uniform nonce per attempt.
#include <cstddef>
#include <cstdint>

#include "core/pow/nonce_source.h"
#include "core/pow/pow_batch.h"
#include "core/pow/pow_context.h"

namespace velk {

class PowAttempts {
 public:
  using Attempt = PowAttempt;

  // Throws Error when no kernel passed its check.
  explicit PowAttempts(NonceSource& nonces) : PowAttempts(nonces, pow_kernel()) {}
  PowAttempts(NonceSource& nonces, const PowKernel& kernel) noexcept : nonces_(&nonces), batch_(kernel) {}

  // The next attempt under `ctx`. Buffered attempts are used only when they
  // were hashed with this very context, so a context rebuilt for a new
  // challenge or block count never receives a digest of the old inputs. The
  // reference stays valid until the next call.
  const Attempt& next(const PowContext& ctx) noexcept {
    if (pos_ >= batch_.size() || !batch_.hashed_with(ctx)) {
      batch_.fill(ctx, *nonces_);
      pos_ = 0;
    }
    return batch_[pos_++];
  }

  // Forgets the buffered attempts.
  void reset() noexcept { pos_ = batch_.size(); }

  const PowKernel& kernel() const noexcept { return batch_.kernel(); }

 private:
  NonceSource* nonces_;
  PowBatch batch_;
  std::size_t pos_ = kMaxPowLanes;  // nothing buffered
};

}  // namespace velk
