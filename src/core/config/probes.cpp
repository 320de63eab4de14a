/*
 * Checks whether the word list is present and intact and whether the QR library is available,
 * giving false for an unreadable file or a null library.
 */
#include "core/config/probes.h"

#include <fstream>
#include <iterator>

#include "core/crypto/sha256.h"
#include "core/pay/qrencode_lib.h"

namespace velk {

bool probe_mnemonic_facility(const std::string& wordlist_path) {
  std::ifstream in(wordlist_path, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Turns down anything above 65536 bytes before hashing it.
  if (text.size() > 64 * 1024) return false;
  return to_hex(sha256(as_bytes(text))) == BIP39_ENGLISH_SHA256;
}

bool probe_qr_encoder() { return QrEncodeLib::get() != nullptr; }

}  // namespace velk
