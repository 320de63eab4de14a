#pragma once
// Attempts handed out one at a time but hashed two at a time: the SHA-NI
// kernel runs two independent digests side by side for little more than the
// cost of one. Each call draws nothing, hashes nothing or both nonces of a
// new pair, so the search still sees one fresh uniform nonce per attempt.
#include <cstdint>

#include "core/crypto/sha256.h"
#include "core/pow/nonce_source.h"
#include "core/pow/pow_context.h"

namespace velk {

class PowAttempts {
 public:
  struct Attempt {
    std::uint64_t nonce;
    Hash32 digest;
  };

  explicit PowAttempts(NonceSource& nonces) noexcept : nonces_(&nonces) {}

  // The next attempt under `ctx`. A buffered attempt is used only when it was
  // hashed with this very context, so a context rebuilt for a new challenge
  // or block count never receives a digest of the old inputs. The reference
  // stays valid until the next call.
  const Attempt& next(const PowContext& ctx) noexcept {
    if (pending_ && ctx.id() == pending_id_) {
      pending_ = false;
      return pair_[1];
    }
    pair_[0].nonce = nonces_->next();
    pair_[1].nonce = nonces_->next();
    ctx.digest2(pair_[0].nonce, pair_[1].nonce, pair_[0].digest, pair_[1].digest);
    pending_ = true;
    pending_id_ = ctx.id();
    return pair_[0];
  }

  // Forgets the buffered attempt.
  void reset() noexcept { pending_ = false; }

 private:
  NonceSource* nonces_;
  Attempt pair_[2] = {};
  bool pending_ = false;
  std::uint64_t pending_id_ = 0;
};

}  // namespace velk
