#include "app/startup.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/main_window.h"
#include "core/pow/pow_kernel.h"

namespace velk_app {

std::optional<velk::AppConfig> prepare_configuration(std::ostream& err, const velk::EnvLookup& env) {
  try {
    velk::AppConfig cfg = velk::load_startup_config(env);
    velk::set_config(cfg);
    return cfg;
  } catch (const std::exception& e) {
    err << "velk-miner: cannot start: " << e.what() << std::endl;
    return std::nullopt;
  }
}

int run_application(int argc, char** argv) {
  // 1. Configuration before any Qt object exists.
  if (!prepare_configuration(std::cerr)) return 1;
  // The hash kernel's check and timing (a few ms) run now, not on the worker
  // loop at the first mining start, where they would hold up its other tasks.
  (void)velk::pow_kernel_choice();
  // 2.-4. The application and its window.
  QApplication app(argc, argv);
  SolanaVelkMiner window;
  window.show();
  // 5. This build shows no splash screen, so there is none to close.
  // 6. The event loop ends when the window closes. The process ends right
  // there: tasks still running on the worker loop are abandoned, nothing
  // waits for the worker thread.
  const int rc = app.exec();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(rc);
}

}  // namespace velk_app
