#pragma once
// The program without a window: `velk-miner --headless`, `--help` and
// `--version`. main() calls it before any Qt object exists, so nothing here
// ever connects to a display.
namespace velk::headless {

// Parses the command line, installs the configuration and runs; the process
// exit code. Ends the process itself once a run has started (threads of the
// worker loop may still be winding down).
int headless_main(int argc, char** argv);

}  // namespace velk::headless
