#pragma once
// Random nonces for the proof-of-work search.
//
// Every nonce must be drawn uniformly from the whole 64-bit range: the chance
// that one attempt meets difficulty d is 2^-d only if digests of independent,
// evenly spread nonces are tried. A generator that covers part of the range
// (a 32-bit rand(), a counter restarted on each run, two miners with the same
// seed) repeats nonces and wastes attempts on digests already tested. The
// nonces need not be unpredictable, so a fast generator (xoshiro256**, all
// 64 output bits equidistributed) seeded from the system's secure random
// source is enough; it costs about a nanosecond per draw.
#include <cstdint>

namespace velk {

class NonceSource {
 public:
  // Seeded from OpenSSL's RAND_bytes, or std::random_device if that fails.
  NonceSource();
  // A fixed seed, for reproducible tests.
  explicit NonceSource(std::uint64_t seed) noexcept;

  std::uint64_t next() noexcept {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  std::uint64_t operator()() noexcept { return next(); }

  // Advances the state by 2^128 draws: generators jumped 0, 1, 2... times from
  // one seed draw from disjoint stretches of the sequence (one per hashing thread).
  void jump() noexcept;

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
  void seed_from(std::uint64_t seed) noexcept;

  std::uint64_t s_[4];
};

}  // namespace velk
