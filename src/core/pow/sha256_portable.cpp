// Plain C++ SHA-256 compression (FIPS 180-4), used where the CPU has no SHA
// extensions. Gives the same digests as the SHA-NI kernel.
#include <cstring>

#include "core/pow/sha256_kernels.h"

namespace velk::pow_detail {
namespace {

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// One round on the working variables v = a..h with message word w (for the
// plan; the compression below keeps its variables in registers).
void one_round(std::uint32_t v[8], std::uint32_t k, std::uint32_t w) {
  const std::uint32_t t1 = v[7] + (rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25)) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + k + w;
  const std::uint32_t t2 = (rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
  for (int i = 7; i > 0; --i) v[i] = v[i - 1];
  v[4] += t1;
  v[0] = t1 + t2;
}

}  // namespace

void compress_portable(std::uint32_t h[8], const std::uint8_t* data, std::size_t blocks) noexcept {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
      std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[t] + w[t];
      std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
}

void prepare_lanes(AttemptPlan& plan) noexcept {
  for (std::size_t t = 0; t < 32; ++t) plan.tail_w[t] = t < 16 * plan.tail_blocks ? load_be32(plan.tail + 4 * t) : 0;
  // Rounds 0 and 1 of a word tail see only the constant block count.
  for (int i = 0; i < 8; ++i) plan.after2[i] = plan.mid[i];
  if (plan.word_tail) {
    one_round(plan.after2, kSha256K[0], plan.tail_w[0]);
    one_round(plan.after2, kSha256K[1], plan.tail_w[1]);
  }
}

void digest_portable(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept {
  // Inner hash: SHA-256 of the nonce's 8 little-endian bytes, one padded block.
  std::uint8_t block[64] = {};
  for (int i = 0; i < 8; ++i) block[i] = std::uint8_t(nonce >> (8 * i));
  block[8] = 0x80;
  block[63] = 64;  // message length in bits
  std::uint32_t inner[8];
  std::memcpy(inner, kSha256Iv, sizeof inner);
  compress_portable(inner, block, 1);

  std::uint8_t tail[128];
  std::memcpy(tail, plan.tail, 64 * plan.tail_blocks);
  for (int i = 0; i < 8; ++i) store_be32(tail + plan.inner_offset + 4 * i, inner[i]);
  std::uint32_t h[8];
  std::memcpy(h, plan.mid, sizeof h);
  compress_portable(h, tail, plan.tail_blocks);
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, h[i]);
}

void hash_portable_x1(const AttemptPlan& plan, PowAttempt* attempts) noexcept {
  digest_portable(plan, attempts->nonce, attempts->digest.data());
}

void hash_portable_n(const AttemptPlan& plan, PowAttempt* attempts, unsigned n) noexcept {
  for (unsigned i = 0; i < n; ++i) digest_portable(plan, attempts[i].nonce, attempts[i].digest.data());
}

}  // namespace velk::pow_detail
