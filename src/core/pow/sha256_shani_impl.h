#pragma once
// SHA-256 on the CPU's SHA extensions, for one or several interleaved
// attempts. Included by one translation unit per instruction encoding (legacy
// SSE, or VEX where the CPU has AVX, which saves most register copies); each
// defines VELK_SHANI and VELK_SHANI_INLINE with its target attribute first,
// so only these functions use the instructions.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "core/pow/pow_attempt.h"
#include "core/pow/sha256_kernels.h"

#if !defined(VELK_SHANI) || !defined(VELK_SHANI_INLINE)
#error "define VELK_SHANI and VELK_SHANI_INLINE before including sha256_shani_impl.h"
#endif

#define VELK_UNROLL _Pragma("GCC unroll 4")

namespace velk::pow_detail {
namespace {

// The initial hash value in register form: lanes (F, E, B, A) and (H, G, D, C).
alignas(16) constexpr std::uint32_t kIvAbef[4] = {kSha256Iv[5], kSha256Iv[4], kSha256Iv[1], kSha256Iv[0]};
alignas(16) constexpr std::uint32_t kIvCdgh[4] = {kSha256Iv[7], kSha256Iv[6], kSha256Iv[3], kSha256Iv[2]};

VELK_SHANI_INLINE __m128i load4(const std::uint32_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

VELK_SHANI_INLINE __m128i kq(int g) { return load4(kSha256K + 4 * g); }

// Reverses the bytes of each 32-bit lane: message bytes <-> big-endian words.
VELK_SHANI_INLINE __m128i bswap_mask() {
  return _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
}

VELK_SHANI_INLINE void pack_state(const std::uint32_t h[8], __m128i& abef, __m128i& cdgh) {
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
  abcd = _mm_shuffle_epi32(abcd, 0xB1);       // B A D C
  efgh = _mm_shuffle_epi32(efgh, 0x1B);       // H G F E
  abef = _mm_alignr_epi8(abcd, efgh, 8);      // F E B A
  cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);   // H G D C
}

VELK_SHANI_INLINE void unpack_state(__m128i abef, __m128i cdgh, __m128i& abcd, __m128i& efgh) {
  __m128i t = _mm_shuffle_epi32(abef, 0x1B);  // A B E F
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);       // G H C D
  abcd = _mm_blend_epi16(t, cdgh, 0xF0);      // A B C D
  efgh = _mm_alignr_epi8(cdgh, t, 8);         // E F G H
}

// Four rounds on N independent streams, message words already in m. One
// stream's four rounds after the other's: the out-of-order core overlaps
// the streams anyway, and this way each stream's round input lives in
// xmm0 only (the register SHA256RNDS2 takes it in), with no copies.
template <int N>
VELK_SHANI_INLINE void quad(__m128i (&s0)[N], __m128i (&s1)[N], const __m128i (&m)[N], __m128i k) {
  VELK_UNROLL for (int i = 0; i < N; ++i) {
    const __m128i x = _mm_add_epi32(m[i], k);
    s1[i] = _mm_sha256rnds2_epu32(s1[i], s0[i], x);
    s0[i] = _mm_sha256rnds2_epu32(s0[i], s1[i], _mm_shuffle_epi32(x, 0x0E));
  }
}

// Message words 4k..4k+3 from the four groups before them; a is overwritten.
template <int N>
VELK_SHANI_INLINE void schedule(__m128i (&a)[N], const __m128i (&b)[N], const __m128i (&c)[N],
                                const __m128i (&d)[N]) {
  VELK_UNROLL for (int i = 0; i < N; ++i) {
    __m128i t = _mm_sha256msg1_epu32(a[i], b[i]);
    t = _mm_add_epi32(t, _mm_alignr_epi8(d[i], c[i], 4));
    a[i] = _mm_sha256msg2_epu32(t, d[i]);
  }
}

// The 64 rounds of one block, without the final addition. With kSkip2 the
// first two rounds are taken as done: s1 holds ABEF after them and s0 the
// ABEF before them.
template <int N, bool kSkip2>
VELK_SHANI_INLINE void rounds(__m128i (&s0)[N], __m128i (&s1)[N], __m128i (&m0)[N], __m128i (&m1)[N],
                              __m128i (&m2)[N], __m128i (&m3)[N]) {
  if constexpr (kSkip2) {
    const __m128i k = kq(0);
    VELK_UNROLL for (int i = 0; i < N; ++i) {
      __m128i x = _mm_shuffle_epi32(_mm_add_epi32(m0[i], k), 0x0E);
      s0[i] = _mm_sha256rnds2_epu32(s0[i], s1[i], x);
    }
  } else {
    quad<N>(s0, s1, m0, kq(0));
  }
  quad<N>(s0, s1, m1, kq(1));
  quad<N>(s0, s1, m2, kq(2));
  quad<N>(s0, s1, m3, kq(3));
  VELK_UNROLL for (int g = 4; g < 16; g += 4) {
    schedule<N>(m0, m1, m2, m3);
    quad<N>(s0, s1, m0, kq(g));
    schedule<N>(m1, m2, m3, m0);
    quad<N>(s0, s1, m1, kq(g + 1));
    schedule<N>(m2, m3, m0, m1);
    quad<N>(s0, s1, m2, kq(g + 2));
    schedule<N>(m3, m0, m1, m2);
    quad<N>(s0, s1, m3, kq(g + 3));
  }
}

VELK_SHANI void compress_ni(std::uint32_t h[8], const std::uint8_t* data, std::size_t blocks) {
  const __m128i mask = bswap_mask();
  __m128i s0[1], s1[1];
  pack_state(h, s0[0], s1[0]);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i save0 = s0[0], save1 = s1[0];
    __m128i m0[1], m1[1], m2[1], m3[1];
    m0[0] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), mask);
    m1[0] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), mask);
    m2[0] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), mask);
    m3[0] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), mask);
    rounds<1, false>(s0, s1, m0, m1, m2, m3);
    s0[0] = _mm_add_epi32(s0[0], save0);
    s1[0] = _mm_add_epi32(s1[0], save1);
  }
  __m128i abcd, efgh;
  unpack_state(s0[0], s1[0], abcd, efgh);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), abcd);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), efgh);
}

