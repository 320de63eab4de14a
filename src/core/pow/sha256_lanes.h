#pragma once
// Multi-buffer SHA-256 of proof-of-work attempts: every SIMD lane hashes its
// own nonce, so a vector of L lanes runs L attempts for the instructions of
// one. Each instruction set's translation unit defines an operations struct
// and instantiates Sha256Lanes with it; every function here carries the
// target attribute that unit gives as VELK_LANES_TARGET, and the unit checks
// the CPU before it calls in.
//
// The operations struct provides: a vector type V of kLanes 32-bit lanes;
// add, or_, set1, zero, load and store (64-byte aligned); bswap of each lane; rotr<n>, shr<n>;
// shl_n and shr_n by a count known only at run time; xor3 (a ^ b ^ c),
// ch (e ? f : g, bit by bit) and maj (the bitwise majority).
#include <cstdint>

#include "core/pow/pow_attempt.h"
#include "core/pow/sha256_kernels.h"

#ifndef VELK_LANES_TARGET
#error "define VELK_LANES_TARGET before including sha256_lanes.h"
#endif
#define VELK_LANES_INLINE VELK_LANES_TARGET __attribute__((always_inline))

namespace velk::pow_detail {
namespace {

template <class O>
struct Sha256Lanes {
  using V = typename O::V;
  static constexpr int L = O::kLanes;

  VELK_LANES_INLINE static V big_s0(V x) { return O::xor3(O::template rotr<2>(x), O::template rotr<13>(x), O::template rotr<22>(x)); }
  VELK_LANES_INLINE static V big_s1(V x) { return O::xor3(O::template rotr<6>(x), O::template rotr<11>(x), O::template rotr<25>(x)); }
  VELK_LANES_INLINE static V small_s0(V x) { return O::xor3(O::template rotr<7>(x), O::template rotr<18>(x), O::template shr<3>(x)); }
  VELK_LANES_INLINE static V small_s1(V x) { return O::xor3(O::template rotr<17>(x), O::template rotr<19>(x), O::template shr<10>(x)); }

  // The round constants, each repeated across the lanes, so that a round
  // adds its constant straight from memory.
  struct RoundConstants {
    alignas(64) std::uint32_t k[64][L];
  };
  static constexpr RoundConstants kRoundConstants = [] {
    RoundConstants rc{};
    for (int t = 0; t < 64; ++t) {
      for (int j = 0; j < L; ++j) rc.k[t][j] = kSha256K[t];
    }
    return rc;
  }();

  // Rounds Start..63 of one block on the working variables v, without the
  // final addition. The variables are not moved: at round t, a is
  // v[-t mod 8], b the next one and so on, so a round writes only the new a
  // (over the old h) and the new e (over the old d). w holds message words
  // 0..15 and is overwritten by the schedule. Inlined where the caller's
  // words are constants (the inner hash), so that the compiler drops the
  // work on its zero words.
  template <int Start>
  VELK_LANES_INLINE static void rounds(V (&v)[8], V (&w)[16]) {
    // Through an opaque pointer, so the compiler adds each constant from
    // memory rather than building it in a register first.
    const RoundConstants* rc = &kRoundConstants;
    __asm__("" : "+r"(rc));
#pragma GCC unroll 64
    for (int t = Start; t < 64; ++t) {
      if (t >= 16) {
        w[t & 15] = O::add(O::add(small_s1(w[(t - 2) & 15]), w[(t - 7) & 15]),
                           O::add(small_s0(w[(t - 15) & 15]), w[t & 15]));
      }
      const V a = v[(8 - t % 8) % 8], b = v[(9 - t % 8) % 8], c = v[(10 - t % 8) % 8];
      const V e = v[(12 - t % 8) % 8], f = v[(13 - t % 8) % 8], g = v[(14 - t % 8) % 8];
      V& d = v[(11 - t % 8) % 8];
      V& h = v[(15 - t % 8) % 8];
      const V kw = O::add(O::load(rc->k[t]), w[t & 15]);
      const V t1 = O::add(O::add(h, big_s1(e)), O::add(O::ch(e, f, g), kw));
      const V t2 = O::add(big_s0(a), O::maj(a, b, c));
      d = O::add(d, t1);
      h = O::add(t1, t2);
    }
  }

  // The same out of line, on local copies that stay in registers.
  template <int Start>
  VELK_LANES_TARGET __attribute__((noinline)) static void compress(V (&state)[8], const V (&in)[16]) {
    V v[8], w[16];
    for (int i = 0; i < 8; ++i) v[i] = state[i];
    for (int i = 0; i < 16; ++i) w[i] = in[i];
    rounds<Start>(v, w);
    for (int i = 0; i < 8; ++i) state[i] = v[i];
  }

