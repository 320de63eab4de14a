/*
 * Builds the configuration from defaults and environment lookups, and holds the one process-wide
 * copy. The lookup is passed in, so config_from_env can run on values other than the real
 * environment. Installing the result is left to the caller, through set_config.
 */
#include "core/config/config.h"

#include <charconv>
#include <cstdlib>
#include <thread>

#include "core/config/probes.h"
#include "core/config/resources.h"
#include "core/util/error.h"

namespace velk {

namespace {

// A function-local static is built on first use, so config() works even during other static
// initialisation.
AppConfig& current() {
  static AppConfig cfg;
  return cfg;
}

}  // namespace

const AppConfig& config() { return current(); }

// Overwrites the object that config() hands out by reference, without a lock, so it must run
// before other threads read it.
void set_config(AppConfig cfg) { current() = std::move(cfg); }

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

int logical_cores() {
  // The standard lets this return 0 when the count is unknown.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

int parse_mining_threads(std::string_view text, int cores) {
  const std::string range = "must be a whole number from 1 to " + std::to_string(cores);
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars skips no space and takes no plus sign; "4x" stops early, which ptr != end catches,
  // and overflow sets ec.
  if (text.empty() || ec != std::errc() || ptr != end) throw Error("not a whole number; " + range);
  if (value < 1 || value > cores) throw Error(std::to_string(value) + " is out of range; " + range);
  return value;
}

AppConfig config_from_env(const EnvLookup& env) {
  AppConfig cfg;
  if (auto v = env("VELK_RPC_URL")) {
    cfg.rpc_url = *v;
    cfg.rpc_url_given = true;
  }
  if (auto v = env("VELK_LOG_LEVEL")) cfg.log_level = *v;
  if (auto v = env("VELK_MINT")) {
    try {
      cfg.velk_mint = Pubkey::from_base58(*v);
    } catch (const std::exception& e) {
      throw Error("Invalid VELK_MINT '" + *v + "': " + e.what());
    }
  }
  if (auto v = env("VELK_MINING_THREADS")) {
    try {
      cfg.mining_threads = parse_mining_threads(*v, logical_cores());
    } catch (const std::exception& e) {
      throw Error("Invalid VELK_MINING_THREADS '" + *v + "': " + e.what());
    }
  }
  return cfg;
}

AppConfig load_startup_config(const EnvLookup& env) {
  AppConfig cfg = config_from_env(env);
  cfg.has_bip = probe_mnemonic_facility(resource_path("wordlist/english.txt"));
  cfg.has_qr = probe_qr_encoder();
  return cfg;
}

}  // namespace velk
