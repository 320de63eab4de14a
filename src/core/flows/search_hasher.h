#pragma once
// The search's hashing step behind one small interface: fresh uniform nonces
// and their digests under the current challenge, address and block count,
// handed out one at a time. The attempts are hashed in batches by the
// process's chosen kernel (core/pow/pow_kernel.h), the fastest that passed
// its check on this CPU; a batch hashed under an older context is dropped.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/pow/pow.h"
#include "core/pow/pow_attempts.h"
#include "core/util/bytes.h"

namespace velk {

class SearchHasher {
 public:
  using Attempt = PowAttempt;

  // The chosen kernel by default (throws Error when none passed its check).
  SearchHasher() : attempts_(nonces_) {}
  explicit SearchHasher(const PowKernel& kernel) : attempts_(nonces_, kernel) {}
  SearchHasher(const SearchHasher&) = delete;
  SearchHasher& operator=(const SearchHasher&) = delete;

  // New inputs; the context is rebuilt only when they differ from the last.
  void set_inputs(ByteView challenge, ByteView address, std::uint64_t block_count) {
    if (ctx_ && ctx_->same_inputs(challenge, address, block_count)) return;
    ctx_.emplace(challenge, address, block_count);
  }
  bool ready() const noexcept { return ctx_.has_value(); }

  // One attempt under the current inputs (ready() must hold). The reference
  // stays valid until the next call.
  const Attempt& next() noexcept { return attempts_.next(*ctx_); }

  const PowKernel& kernel() const noexcept { return attempts_.kernel(); }

 private:
  NonceSource nonces_;     // before attempts_, which keeps a pointer to it
  PowAttempts attempts_;
  std::optional<PowContext> ctx_;
};

}  // namespace velk
