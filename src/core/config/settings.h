#pragma once
// The user's saved choices, in settings.json beside the wallets folder.
// Written atomically; an unreadable or damaged file gives the defaults.
#include <string>

#include "core/util/log_sink.h"

namespace velk {

struct Settings {
  int mining_threads = 1;  // hashing threads of the next mining start
};

// app_data_dir() / "settings.json".
std::string settings_path();
// The saved settings; a missing file gives the defaults silently, a damaged
// one (or out-of-range values) the defaults and a WARN line.
Settings load_settings(const LogSink& log = {});
// Replaces the file atomically; throws Error.
void save_settings(const Settings& settings);

}  // namespace velk
