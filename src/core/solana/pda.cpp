/*
 * Derives addresses by hashing caller seeds with a program id and keeps only those that are not
 * Ed25519 points, so that no private key can exist for them. Both the fixed and the searching
 * variant check the seed limits, build the hash with pda_hash and pass it to is_on_curve. The
 * curve test runs on OpenSSL big numbers, with constants shared by all calls. Arithmetic and
 * allocation failures throw Error, so they can't be mistaken for an on- or off-curve answer.
 */
#include "core/solana/pda.h"

#include <openssl/bn.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/crypto/sha256.h"
#include "core/util/error.h"

namespace velk {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using CtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

BnPtr bn() {
  BnPtr b(BN_new(), BN_free);
  if (!b) throw Error("Out of memory in curve test");
  return b;
}

// Takes OpenSSL's status, where 1 means success. Calls that return a pointer are tested for null
// and reported through check(0).
void check(int ok) {
  if (ok != 1) throw Error("Big-number arithmetic failed in curve test");
}

// p = 2^255 - 19 and d = -121665 / 121666 mod p, computed once.
struct CurveConstants {
  BnPtr p = bn();
  BnPtr d = bn();
  CurveConstants() {
    CtxPtr ctx(BN_CTX_new(), BN_CTX_free);
    if (!ctx) throw Error("Out of memory in curve test");
    check(BN_set_word(p.get(), 1));
    check(BN_lshift(p.get(), p.get(), 255));
    check(BN_sub_word(p.get(), 19));
    BnPtr num = bn(), den = bn();
    check(BN_set_word(num.get(), 121665));
    // The field has no negative numbers, so -121665 is stored as p - 121665.
    check(BN_sub(num.get(), p.get(), num.get()));  // -121665 mod p
    check(BN_set_word(den.get(), 121666));
    if (!BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get())) check(0);
    check(BN_mod_mul(d.get(), num.get(), den.get(), p.get(), ctx.get()));
  }
};

// Built on first use; C++ makes that initialization thread-safe and retries it on the next call if
// the constructor threw. Callers only read the numbers, so they can be shared, while each call
// brings its own BN_CTX.
const CurveConstants& curve() {
  static const CurveConstants c;
  return c;
}

// `extra` reserves room for a seed the caller adds later. With extra = 1, 15 seeds pass (15 + 1 =
// 16) and 16 throw.
void check_seeds(const std::vector<ByteView>& seeds, std::size_t extra) {
  if (seeds.size() + extra > MAX_SEEDS)
    throw Error("Too many seeds for a program address: at most " + std::to_string(MAX_SEEDS));
  for (auto s : seeds)
    if (s.size() > MAX_SEED_LEN)
      throw Error("Seed too long for a program address: " + std::to_string(s.size()) + " bytes (max 32)");
}

// Seeds are joined without separators or lengths, so {"ab", "c"} and {"a", "bc"} hash alike. The
// bump goes where one more seed would, so passing it as the last seed to create_program_address
// gives the same address.
Hash32 pda_hash(const std::vector<ByteView>& seeds, ByteView bump, const Pubkey& program_id) {
  static constexpr std::string_view kMarker = "ProgramDerivedAddress";
  Bytes pre;
  for (auto s : seeds) pre.insert(pre.end(), s.begin(), s.end());
  pre.insert(pre.end(), bump.begin(), bump.end());
  pre.insert(pre.end(), program_id.bytes.begin(), program_id.bytes.end());
  pre.insert(pre.end(), kMarker.begin(), kMarker.end());
  return sha256(pre);
}

}  // namespace

bool is_on_curve(ByteView bytes32) {
  if (bytes32.size() != 32) throw Error("Curve test needs 32 bytes");
  const auto& c = curve();
  CtxPtr ctx(BN_CTX_new(), BN_CTX_free);
  if (!ctx) throw Error("Out of memory in curve test");
  // Little-endian y with the sign bit cleared, reduced mod p like the runtime's field load.
  std::array<std::uint8_t, 32> le{};
  std::copy(bytes32.begin(), bytes32.end(), le.begin());
  le[31] &= 0x7f;
  BnPtr y = bn(), y2 = bn(), u = bn(), v = bn(), w = bn();
  if (!BN_lebin2bn(le.data(), 32, y.get())) check(0);
  check(BN_nnmod(y.get(), y.get(), c.p.get(), ctx.get()));
  check(BN_mod_sqr(y2.get(), y.get(), c.p.get(), ctx.get()));
  check(BN_one(w.get()));
  check(BN_mod_sub(u.get(), y2.get(), w.get(), c.p.get(), ctx.get()));     // y² − 1
  check(BN_mod_mul(v.get(), c.d.get(), y2.get(), c.p.get(), ctx.get()));
  check(BN_mod_add(v.get(), v.get(), w.get(), c.p.get(), ctx.get()));      // d·y² + 1
  // d is not a square, so d·y² + 1 never vanishes; u/v is a square iff u·v is.
  check(BN_mod_mul(w.get(), u.get(), v.get(), c.p.get(), ctx.get()));
  // Must come before the Kronecker test, which yields 0 here and would read as off-curve. For y =
  // 1, u = 0, so the product is 0 and the point is valid.
  if (BN_is_zero(w.get())) return true;  // x = 0
  int k = BN_kronecker(w.get(), c.p.get(), ctx.get());
  // BN_kronecker reports an error as -2; without this line a failure would be returned as "off the
  // curve".
  if (k == -2) check(0);
  return k == 1;
}

std::optional<Pubkey> try_create_program_address(const std::vector<ByteView>& seeds,
                                                 const Pubkey& program_id) {
  check_seeds(seeds, 0);
  Hash32 h = pda_hash(seeds, {}, program_id);
  if (is_on_curve(h)) return std::nullopt;
  Pubkey k;
  k.bytes = h;
  return k;
}

Pubkey create_program_address(const std::vector<ByteView>& seeds, const Pubkey& program_id) {
  auto k = try_create_program_address(seeds, program_id);
  if (!k) throw Error("Invalid seeds, address must fall off the curve");
  return *k;
}

std::pair<Pubkey, std::uint8_t> find_program_address(const std::vector<ByteView>& seeds,
                                                     const Pubkey& program_id) {
  check_seeds(seeds, 1);
  for (int bump = 255; bump >= 1; --bump) {
    std::uint8_t b = static_cast<std::uint8_t>(bump);
    Hash32 h = pda_hash(seeds, ByteView(&b, 1), program_id);
    if (!is_on_curve(h)) {
      Pubkey k;
      k.bytes = h;
      return {k, b};
    }
  }
  throw Error("Unable to find a viable program address bump seed");
}

}  // namespace velk
