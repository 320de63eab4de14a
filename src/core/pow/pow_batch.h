#pragma once
// A batch of attempts hashed by one kernel call: the unit of work of a
// search thread. Each thread keeps its own NonceSource and PowBatch and
// shares one immutable PowContext with the others:
//
//   PowBatch batch;                       // the process's chosen kernel
//   batch.fill(ctx, nonces);              // kernel().lanes fresh attempts
//   for (const PowAttempt& a : batch) {   // tested one at a time
//     if (target.accepts(a.digest)) { /* claim with a.nonce, a.digest */ }
//   }
#include <cstddef>
#include <cstdint>

#include "core/pow/nonce_source.h"
#include "core/pow/pow_attempt.h"
#include "core/pow/pow_context.h"
#include "core/pow/pow_kernel.h"

namespace velk {

class PowBatch {
 public:
  // The chosen kernel by default (may run the start-up choice; throws Error
  // when no kernel passed its check).
  PowBatch() : PowBatch(pow_kernel()) {}
  explicit PowBatch(const PowKernel& kernel) noexcept : kernel_(&kernel), lanes_(kernel.lanes) {}

  // Replaces the batch with size() attempts under ctx: fresh nonces, drawn in
  // order, and their digests.
  void fill(const PowContext& ctx, NonceSource& nonces) noexcept {
    for (unsigned i = 0; i < lanes_; ++i) attempts_[i].nonce = nonces.next();
    kernel_->hash(ctx, attempts_);
    ctx_id_ = ctx.id();
  }

  // True when the batch holds attempts hashed under this very context (not
  // one rebuilt since, even with the same inputs).
  bool hashed_with(const PowContext& ctx) const noexcept { return ctx_id_ == ctx.id(); }

  std::size_t size() const noexcept { return lanes_; }
  const PowAttempt& operator[](std::size_t i) const noexcept { return attempts_[i]; }
  const PowAttempt* begin() const noexcept { return attempts_; }
  const PowAttempt* end() const noexcept { return attempts_ + lanes_; }
  const PowKernel& kernel() const noexcept { return *kernel_; }

 private:
  const PowKernel* kernel_;
  // Kept here, read on every attempt handed out: no trip through the kernel.
  unsigned lanes_;
  std::uint64_t ctx_id_ = 0;  // context ids start at 1: 0 is no batch yet
  PowAttempt attempts_[kMaxPowLanes] = {};
};

}  // namespace velk
