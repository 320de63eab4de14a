/*
 * Makes Ed25519 key pairs and signs and verifies with them through OpenSSL. Each way of making a
 * pair ends in from_seed, which derives the public key and stores the seed followed by that key.
 * Signing rebuilds an OpenSSL key from the seed on each call, so no OpenSSL object outlives a
 * function. Failures throw Error, except in verification, which answers false.
 */
#include "core/solana/keypair.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "core/util/error.h"

namespace velk {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The length is checked first because OpenSSL is told to read 32 bytes whatever the view's real
// size.
PkeyPtr private_key(ByteView seed32) {
  if (seed32.size() != 32) throw Error("Invalid secret key: expected a 32-byte seed");
  PkeyPtr k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed32.data(), 32), EVP_PKEY_free);
  if (!k) throw Error("Invalid secret key: Ed25519 key could not be made");
  return k;
}

}  // namespace

Pubkey public_key_of_seed(ByteView seed32) {
  auto k = private_key(seed32);
  Pubkey pub;
  std::size_t n = pub.bytes.size();
  // n goes in as the buffer's capacity and comes back as the length written.
  if (EVP_PKEY_get_raw_public_key(k.get(), pub.bytes.data(), &n) != 1 || n != 32)
    throw Error("Invalid secret key: public key could not be derived");
  return pub;
}

Keypair::~Keypair() { secure_wipe(secret_.data(), secret_.size()); }

Keypair Keypair::generate() {
  std::array<std::uint8_t, 32> seed{};
  if (RAND_priv_bytes(seed.data(), static_cast<int>(seed.size())) != 1)
    throw Error("Secure random generator failed");
  Keypair kp = from_seed(seed);
  // from_seed has copied the seed into the pair, so this stack copy is wiped separately; the
  // destructor covers only secret_.
  secure_wipe(seed.data(), seed.size());
  return kp;
}

Keypair Keypair::from_seed(ByteView seed32) {
  Keypair kp;
  // Deriving comes before copying because it throws unless the seed is 32 bytes, which keeps the
  // copy below within the first half of secret_.
  kp.pub_ = public_key_of_seed(seed32);
  std::copy(seed32.begin(), seed32.end(), kp.secret_.begin());
  std::copy(kp.pub_.bytes.begin(), kp.pub_.bytes.end(), kp.secret_.begin() + 32);
  return kp;
}

Keypair Keypair::from_bytes(ByteView bytes64) {
  if (bytes64.size() != 64)
    throw Error("Invalid keypair: expected 64 bytes, got " + std::to_string(bytes64.size()));
  // The public half is derived afresh and then compared with the supplied one, so mismatched
  // halves never form a pair.
  Keypair kp = from_seed(bytes64.first(32));
  if (!std::equal(kp.pub_.bytes.begin(), kp.pub_.bytes.end(), bytes64.begin() + 32))
    throw Error("Invalid keypair: public key does not match secret key");
  return kp;
}

Signature Keypair::sign(ByteView message) const {
  auto k = private_key(seed());
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Signature sig{};
  std::size_t n = sig.size();
  // Ed25519 hashes internally, so the digest argument stays null and the whole message goes
  // through one EVP_DigestSign call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &n, message.data(), message.size()) != 1 || n != 64)
    throw Error("Ed25519 signing failed");
  return sig;
}

// A false result can mean an unusable key or an OpenSSL setup failure as well as a signature that
// does not match.
bool verify_signature(const Pubkey& key, ByteView message, const Signature& sig) {
  PkeyPtr k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), 32), EVP_PKEY_free);
  if (!k) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

}  // namespace velk
