#include "core/wallet/key_formats.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/crypto/base58.h"
#include "core/util/error.h"
#include "core/util/json_depth.h"
#include "core/wallet/unicode_text.h"

namespace velk {

namespace {

// Wipes a secret buffer on every way out of a scope.
struct WipeOnExit {
  Bytes& bytes;
  ~WipeOnExit() { secure_wipe(bytes); }
};
struct WipeTextOnExit {
  std::string& text;
  ~WipeTextOnExit() { secure_wipe(text); }
};

Keypair from_array_text(const std::string& text) {
  // The JSON library's own messages quote the text they read: none of them
  // may carry the key out, and none of its exception types may escape.
  // An array of numbers nests one level; anything deeper holds a value
  // that is no byte, and is refused before the parser builds it.
  if (json_nesting_depth(text, 1) > 1) throw Error(std::string(KEY_ARRAY_BYTE_ERROR));
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw Error("Invalid secret key array: not valid JSON (error at byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::out_of_range&) {
    // A number too large for any type, such as 1e400: an element out of range.
    throw Error(std::string(KEY_ARRAY_BYTE_ERROR));
  } catch (const nlohmann::json::exception&) {
    throw Error("Invalid secret key array: not valid JSON");
  }
  Bytes bytes;
  WipeOnExit wipe{bytes};
  if (!parsed.is_array()) throw Error(std::string(KEY_ARRAY_LENGTH_ERROR));
  for (auto& v : parsed) {
    if (!v.is_number_integer()) throw Error(std::string(KEY_ARRAY_BYTE_ERROR));
    const auto n = v.get<std::int64_t>();
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 255 : (n < 0 || n > 255))
      throw Error(std::string(KEY_ARRAY_BYTE_ERROR));
    bytes.push_back(static_cast<std::uint8_t>(n));
    v = 0;
  }
  if (bytes.size() != 64) throw Error(std::string(KEY_ARRAY_LENGTH_ERROR));
  return Keypair::from_bytes(bytes);
}

// A keypair from decoded bytes of the hex or base58 form: 64 bytes or a
// 32-byte seed. Other lengths give nothing; a 64-byte key that fails its
// check gives nothing and leaves the failure in `mismatch`.
std::optional<Keypair> from_decoded(const Bytes& bytes, std::optional<std::string>& mismatch) {
  if (bytes.size() == 32) return Keypair::from_seed(bytes);
  if (bytes.size() != 64) return std::nullopt;
  try {
    return Keypair::from_bytes(bytes);
  } catch (const Error& e) {
    if (!mismatch) mismatch = e.what();
    return std::nullopt;
  }
}

}  // namespace

Keypair _keypair_from_any(std::string_view input) {
  std::string text = trim_white_space(input);
  WipeTextOnExit wipe_text{text};

  if (!text.empty() && text.front() == '[') return from_array_text(text);

  std::optional<std::string> mismatch;
  {
    Bytes bytes;
    WipeOnExit wipe{bytes};
    bool decoded = true;
    try {
      bytes = from_hex(text);
    } catch (const std::exception&) {
      decoded = false;
    }
    if (decoded && !bytes.empty())
      if (auto kp = from_decoded(bytes, mismatch)) return *kp;
  }
  {
    Bytes bytes;
    WipeOnExit wipe{bytes};
    bool decoded = true;
    try {
      bytes = base58_decode(text);
    } catch (const std::exception&) {
      decoded = false;
    }
    if (decoded && !bytes.empty())
      if (auto kp = from_decoded(bytes, mismatch)) return *kp;
  }
  // A key that decoded to 64 bytes but failed its check says so, rather than
  // claiming the format is unknown.
  if (mismatch) throw Error(*mismatch);
  throw Error(std::string(UNSUPPORTED_KEY_FORMAT_ERROR));
}

}  // namespace velk
