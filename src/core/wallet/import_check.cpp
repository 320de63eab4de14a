#include "core/wallet/import_check.h"

#include <algorithm>

#include "core/crypto/base58.h"
#include "core/solana/keypair.h"
#include "core/wallet/unicode_text.h"

namespace velk {

CheckedImportKey::~CheckedImportKey() { secure_wipe(secret); }

CheckedImportKey check_import_key(std::string_view public_key_text, std::string_view private_key_text) {
  CheckedImportKey out;
  {
    std::string priv = trim_white_space(private_key_text);
    try {
      out.secret = base58_decode(priv);
    } catch (const std::exception&) {
      secure_wipe(priv);
      throw ImportKeyError(ImportKeyProblem::InvalidPrivateKey, INVALID_PRIVATE_KEY_TEXT);
    }
    secure_wipe(priv);
  }
  if (out.secret.size() != 64 && out.secret.size() != 32)
    throw ImportKeyError(ImportKeyProblem::InvalidPrivateKey, INVALID_PRIVATE_KEY_TEXT);

  const Pubkey own = public_key_of_seed(ByteView(out.secret.data(), 32));
  if (out.secret.size() == 64 && !std::equal(own.bytes.begin(), own.bytes.end(), out.secret.begin() + 32))
    throw ImportKeyError(ImportKeyProblem::KeysDoNotMatch, KEYS_DO_NOT_MATCH_TEXT);

  Pubkey typed;
  try {
    typed = Pubkey::from_base58(trim_white_space(public_key_text));
  } catch (const std::exception&) {
    throw ImportKeyError(ImportKeyProblem::KeysDoNotMatch, KEYS_DO_NOT_MATCH_TEXT);
  }
  if (typed != own) throw ImportKeyError(ImportKeyProblem::KeysDoNotMatch, KEYS_DO_NOT_MATCH_TEXT);
  out.address = own.to_base58();
  return out;
}

}  // namespace velk
