#include "core/config/config.h"

#include <cstdlib>

#include "core/config/probes.h"
#include "core/config/resources.h"
#include "core/util/error.h"

namespace velk {

namespace {

AppConfig& current() {
  static AppConfig cfg;
  return cfg;
}

}  // namespace

const AppConfig& config() { return current(); }

void set_config(AppConfig cfg) { current() = std::move(cfg); }

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

AppConfig config_from_env(const EnvLookup& env) {
  AppConfig cfg;
  if (auto v = env("VELK_RPC_URL")) cfg.rpc_url = *v;
  if (auto v = env("VELK_LOG_LEVEL")) cfg.log_level = *v;
  if (auto v = env("VELK_MINT")) {
    try {
      cfg.velk_mint = Pubkey::from_base58(*v);
    } catch (const std::exception& e) {
      throw Error("Invalid VELK_MINT '" + *v + "': " + e.what());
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
