#pragma once
// Process-wide configuration: constants, the three environment variables and
// the probes of the optional facilities. Filled once at start, read-only after.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/solana/pubkey.h"

namespace velk {

inline constexpr int VELK_DECIMALS = 6;
inline constexpr std::string_view SYS_PROGRAM_ID = "11111111111111111111111111111111";
inline constexpr std::string_view TOKEN_PROGRAM_ID = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr double REFRESH_EVERY = 1.0;          // seconds
inline constexpr int YIELD_EVERY = 5000;               // hash attempts
inline constexpr double YIELD_MIN_INTERVAL = 0.008;    // seconds
inline constexpr int LOG_TRIM_LIMIT = 2000;            // text blocks of the log panel
inline constexpr int HASHRATE_UI_PERIOD = 100;         // milliseconds
inline constexpr double HASHRATE_EMA_ALPHA = 0.25;

struct AppConfig {
  std::string rpc_url;      // RPC_URL
  Pubkey velk_mint;         // VELK_MINT
  std::string log_level;    // LOG_LEVEL, exactly as given
  bool has_bip = false;     // HAS_BIP: mnemonic facility present
  bool has_qr = false;      // HAS_QR: QR encoder present
};

// The configuration in force. Before set_config() it holds the defaults.
const AppConfig& config();
// Start-up (and tests) install the configuration here.
void set_config(AppConfig cfg);

}  // namespace velk
