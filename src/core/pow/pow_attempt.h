#pragma once
#include <cstdint>

#include "core/crypto/sha256.h"

namespace velk {

// One proof-of-work attempt: a nonce and its digest.
struct PowAttempt {
  std::uint64_t nonce;
  Hash32 digest;
};

// The most attempts any kernel hashes in one call.
inline constexpr unsigned kMaxPowLanes = 16;

}  // namespace velk
