#pragma once
// The check an import makes before anything is written: the private key must
// be a key the typed address belongs to.
#include <string>
#include <string_view>

#include "core/util/bytes.h"
#include "core/util/error.h"

namespace velk {

inline constexpr std::string_view INVALID_PRIVATE_KEY_TEXT =
    "Invalid private key format.\n\nIt must be base58 encoded and 64 bytes long.";
inline constexpr std::string_view KEYS_DO_NOT_MATCH_TITLE = "Keys do not match";
inline constexpr std::string_view KEYS_DO_NOT_MATCH_TEXT =
    "The public key does not belong to this private key. Check both and try again.";

enum class ImportKeyProblem {
  InvalidPrivateKey,  // not base58, or neither 64 nor 32 bytes
  KeysDoNotMatch,     // halves that disagree, or an address of another key (or none)
};

class ImportKeyError : public Error {
 public:
  ImportKeyError(ImportKeyProblem problem, std::string_view text) : Error(std::string(text)), problem(problem) {}
  ImportKeyProblem problem;
};

// A key that passed the check. The secret is wiped with the object.
struct CheckedImportKey {
  Bytes secret;         // as given: 64 bytes, or a 32-byte seed
  std::string address;  // base58 of the public key, equal to the typed text
  CheckedImportKey() = default;
  CheckedImportKey(const CheckedImportKey&) = delete;
  CheckedImportKey& operator=(const CheckedImportKey&) = delete;
  CheckedImportKey(CheckedImportKey&&) = default;
  ~CheckedImportKey();
};

// The private key text is base58 of 64 bytes (seed, then the seed's public
// key) or of a 32-byte seed; the public key text (both trimmed) must be
// base58 of 32 bytes and equal the seed's public key. Throws ImportKeyError
// with INVALID_PRIVATE_KEY_TEXT or KEYS_DO_NOT_MATCH_TEXT; no text of a
// failure holds any part of either key.
CheckedImportKey check_import_key(std::string_view public_key_text, std::string_view private_key_text);

}  // namespace velk
