#pragma once
// Where the wallets live and the operations on their files. Every function
// reads the files afresh; nothing is cached. Paths are UTF-8 text.
//
// Layout under the base folder ($APPDATA when set, even when empty, else the
// home folder):
//   VELKMiner/wallet.json               legacy single wallet (read only)
//   VELKMiner/wallets/                  the wallets folder (0700)
//   VELKMiner/wallets/<name>.json       one wallet record each (0600)
//   VELKMiner/wallets/active_wallet.json  {"active": "<file name>"} (0600)
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/solana/keypair.h"
#include "core/util/bytes.h"
#include "core/util/log_sink.h"
#include "core/wallet/wallet_json.h"
#include "core/wallet/wallet_names.h"

namespace velk {

inline constexpr std::string_view DERIVATION_PATH_TEXT = "m/44'/501'/0'/0'";

// ---- directories ----

// Folder of the per-user data: $APPDATA (when set) or the home folder.
std::string base_dir();
// base / "VELKMiner"; not created.
std::string app_data_dir();
// base / "VELKMiner" / "wallets", created (with parents) when missing.
// Throws Error when it cannot be created.
std::string get_wallets_dir();
// Path of the legacy wallet file; ensures the application data folder exists.
std::string get_wallet_path();
// get_wallets_dir() / "active_wallet.json".
std::string active_pointer_path();
// get_wallets_dir() / file_name; throws Error unless file_name is a single
// plain path component (nothing may point outside the wallets folder).
std::string wallet_file_path(std::string_view file_name);
bool wallet_file_exists(std::string_view file_name);

// ---- the active wallet ----

// Path of the file the pointer names, or nullopt when there is no pointer.
// A pointer without "active" (or with "") gives the wallets folder itself.
// Does not check that the file exists. Throws Error on an unreadable pointer,
// a non-text "active", or a name that is not a plain file name.
std::optional<std::string> get_active_wallet_file();
// The file name part of get_active_wallet_file(), or nullopt when there is no
// pointer or it cannot be read (for list rebuilds, where that counts as none).
// "" for a pointer without "active".
std::optional<std::string> active_wallet_file_name_or_none() noexcept;
// The active wallet's "public_key", or "" when there is no pointer, it names
// nothing, or the file does not exist. Throws Error on unreadable files.
std::string get_active_wallet_address();
// Atomically writes the pointer naming file_name. Throws Error.
void write_active_wallet(std::string_view file_name);
// Removes the pointer when it names file_name; true when it did.
// Throws Error when the pointer cannot be read or removed.
bool clear_active_wallet_if(std::string_view file_name);

// ---- records ----

// A created wallet's record: public_key, solana (64 numbers), mnemonic,
// derivation_path, name, in this order.
Json created_wallet_record(const Keypair& keypair, std::string_view mnemonic, std::string_view name);
// An imported wallet's record: public_key, solana (the given bytes), name,
// imported (true), in this order.
Json imported_wallet_record(std::string_view public_key, ByteView secret, std::string_view name);

// Writes `record` as a new wallet file "{stem}.json", or "{stem}_{n}.json" with
// the smallest free n >= 1 (free as the file system compares names). The name
// is claimed exclusively, so an existing file is never overwritten, even when
// two writers pick the same name at once. Returns the file name used.
// Throws Error (stem not made of name characters, disk failures).
std::string create_wallet_file(std::string_view stem, const Json& record);

// Sanitizes name_typed, names the file (spaces -> "_", "Wallet" when empty) and
// writes a created wallet's record, protected by `password` when one is given
// (never written in the clear then). Returns the file name. Does not touch
// the pointer.
std::string save_created_wallet(const Keypair& keypair, std::string_view mnemonic, std::string_view name_typed,
                                std::optional<std::string_view> password = std::nullopt);
// Sanitizes name_typed (Error "Invalid wallet name" when nothing is left),
// names the file (the name unchanged, spaces kept) and writes an imported
// wallet's record with the trimmed public_key text, protected by `password`
// when one is given. Returns the file name. Does not touch the pointer.
std::string save_imported_wallet(std::string_view public_key, ByteView secret, std::string_view name_typed,
                                 std::optional<std::string_view> password = std::nullopt);

// ---- listing and removal ----

struct WalletEntry {
  std::string display_name;  // the trimmed "name", else the file stem
  std::string file_name;     // e.g. "Main_Wallet.json"
};
// Wallet files in directory order (not sorted); the pointer and names not
// ending in ".json" are skipped. A file that cannot be read or parsed, or whose
// "name" is not text, is listed under its stem and logged as
// "⚠️ Could not read {file name}: {error}" (WARN). Throws Error when the
// folder cannot be listed.
std::vector<WalletEntry> list_wallets(const LogSink& log);

// Removes the wallet file; throws Error when it cannot (missing included).
void remove_wallet_file(std::string_view file_name);

// Removes the temporaries that wallet and pointer writes leave in the wallets
// folder when the program is killed midway (each may hold a whole secret).
// Only regular files of exactly that name form go; each is logged as
// "ℹ️ Removed left-over temporary file {name}" (DEBUG), a failure as
// "⚠️ Could not remove left-over temporary file {name}: {error}" (WARN).
// Never throws.
void remove_leftover_temporaries(const LogSink& log) noexcept;

// ---- reading and loading ----

// The friendly name of a record: its "name" when present and not empty,
// else the stem of file_name.
std::string friendly_wallet_name(const Json& record, std::string_view file_name);

// The active wallet's record, else the legacy wallet's, else nullopt. Any
// failure logs "❌ Failed to read wallet JSON: {error}" (ERROR) and gives
// nullopt without trying the legacy file.
std::optional<Json> _read_wallet_json(const LogSink& log);

// Called with a loaded wallet's address (never empty) before its log line.
using ShowAddress = std::function<void(const std::string& address)>;

// Reads the wallet file, calls show_address when it has a "public_key", logs
// "✅ Loaded wallet {friendly name}". A failure logs
// "❌ Failed to load wallet: {error}" (ERROR) and returns false. Never
// touches the pointer.
bool load_wallet(std::string_view file_name, const LogSink& log, const ShowAddress& show_address);

// Start-up: loads the wallet the pointer names and logs
// "✅ Loaded active wallet {friendly name}", or logs
// "ℹ️ No active wallet found. Please create or select one."; a failure logs
// "❌ Failed to load active wallet: {error}" (ERROR).
void load_wallet_on_start(const LogSink& log, const ShowAddress& show_address);

}  // namespace velk