// Inner hash of N nonces (each in the low 64 bits of its vector): one padded
// block each. Returns words H0-3 and H4-7.
template <int N>
VELK_SHANI_INLINE void inner_hash(const __m128i (&nonce)[N], __m128i (&ha)[N], __m128i (&he)[N]) {
  const __m128i mask = bswap_mask();
  const __m128i iv0 = load4(kIvAbef), iv1 = load4(kIvCdgh);
  const __m128i pad = _mm_cvtsi32_si128(0x80);
  __m128i s0[N], s1[N], m0[N], m1[N], m2[N], m3[N];
  VELK_UNROLL for (int i = 0; i < N; ++i) {
    s0[i] = iv0;
    s1[i] = iv1;
    // bytes 0-7: the nonce little-endian; byte 8: the padding bit
    m0[i] = _mm_shuffle_epi8(_mm_unpacklo_epi64(nonce[i], pad), mask);
    m1[i] = _mm_setzero_si128();
    m2[i] = _mm_setzero_si128();
    m3[i] = _mm_set_epi32(64, 0, 0, 0);  // length: 64 bits
  }
  rounds<N, false>(s0, s1, m0, m1, m2, m3);
  VELK_UNROLL for (int i = 0; i < N; ++i) {
    unpack_state(_mm_add_epi32(s0[i], iv0), _mm_add_epi32(s1[i], iv1), ha[i], he[i]);
  }
}

