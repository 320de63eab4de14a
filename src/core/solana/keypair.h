#pragma once
// An Ed25519 keypair in Solana's 64-byte form: 32-byte seed then 32-byte public key.
#include <array>
#include <cstdint>

#include "core/solana/pubkey.h"
#include "core/util/bytes.h"

namespace velk {

using Signature = std::array<std::uint8_t, 64>;

class Keypair {
 public:
  // Fresh key from OpenSSL's secure generator; throws Error when no randomness is available.
  static Keypair generate();
  // From a 32-byte secret seed.
  static Keypair from_seed(ByteView seed32);
  // From the 64-byte form; the second half must be the public key of the first
  // ("Invalid keypair: public key does not match secret key").
  static Keypair from_bytes(ByteView bytes64);

  Keypair(const Keypair&) = default;
  Keypair& operator=(const Keypair&) = default;
  ~Keypair();

  const Pubkey& pubkey() const { return pub_; }
  // The 64-byte secret form; callers that copy it out wipe their copy.
  const std::array<std::uint8_t, 64>& secret() const { return secret_; }
  ByteView seed() const { return {secret_.data(), 32}; }

  Signature sign(ByteView message) const;

 private:
  Keypair() = default;
  std::array<std::uint8_t, 64> secret_{};
  Pubkey pub_;
};

bool verify_signature(const Pubkey& key, ByteView message, const Signature& sig);
// Public key of a 32-byte seed.
Pubkey public_key_of_seed(ByteView seed32);

}  // namespace velk
