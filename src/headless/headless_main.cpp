#include "headless/headless_main.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "headless/headless_run.h"
#include "headless/log_output.h"
#include "headless/options.h"
#include "headless/paths_report.h"
#include "headless/stop_signals.h"

namespace velk::headless {

namespace {

int usage_failure(const std::string& what) {
  std::fprintf(stderr, "velk-miner: %s (see velk-miner --help)\n", what.c_str());
  return static_cast<int>(Exit::Usage);
}

}  // namespace

int headless_main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  block_stop_signals();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  HeadlessOptions options;
  AppConfig cfg;
  try {
    options = parse_headless_options(args, logical_cores());
    if (options.help) {
      std::fputs(help_text().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      std::printf("%s\n", version_text().c_str());
      return 0;
    }
    if (options.paths) {
      const PathsReport report = paths_report();
      std::fputs(report.text.c_str(), stdout);
      return report.complete ? 0 : static_cast<int>(Exit::Failure);
    }
    cfg = headless_config(options, process_env);
  } catch (const std::exception& e) {
    return usage_failure(e.what());
  }
  set_config(cfg);

  Exit code = Exit::Failure;
  try {
    auto out = std::make_shared<LogOutput>(stdout, cfg.log_level);
    code = run_headless(options, cfg, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk-miner: unexpected failure: %s\n", e.what());
    code = Exit::Failure;
  }
  std::fflush(nullptr);
  // Tasks the stop left behind are abandoned, as the window abandons them.
  std::_Exit(static_cast<int>(code));
}

}  // namespace velk::headless
