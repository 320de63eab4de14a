/*
 * Keeps the user's choices as a small JSON object in the application data directory. Loading
 * starts from the defaults and replaces only a value that passes its checks, so damaged content
 * costs a log line, not the start of the program.
 */
#include "core/config/settings.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/config/config.h"
#include "core/util/error.h"
#include "core/wallet/atomic_file.h"
#include "core/wallet/wallet_files.h"

namespace velk {

std::string settings_path() { return (std::filesystem::path(app_data_dir()) / "settings.json").string(); }

Settings load_settings(const LogSink& log) {
  Settings s;
  const std::string path = settings_path();
  std::ifstream in(path, std::ios::binary);
  if (!in) return s;
  std::ostringstream text;
  text << in.rdbuf();
  // The false argument turns parse exceptions off; a syntax error comes back as a discarded value.
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    log_to(log, "⚠️ Settings file " + path + " is damaged; using the defaults", "WARN");
    return s;
  }
  auto it = json.find("mining_threads");
  if (it != json.end()) {
    // Compared as long long before narrowing: 4294967297 cast to a 32-bit int first would pass as
    // 1.
    if (it->is_number_integer() && it->get<long long>() >= 1 && it->get<long long>() <= logical_cores()) {
      s.mining_threads = static_cast<int>(it->get<long long>());
    } else {
      log_to(log, "⚠️ Saved mining thread count " + it->dump() + " does not fit this machine; using 1", "WARN");
    }
  }
  return s;
}

void save_settings(const Settings& settings) {
  const std::filesystem::path path = settings_path();
  ensure_private_dir(path.parent_path());
  // Starts from an empty object, so other keys in the old file are not carried over.
  nlohmann::json j = nlohmann::json::object();
  j["mining_threads"] = settings.mining_threads;
  write_file_atomic(path, j.dump(2));
}

}  // namespace velk
