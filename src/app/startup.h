#pragma once
// The program's start-up sequence, kept apart from main() so tests can run it.
#include <iosfwd>
#include <optional>

#include "core/config/config.h"

namespace velk_app {

// Step 1: configuration from the environment and the facility probes,
// installed with set_config(). On an invalid VELK_MINT writes the reason to
// `err` and returns nullopt; nothing of Qt has been touched at that point.
std::optional<velk::AppConfig> prepare_configuration(std::ostream& err,
                                                     const velk::EnvLookup& env = velk::process_env);

// Steps 1 to 6. Returns 1 when the configuration is invalid; otherwise ends
// the process with the event loop's return code when the window closes.
int run_application(int argc, char** argv);

}  // namespace velk_app
