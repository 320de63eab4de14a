/*
 * Does the work that all attempts under one challenge, address and block count share. The
 * constructor picks the digest functions, runs the whole 64-byte blocks of the constant prefix
 * into a midstate and lays out the padded tail; digest() and digest2() then call through the
 * chosen pointers with that plan. pow_preimage() builds the same message byte by byte, without the
 * plan.
 */
#include "core/pow/pow_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/pow/pow_kernel.h"
#include "core/util/error.h"

namespace velk {

namespace {

constexpr std::size_t kAddressSize = 32;

void check_address(ByteView address) {
  if (address.size() != kAddressSize) throw Error("Wallet address must be 32 bytes");
}

// Starts at 1 because PowBatch uses 0 for an empty batch. Relaxed order is enough: only uniqueness
// matters.
std::atomic<std::uint64_t> next_context_id{1};

void put_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

void digest2_portable(const pow_detail::AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t* d0,
                      std::uint8_t* d1) noexcept {
  pow_detail::digest_portable(plan, n0, d0);
  pow_detail::digest_portable(plan, n1, d1);
}

}  // namespace

bool sha_ni_supported() noexcept {
  static const bool supported = pow_detail::cpu_has_sha_ni();
  return supported;
}

bool avx_supported() noexcept {
  static const bool supported = pow_detail::cpu_has_avx();
  return supported;
}

PowContext::PowContext(ByteView challenge, ByteView address, std::uint64_t block_count, ShaBackend backend)
    : challenge_(challenge.begin(), challenge.end()),
      block_count_(block_count),
      id_(next_context_id.fetch_add(1, std::memory_order_relaxed)) {
  check_address(address);
  std::copy(address.begin(), address.end(), address_.begin());
  bool ni = false;
  switch (backend) {
    // May run the self-check, which builds its own contexts as Portable; with Auto they would
    // re-enter the static initialisation in progress.
    case ShaBackend::Auto: ni = sha_ni_trusted(); break;
    case ShaBackend::Portable: break;
    case ShaBackend::ShaNi:
      if (!sha_ni_supported()) throw Error("SHA extensions not available on this CPU");
      ni = true;
      break;
  }
  backend_ = ni ? ShaBackend::ShaNi : ShaBackend::Portable;
  digest_ = !ni ? &pow_detail::digest_portable
                : avx_supported() ? &pow_detail::digest_sha_ni_avx : &pow_detail::digest_sha_ni_sse;
  digest2_ = !ni ? &digest2_portable
                 : avx_supported() ? &pow_detail::digest2_sha_ni_avx : &pow_detail::digest2_sha_ni_sse;

  // The constant part of the preimage: challenge, address, block count.
  Bytes prefix(challenge_);
  prefix.insert(prefix.end(), address_.begin(), address_.end());
  std::uint8_t bc[8];
  put_le64(bc, block_count);
  prefix.insert(prefix.end(), bc, bc + 8);

  // The padding between the 0x80 byte and the length relies on these zeros.
  std::memset(&plan_, 0, sizeof plan_);
  std::memcpy(plan_.mid, pow_detail::kSha256Iv, sizeof plan_.mid);
  const std::size_t full = prefix.size() / 64;
  pow_detail::compress_portable(plan_.mid, prefix.data(), full);

  const std::size_t rest = prefix.size() - 64 * full;
  plan_.inner_offset = rest;
  // 32 bytes of inner hash, then 9 for 0x80 and the length. A 32-byte challenge gives a 72-byte
  // prefix, so rest = 8 and 49 bytes fit one block; rest = 24 needs 65, so two.
  plan_.tail_blocks = rest + 32 + 9 <= 64 ? 1 : 2;
  std::memcpy(plan_.tail, prefix.data() + 64 * full, rest);
  plan_.tail[rest + 32] = 0x80;
  // Counts the blocks already in the midstate too: 72 + 32 bytes give 832 bits. Stored big-endian,
  // unlike the block count.
  const std::uint64_t bits = 8 * std::uint64_t(prefix.size() + 32);
  std::uint8_t* len = plan_.tail + 64 * plan_.tail_blocks - 8;
  for (int i = 0; i < 8; ++i) len[i] = std::uint8_t(bits >> (56 - 8 * i));
  plan_.word_tail = plan_.tail_blocks == 1 && rest == 8;
  pow_detail::prepare_lanes(plan_);
  // Tests the CPU, not backend_, because the self-check runs SHA-NI kernels on Portable contexts.
  if (sha_ni_supported() && plan_.word_tail) pow_detail::prepare_sha_ni(plan_);
}

bool PowContext::same_inputs(ByteView challenge, ByteView address, std::uint64_t block_count) const noexcept {
  // The size test must come first: the three-iterator std::equal below reads address_ without a
  // bound.
  return block_count == block_count_ && address.size() == kAddressSize &&
         std::equal(address.begin(), address.end(), address_.begin()) &&
         std::equal(challenge.begin(), challenge.end(), challenge_.begin(), challenge_.end());
}

Hash32 pow_digest(ByteView challenge, ByteView address, std::uint64_t block_count, std::uint64_t nonce) {
  return PowContext(challenge, address, block_count).digest(nonce);
}

Bytes pow_preimage(ByteView challenge, ByteView address, std::uint64_t block_count, std::uint64_t nonce) {
  check_address(address);
  std::uint8_t n[8];
  put_le64(n, nonce);
  const Hash32 inner = sha256(ByteView(n, 8));
  // Field order and byte order must match the constructor's prefix, or this would no longer hash
  // to digest(nonce).
  Bytes out(challenge.begin(), challenge.end());
  out.insert(out.end(), address.begin(), address.end());
  std::uint8_t bc[8];
  put_le64(bc, block_count);
  out.insert(out.end(), bc, bc + 8);
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

}  // namespace velk
