#pragma once
// A headless mining run: the window's connection and mining procedures on
// the same core flows, driven from the main thread instead of buttons.
//
//   wallet checks -> funding check -> worker loop -> connection routine
//   -> fee settings -> mining start (counts, search) -> status lines
//   -> on a stop signal: the stop procedure and the disconnect, bounded.
#include <chrono>
#include <memory>
#include <string>

#include "core/config/config.h"
#include "headless/log_output.h"
#include "headless/options.h"

namespace velk::headless {

struct RunLimits {
  std::chrono::milliseconds status_every{std::chrono::seconds(10)};
  // From the stop signal to the end of the stop procedure and the disconnect.
  std::chrono::milliseconds stop_budget{1800};
  // Of it, what a claim in flight may still take to confirm.
  std::chrono::milliseconds claim_stop_wait{1200};
};

// The exit code of a connection routine that failed with `reason`: Wallet for
// the wallet's own keys, Funds for a wallet without the SOL that the token
// account or the registration cost, Node for everything else.
Exit exit_for_connect_failure(const std::string& reason);

// Runs until a stop signal, the end of mining on-chain or a failure and
// returns the exit code. The stop signals must already be blocked
// (block_stop_signals) and `cfg` installed with set_config().
Exit run_headless(const HeadlessOptions& options, const AppConfig& cfg, std::shared_ptr<LogOutput> out,
                  const RunLimits& limits = {});

}  // namespace velk::headless
