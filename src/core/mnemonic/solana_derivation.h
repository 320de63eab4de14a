#pragma once
// The Solana wallet of a recovery phrase: BIP-39 seed, then SLIP-0010 along
// the BIP-44 levels purpose 44, coin 501, account 0, change 0, index 0.
#include <string_view>

#include "core/solana/keypair.h"

namespace velk {

// The five hardened levels the key is derived along.
inline constexpr std::string_view SOLANA_DERIVATION_PATH = "m/44'/501'/0'/0'/0'";
// What wallet files record as "derivation_path" (a fixed label, read by nothing).
inline constexpr std::string_view SOLANA_DERIVATION_PATH_LABEL = "m/44'/501'/0'/0'";

// The keypair whose ed25519 seed is the derived private key. Intermediate
// secrets are wiped before returning.
Keypair keypair_from_mnemonic(std::string_view phrase, std::string_view passphrase = "");

}  // namespace velk
