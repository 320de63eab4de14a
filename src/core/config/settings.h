#pragma once
// The user's saved choices, in settings.json beside the wallets folder.
// Written atomically; an unreadable or damaged file gives the defaults.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/util/log_sink.h"

namespace velk {

// The window's frame on the desktop, in pixels.
struct WindowPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowPlacement&) const = default;
};

struct Settings {
  int mining_threads = 1;  // hashing threads of the next mining start
  // The fee form's values as last applied; 0: not set.
  std::uint64_t cu_price_micro = 0;
  std::uint64_t cu_limit = 0;
  std::optional<WindowPlacement> window{};
  std::string asset{};  // the send form's last asset, "SOL" or "VELK"; "" for none
  std::string explorer{};  // where transactions open: "solana_explorer" or "solscan"; "" for the first
  // The fee form's mode: "fixed", "low", "medium" or "high"; and the automatic price's cap.
  std::string fee_mode = "fixed";
  std::uint64_t cu_price_cap = 100'000;
  // The nodes to use when VELK_RPC_URL is not set, in order; empty: the
  // default node. Saved as "rpc_url": a text for one node (the older form,
  // which may also hold a comma-separated list), a list for several.
  std::vector<std::string> rpc_urls{};
};

// app_data_dir() / "settings.json".
std::string settings_path();
// The saved settings; a missing file gives the defaults silently, a damaged
// one (or out-of-range values) the defaults and a WARN line. Without
// `with_threads` the thread count is left at its default, unread and unlogged
// (VELK_MINING_THREADS overrides it).
Settings load_settings(const LogSink& log = {}, bool with_threads = true);
// Replaces the file atomically; throws Error.
void save_settings(const Settings& settings);
// Loads (silently), applies `change` and saves; throws Error.
void update_settings(const std::function<void(Settings&)>& change);

}  // namespace velk