  // s = s + init, the end of a block.
  VELK_LANES_INLINE static void add_state(V (&s)[8], const V (&init)[8]) {
    for (int i = 0; i < 8; ++i) s[i] = O::add(s[i], init[i]);
  }

  VELK_LANES_TARGET static void hash(const AttemptPlan& p, PowAttempt* at) {
    // Inner hash: one block of the nonce's 8 little-endian bytes, whose
    // big-endian words are the byte-swapped halves of the nonce.
    alignas(64) std::uint32_t lo[L], hi[L];
    for (int j = 0; j < L; ++j) {
      lo[j] = __builtin_bswap32(static_cast<std::uint32_t>(at[j].nonce));
      hi[j] = __builtin_bswap32(static_cast<std::uint32_t>(at[j].nonce >> 32));
    }
    V w[16];
    w[0] = O::load(lo);
    w[1] = O::load(hi);
    w[2] = O::set1(0x80000000u);
    for (int t = 3; t < 15; ++t) w[t] = O::zero();
    w[15] = O::set1(64);  // length in bits
    V s[8];
    for (int i = 0; i < 8; ++i) s[i] = O::set1(kSha256Iv[i]);
    rounds<0>(s, w);
    // The initial values are added once the rounds are done, from
    // constants, rather than kept in eight registers through them: the
    // rounds need every register they can get.
    V inner[8];
    for (int i = 0; i < 8; ++i) inner[i] = O::add(s[i], O::set1(kSha256Iv[i]));

    if (p.word_tail) {
      // Tail: block count (words 0, 1), the inner hash (2..9), the padding
      // bit, zeros and the length (10..15); rounds 0 and 1 are in the plan
      // already. Inlined, so that the schedule drops the terms of the zero
      // words 11-13, which every such tail has.
      w[0] = O::set1(p.tail_w[0]);
      w[1] = O::set1(p.tail_w[1]);
      for (int i = 0; i < 8; ++i) w[2 + i] = inner[i];
      w[10] = O::set1(0x80000000u);
      for (int t = 11; t < 14; ++t) w[t] = O::zero();
      w[14] = O::set1(p.tail_w[14]);
      w[15] = O::set1(p.tail_w[15]);
      for (int i = 0; i < 8; ++i) s[(i + 6) % 8] = O::set1(p.after2[i]);
      rounds<2>(s, w);
      for (int i = 0; i < 8; ++i) s[i] = O::add(s[i], O::set1(p.mid[i]));
    } else {
      V mid[8];
      for (int i = 0; i < 8; ++i) mid[i] = O::set1(p.mid[i]);
      outer_general(p, inner, mid, s);
    }

    // Big-endian words, swapped in the vectors, then copied lane by lane.
    alignas(64) std::uint32_t out[8][L];
    for (int i = 0; i < 8; ++i) O::store(out[i], O::bswap(s[i]));
    for (int j = 0; j < L; ++j) {
      std::uint32_t d[8];
      for (int i = 0; i < 8; ++i) d[i] = out[i][j];
      __builtin_memcpy(at[j].digest.data(), d, sizeof d);
    }
  }

  // Any other tail: the inner hash starts at some byte of the tail's one or
  // two blocks. Where it is not word-aligned, each of its words is split
  // between two message words; the shift is the same in every lane.
  VELK_LANES_TARGET static void outer_general(const AttemptPlan& p, const V (&inner)[8], const V (&mid)[8],
                                              V (&s)[8]) {
    V m[32];
    const int words = 16 * static_cast<int>(p.tail_blocks);
    for (int t = 0; t < words; ++t) m[t] = O::set1(p.tail_w[t]);
    const int q = static_cast<int>(p.inner_offset / 4), r = static_cast<int>(p.inner_offset % 4);
    for (int i = 0; i < 8; ++i) {
      if (r == 0) {
        m[q + i] = O::or_(m[q + i], inner[i]);
      } else {
        m[q + i] = O::or_(m[q + i], O::shr_n(inner[i], 8 * r));
        m[q + i + 1] = O::or_(m[q + i + 1], O::shl_n(inner[i], 32 - 8 * r));
      }
    }
    for (int i = 0; i < 8; ++i) s[i] = mid[i];
    for (int b = 0; b < words; b += 16) {
      V init[8], w[16];
      for (int i = 0; i < 8; ++i) init[i] = s[i];
      for (int t = 0; t < 16; ++t) w[t] = m[b + t];
      compress<0>(s, w);
      add_state(s, init);
    }
  }
};

}  // namespace
}  // namespace velk::pow_detail

#undef VELK_LANES_INLINE
