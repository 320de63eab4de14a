#include "app/startup.h"
#include "headless/headless_main.h"
#include "headless/options.h"

int main(int argc, char** argv) {
  // Without a window nothing of Qt's GUI may start: no display is needed.
  if (velk::headless::wants_headless(argc, argv)) return velk::headless::headless_main(argc, argv);
  return velk_app::run_application(argc, argv);
}
