#pragma once
// Probes of the two optional facilities, run once at start.
#include <string>

namespace velk {

// SHA-256 of the BIP-39 English word list as shipped (2048 lines, each ending in "\n").
inline constexpr const char* BIP39_ENGLISH_SHA256 =
    "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";

// The mnemonic facility is our own code plus the shipped word list: it is
// present when the list can be read and is exactly the standard one.
bool probe_mnemonic_facility(const std::string& wordlist_path);

// The QR encoder is libqrencode, loaded at run time so that the program
// starts without it.
bool probe_qr_encoder();

}  // namespace velk