// Outer compression for a one-block tail with the inner hash at byte 8. The
// inner hash's state words are its big-endian message words, so it never
// leaves the registers.
template <int N>
VELK_SHANI_INLINE void outer_word_tail(const AttemptPlan& p, const __m128i (&ha)[N], const __m128i (&he)[N],
                                       std::uint8_t* const (&out)[N]) {
  const __m128i mask = bswap_mask();
  const __m128i mid0 = load4(p.ni_abef), mid1 = load4(p.ni_cdgh), after2 = load4(p.ni_after2);
  const __m128i w0 = load4(p.ni_w0), w2 = load4(p.ni_w2), w3 = load4(p.ni_w3);
  __m128i s0[N], s1[N], m0[N], m1[N], m2[N], m3[N];
  VELK_UNROLL for (int i = 0; i < N; ++i) {
    s0[i] = mid0;
    s1[i] = after2;
    m0[i] = _mm_unpacklo_epi64(w0, ha[i]);        // block count, H0, H1
    m1[i] = _mm_alignr_epi8(he[i], ha[i], 8);      // H2 .. H5
    m2[i] = _mm_unpackhi_epi64(he[i], w2);        // H6, H7, padding
    m3[i] = w3;                                    // padding, length
  }
  rounds<N, true>(s0, s1, m0, m1, m2, m3);
  VELK_UNROLL for (int i = 0; i < N; ++i) {
    __m128i abcd, efgh;
    unpack_state(_mm_add_epi32(s0[i], mid0), _mm_add_epi32(s1[i], mid1), abcd, efgh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[i]), _mm_shuffle_epi8(abcd, mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[i] + 16), _mm_shuffle_epi8(efgh, mask));
  }
}

// Any other tail: the inner hash goes into a copy of the tail bytes.
VELK_SHANI void outer_general(const AttemptPlan& p, __m128i ha, __m128i he, std::uint8_t out[32]) {
  const __m128i mask = bswap_mask();
  alignas(16) std::uint8_t tail[128];
  std::memcpy(tail, p.tail, 64 * p.tail_blocks);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tail + p.inner_offset), _mm_shuffle_epi8(ha, mask));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tail + p.inner_offset + 16), _mm_shuffle_epi8(he, mask));
  std::uint32_t h[8];
  std::memcpy(h, p.mid, sizeof h);
  compress_ni(h, tail, p.tail_blocks);
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(a, mask));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi8(e, mask));
}

// N attempts with their hash chains interleaved: the SHA round instructions
// have a latency of several cycles but accept a new round every cycle or two,
// so independent chains fill the gaps. Inlined into each entry point, so that
// the nonces come straight from where the caller has them.
template <int N>
VELK_SHANI_INLINE void digest_n_ni(const AttemptPlan& p, const __m128i (&nonce)[N], std::uint8_t* const (&out)[N]) {
  __m128i ha[N], he[N];
  inner_hash<N>(nonce, ha, he);
  if (p.word_tail) [[likely]] {
    outer_word_tail<N>(p, ha, he, out);
  } else {
    for (int i = 0; i < N; ++i) outer_general(p, ha[i], he[i], out[i]);
  }
}

template <int N>
VELK_SHANI void hash_n_ni(const AttemptPlan& p, PowAttempt* at) {
  __m128i n[N];
  std::uint8_t* o[N];
  VELK_UNROLL for (int i = 0; i < N; ++i) {
    // Each nonce on its own, as the caller stored it: one load wider than
    // the store that wrote it would have to wait for the store to retire.
    n[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&at[i].nonce));
    o[i] = at[i].digest.data();
  }
  digest_n_ni<N>(p, n, o);
}

VELK_SHANI inline void digest1_ni(const AttemptPlan& p, std::uint64_t nonce, std::uint8_t* out) {
  const __m128i n[1] = {_mm_cvtsi64_si128(static_cast<long long>(nonce))};
  std::uint8_t* const o[1] = {out};
  digest_n_ni<1>(p, n, o);
}

VELK_SHANI inline void digest2_ni(const AttemptPlan& p, std::uint64_t n0, std::uint64_t n1, std::uint8_t* out0,
                           std::uint8_t* out1) {
  const __m128i n[2] = {_mm_cvtsi64_si128(static_cast<long long>(n0)), _mm_cvtsi64_si128(static_cast<long long>(n1))};
  std::uint8_t* const o[2] = {out0, out1};
  digest_n_ni<2>(p, n, o);
}

}  // namespace
}  // namespace velk::pow_detail

#undef VELK_UNROLL
