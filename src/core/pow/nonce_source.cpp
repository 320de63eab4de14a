/*
 * Seeds the 256-bit state that next() draws from, and moves it far ahead for separate streams.
 * Both constructors leave a state that is not all zero.
 */
#include "core/pow/nonce_source.h"

#include <openssl/rand.h>

#include <random>

namespace velk {

namespace {
// SplitMix64: spreads one seed word over the generator's 256-bit state.
std::uint64_t splitmix64(std::uint64_t& x) noexcept {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}
}  // namespace

NonceSource::NonceSource() {
  std::uint64_t seed[4] = {};
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed), sizeof seed) != 1) {
    std::random_device rd;
    for (auto& w : seed) w = (std::uint64_t(rd()) << 32) ^ rd();
  }
  for (int i = 0; i < 4; ++i) s_[i] = seed[i];
  // The one state the generator cannot leave; 2^-256 likely, but cheap to rule out.
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) seed_from(0);
}

NonceSource::NonceSource(std::uint64_t seed) noexcept { seed_from(seed); }

void NonceSource::jump() noexcept {
  static constexpr std::uint64_t kJump[] = {0x180ec6d33cfd0aba, 0xd5a61266f0c9392c, 0xa9582618e03fc9aa,
                                            0x39abdc4529b1661c};
  // The state update is linear under XOR, so XORing together the states met at the set bits of
  // kJump gives the state 2^128 steps on. next() must run for clear bits too.
  std::uint64_t t[4] = {};
  for (const std::uint64_t word : kJump) {
    for (int b = 0; b < 64; ++b) {
      if (word & (std::uint64_t{1} << b)) {
        for (int i = 0; i < 4; ++i) t[i] ^= s_[i];
      }
      next();
    }
  }
  for (int i = 0; i < 4; ++i) s_[i] = t[i];
}

void NonceSource::seed_from(std::uint64_t seed) noexcept {
  std::uint64_t x = seed;
  // x moves on with each call and the mixing is one-to-one, so the four words differ and at most
  // one is zero.
  for (auto& w : s_) w = splitmix64(x);
}

}  // namespace velk
