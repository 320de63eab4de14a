/*
 * Turns a recovery phrase into a keypair by way of its seed and the derived node, wiping the seed
 * whether derivation succeeds or throws.
 */
#include "core/mnemonic/solana_derivation.h"

#include "core/mnemonic/bip39.h"
#include "core/mnemonic/slip10.h"

namespace velk {

Keypair keypair_from_mnemonic(std::string_view phrase, std::string_view passphrase) {
  auto seed = mnemonic_to_seed(phrase, passphrase);
  try {
    Slip10Node node = slip10_derive(seed, SOLANA_DERIVATION_PATH);
    secure_wipe(seed.data(), seed.size());
    return Keypair::from_seed(node.key);
  } catch (...) {
    secure_wipe(seed.data(), seed.size());
    throw;
  }
}

}  // namespace velk
