#pragma once
// Wallet names and the file names derived from them.
#include <string>
#include <string_view>

namespace velk {

// The name a user typed, reduced to Unicode letters and numbers, spaces, "_"
// and "-", trimmed. May be empty.
std::string sanitize_wallet_name(std::string_view typed);

// File stem of a created wallet: the sanitized name with spaces as "_",
// "Wallet" when the name is empty.
std::string created_wallet_stem(std::string_view sanitized_name);
// File stem of an imported wallet: the sanitized name unchanged.
std::string imported_wallet_stem(std::string_view sanitized_name);

// "{stem}.json" for counter 0, else "{stem}_{counter}.json".
std::string wallet_file_candidate(std::string_view stem, unsigned counter);

// A file name without its last extension; leading dots do not start one
// ("a.json" -> "a", ".json" -> ".json").
std::string file_stem(std::string_view file_name);

// Whether two file names are the same to a file system that ignores case.
bool same_file_name(std::string_view a, std::string_view b);
// The pointer's own name, in any case: never a wallet, on a file system that
// ignores case it is the pointer itself.
bool is_pointer_file_name(std::string_view file_name);

// Whether a file name ends in ".json" (exactly, lower case) and is not the
// pointer: the files that count as wallets.
bool is_wallet_file_name(std::string_view file_name);

// A single path component that stays inside its folder: not empty, not "."
// or "..", no "/", "\\" or NUL (nor ":" on Windows).
bool is_plain_file_name(std::string_view name);

// A stem made only of what the naming rules produce (letters, numbers,
// spaces, "_", "-"), so a file name built from it cannot leave the folder.
bool is_valid_wallet_stem(std::string_view stem);

inline constexpr std::string_view ACTIVE_WALLET_FILE = "active_wallet.json";
inline constexpr std::string_view DEFAULT_WALLET_NAME = "Wallet";

}  // namespace velk
