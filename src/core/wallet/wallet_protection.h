#pragma once
// Setting, changing and removing a wallet file's password. Every change
// replaces the file atomically: a reader, or the program after a crash,
// finds either the old file or the new one, never a part of either.
#include <string>
#include <string_view>

#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_json.h"

namespace velk {

// Shown when the two typings of a new password differ, or it is empty.
inline constexpr std::string_view PASSWORDS_DIFFER_TEXT = "The two passwords do not match.";
inline constexpr std::string_view EMPTY_PASSWORD_TEXT = "The password must not be empty.";

// The record of a wallet file in the wallets folder. Throws Error.
Json read_wallet_record(std::string_view file_name);
// Whether the wallet file holds a protected record. Throws Error.
bool is_wallet_protected(std::string_view file_name);

// Encrypts the secrets of an unprotected wallet file. Throws Error (already
// protected, empty password, disk failures).
void set_wallet_password(std::string_view file_name, std::string_view password, KdfCost cost = DEFAULT_KDF_COST);
// Re-encrypts a protected wallet file under a new password (fresh salt and
// nonce). WrongPasswordError when old_password does not open it.
void change_wallet_password(std::string_view file_name, std::string_view old_password,
                            std::string_view new_password, KdfCost cost = DEFAULT_KDF_COST);
// Writes the wallet file back in the clear. WrongPasswordError when the
// password does not open it.
void remove_wallet_password(std::string_view file_name, std::string_view password);

// The record with its secrets readable: as stored when unprotected, else
// opened with the password (WrongPasswordError). The caller wipes it with
// wipe_record_secrets.
Json open_wallet_record(const Json& record, std::string_view password);

}  // namespace velk
