#pragma once
// The command line of `velk-miner --headless`: options, their checks, the
// help text and the exit codes. No Qt, no I/O: a table of cases tests it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/flows/fees_auto.h"
#include "core/solana/pubkey.h"
#include "core/util/error.h"

namespace velk::headless {

// Exit codes of a headless run (documented in the help text and the README).
enum class Exit : int {
  Ok = 0,       // stopped by a signal, or mining ended on-chain
  Failure = 1,  // an unexpected failure of the search
  Usage = 2,    // a bad option or a bad configuration variable
  Wallet = 3,   // no such wallet, or its file cannot be used
  Node = 4,     // the node cannot be reached at start
  Funds = 5,    // the wallet holds no SOL
};

// A bad option or option value; what() is the one line for standard error.
class UsageError : public Error {
 public:
  using Error::Error;
};

struct HeadlessOptions {
  bool help = false;     // --help, -h
  bool version = false;  // --version
  bool paths = false;    // --paths
  std::optional<std::string> wallet;    // --wallet NAME
  std::optional<int> threads;           // --threads N
  std::optional<std::string> rpc_url;   // --rpc URL[,URL...], kept as written
  std::optional<Pubkey> mint;           // --mint ADDRESS
  std::optional<std::uint64_t> cu_price;  // --cu-price MICRO_LAMPORTS
  std::optional<std::uint64_t> cu_limit;  // --cu-limit UNITS
  std::optional<FeeMode> fee_mode;          // --fee-mode fixed|low|medium|high
  std::optional<std::uint64_t> cu_price_cap;  // --cu-price-cap MICRO_LAMPORTS (the automatic price's cap)
  std::optional<std::string> password_file;  // --password-file FILE (the path; never the password)
};

// True when the command line asks for no window: --headless, --help, -h,
// --version or --paths anywhere. main() decides on this before any Qt object exists.
bool wants_headless(int argc, const char* const* argv);

// The arguments after the program name. "--opt value" and "--opt=value" both
// work; --headless is accepted (and ignored) anywhere. --help, --version and
// --paths end the parse where they stand. `cores` bounds --threads. Throws
// UsageError for an unknown option, a missing or bad value, an option given
// twice, or a stray argument.
HeadlessOptions parse_headless_options(const std::vector<std::string>& args, int cores);

// The configuration of the run: the environment (as the window reads it) with
// the options on top. Throws UsageError for a bad VELK_MINT or
// VELK_MINING_THREADS.
AppConfig headless_config(const HeadlessOptions& options, const EnvLookup& env);

// "velk-miner <version>"
std::string version_text();
// The usage text of --help.
std::string help_text();

}  // namespace velk::headless
