#pragma once
// The search's hashing step behind one small interface: fresh uniform nonces
// and their digests under the current challenge, address and block count.
// Today the paired SHA kernel of one core; a faster kernel or a pool of
// hashing threads can take its place without touching the search loop.
#include <cstdint>
#include <optional>

#include "core/pow/pow.h"
#include "core/util/bytes.h"

namespace velk {

class SearchHasher {
 public:
  using Attempt = PowAttempts::Attempt;

  explicit SearchHasher(ShaBackend backend = ShaBackend::Auto) : backend_(backend), attempts_(nonces_) {}
  SearchHasher(const SearchHasher&) = delete;
  SearchHasher& operator=(const SearchHasher&) = delete;

  // New inputs; the context is rebuilt only when they differ from the last.
  void set_inputs(ByteView challenge, ByteView address, std::uint64_t block_count) {
    if (ctx_ && ctx_->same_inputs(challenge, address, block_count)) return;
    ctx_.emplace(challenge, address, block_count, backend_);
  }
  bool ready() const noexcept { return ctx_.has_value(); }

  // One attempt under the current inputs (ready() must hold). The reference
  // stays valid until the next call.
  const Attempt& next() noexcept { return attempts_.next(*ctx_); }

 private:
  ShaBackend backend_;
  NonceSource nonces_;
  PowAttempts attempts_;
  std::optional<PowContext> ctx_;
};

}  // namespace velk
