#pragma once
// Wallet records protected by a password. A protected record keeps its clear
// members ("public_key", "derivation_path", "name", "imported") and holds its
// secrets ("solana", "mnemonic", "secret_key") only in an "encrypted" member,
// where they first stood:
//
//   "encrypted": {
//     "kdf": "argon2id", "version": 19, "t_cost": 3, "m_cost_kib": 196608, "parallelism": 1,
//     "salt": "<base64 of 16 bytes>",
//     "cipher": "xchacha20-poly1305-ietf",
//     "nonce": "<base64 of 24 bytes>",
//     "ciphertext": "<base64 of the encrypted secrets followed by the 16-byte tag>"
//   }
//
// The key is Argon2id of the password (libsodium's crypto_pwhash); the
// plaintext is the compact JSON object of the secret members; the record's
// "public_key" text is the additional data, so a ciphertext moved to another
// record does not open.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/bytes.h"
#include "core/util/error.h"
#include "core/wallet/wallet_json.h"

namespace velk {

inline constexpr std::string_view WRONG_PASSWORD_TEXT = "Wrong password.";

// The password did not open the record (or the record was changed since).
class WrongPasswordError : public Error {
 public:
  WrongPasswordError() : Error(std::string(WRONG_PASSWORD_TEXT)) {}
};

// Argon2id cost: passes over memory and memory in KiB (one lane).
struct KdfCost {
  std::uint64_t t_cost;
  std::uint64_t m_cost_kib;
};
// About half a second on the machine the program was tuned on.
inline constexpr KdfCost DEFAULT_KDF_COST{3, 192 * 1024};
// What a record may ask for; beyond these a file could stall or exhaust the machine.
inline constexpr KdfCost MIN_KDF_COST{1, 8};
inline constexpr KdfCost MAX_KDF_COST{16, 1024 * 1024};

// The members that are secret; everything else stays in the clear.
bool is_secret_member(std::string_view name);
// True when the record has an "encrypted" member.
bool is_protected_record(const Json& record);

// The record with its secret members replaced by "encrypted" (fresh salt and
// nonce). Throws Error for a record that is already protected or holds no
// secret, or when the library fails.
Json protect_record(const Json& record, std::string_view password, KdfCost cost = DEFAULT_KDF_COST);

// The record as it was before protection (members in their old order).
// Throws WrongPasswordError when the password (or the record) does not
// match, Error for an "encrypted" member of another layout or out-of-bounds
// cost.
Json unprotect_record(const Json& record, std::string_view password);

// Overwrites the secret members' values (numbers to 0, text to zeros) before
// a record goes away.
void wipe_record_secrets(Json& record);

// Derives the Argon2id key of the password (for the benchmark).
void derive_record_key(std::string_view password, const std::uint8_t* salt16, KdfCost cost, std::uint8_t* key32);

}  // namespace velk
