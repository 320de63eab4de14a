/*
 * Derives ed25519 keys from a seed by repeated HMAC-SHA512. The seed gives a master node, and each
 * path level then hashes the current key under the current chain code to give the next node.
 * Textual paths are parsed into indices first, so a bad path throws before any key is derived.
 */
#include "core/mnemonic/slip10.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include "core/util/error.h"

namespace velk {
namespace {

// HMAC-SHA512 of data under key, split into the child key and chain code.
Slip10Node hmac_split(ByteView key, ByteView data) {
  std::array<std::uint8_t, 64> out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len) ||
      len != out.size()) {
    secure_wipe(out.data(), out.size());
    throw Error("SLIP-0010 derivation failed");
  }
  Slip10Node node;
  std::copy(out.begin(), out.begin() + 32, node.key.begin());
  std::copy(out.begin() + 32, out.end(), node.chain_code.begin());
  secure_wipe(out.data(), out.size());
  return node;
}

}  // namespace

Slip10Node::~Slip10Node() {
  secure_wipe(key.data(), key.size());
  secure_wipe(chain_code.data(), chain_code.size());
}

Slip10Node slip10_master(ByteView seed) {
  if (seed.size() < 16 || seed.size() > 64)
    throw Error("SLIP-0010 seed must be 16 to 64 bytes, got " + std::to_string(seed.size()));
  return hmac_split(as_bytes("ed25519 seed"), seed);
}

Slip10Node slip10_child(const Slip10Node& parent, std::uint32_t index) {
  if (index < HARDENED_OFFSET) throw Error("ed25519 derivation supports hardened levels only");
  // 0x00 || parent key || index (big-endian)
  std::array<std::uint8_t, 37> data{};
  // Byte 0 stays zero from the initialisation; the key fills bytes 1 to 32.
  std::copy(parent.key.begin(), parent.key.end(), data.begin() + 1);
  // Most significant byte first: 0x8000002C puts 80 00 00 2C into bytes 33 to 36.
  for (int i = 0; i < 4; ++i) data[33 + i] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
  Slip10Node child = hmac_split(parent.chain_code, data);
  secure_wipe(data.data(), data.size());
  return child;
}

std::vector<std::uint32_t> parse_hardened_path(std::string_view path) {
  // The view is consumed level by level below, so this copy keeps the whole path for the error
  // message.
  const std::string text(path);
  auto fail = [&]() -> Error { return Error("Invalid derivation path: " + text); };
  if (path.empty() || path[0] != 'm') throw fail();
  path.remove_prefix(1);
  std::vector<std::uint32_t> out;
  while (!path.empty()) {
    if (path[0] != '/') throw fail();
    path.remove_prefix(1);
    std::size_t end = path.find('/');
    std::string_view level = path.substr(0, end);
    // Leaves the next '/' in front for the check at the top of the loop. A trailing slash, as in
    // "m/", therefore yields an empty level, which the size check refuses.
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    if (level.size() < 2) throw fail();
    char mark = level.back();
    if (mark != '\'' && mark != 'H' && mark != 'h') throw Error("ed25519 derivation supports hardened levels only");
    level.remove_suffix(1);
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(level.data(), level.data() + level.size(), value);
    // The ptr test refuses leftovers such as "4x'". The range test keeps bit 31 free, so 44'
    // becomes 0x8000002C and no two numbers share an index.
    if (ec != std::errc() || ptr != level.data() + level.size() || value >= HARDENED_OFFSET) throw fail();
    out.push_back(value | HARDENED_OFFSET);
  }
  return out;
}

Slip10Node slip10_derive(ByteView seed, const std::vector<std::uint32_t>& path) {
  Slip10Node node = slip10_master(seed);
  // The child is complete before it replaces its parent. With no levels ("m") the master itself is
  // returned.
  for (std::uint32_t index : path) node = slip10_child(node, index);
  return node;
}

Slip10Node slip10_derive(ByteView seed, std::string_view path) {
  return slip10_derive(seed, parse_hardened_path(path));
}

}  // namespace velk
