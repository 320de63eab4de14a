#pragma once
// Process-wide configuration: constants, the three environment variables and
// the probes of the optional facilities. Filled once at start, read-only after.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/solana/pubkey.h"

namespace velk {

inline constexpr int VELK_DECIMALS = 6;
inline constexpr std::string_view SYS_PROGRAM_ID = "11111111111111111111111111111111";
inline constexpr std::string_view TOKEN_PROGRAM_ID = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr int LOG_TRIM_LIMIT = 2000;            // text blocks of the log panel

// Defaults of the environment variables.
inline constexpr std::string_view DEFAULT_RPC_URL = "https://api.mainnet-beta.solana.com";
// Placeholder mint until the token's real mint is fixed; override with VELK_MINT.
inline constexpr std::string_view DEFAULT_VELK_MINT = "VELKMint11111111111111111111111111111111111";
inline constexpr std::string_view DEFAULT_LOG_LEVEL = "INFO";

struct AppConfig {
  std::string rpc_url{DEFAULT_RPC_URL};    // RPC_URL: one URL or a comma-separated list
  bool rpc_url_given = false;              // set by VELK_RPC_URL (or --rpc): the saved node list is not used
  Pubkey velk_mint = Pubkey::from_base58(DEFAULT_VELK_MINT);  // VELK_MINT
  std::string log_level{DEFAULT_LOG_LEVEL};  // LOG_LEVEL, exactly as given
  bool has_bip = false;     // HAS_BIP: mnemonic facility present
  bool has_qr = false;      // HAS_QR: QR encoder present
  // VELK_MINING_THREADS when set (1 to the logical cores); else the saved setting holds.
  std::optional<int> mining_threads;
};

// The logical cores of this machine (at least 1).
int logical_cores();
// A thread count typed by the user or given in VELK_MINING_THREADS: a whole
// number from 1 to `cores`. Throws Error with the reason otherwise.
int parse_mining_threads(std::string_view text, int cores);

// The configuration in force. Before set_config() it holds the defaults
// (facility flags false, as in a default-constructed AppConfig).
const AppConfig& config();
// Start-up (and tests) install the configuration here.
void set_config(AppConfig cfg);

// Looks up one environment variable: nullopt when unset, "" when set but empty.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// The three variables applied to the defaults; facility flags are left false.
// Throws Error("Invalid VELK_MINT '<text>': <reason>") when VELK_MINT is not
// base58 of exactly 32 bytes, and Error("Invalid VELK_MINING_THREADS '<text>':
// <reason>") for a thread count parse_mining_threads refuses.
AppConfig config_from_env(const EnvLookup& env);

// Start-up step 1: read the environment, parse the mint, probe the optional
// facilities. Throws Error as config_from_env does.
AppConfig load_startup_config(const EnvLookup& env = process_env);

}  // namespace velk
