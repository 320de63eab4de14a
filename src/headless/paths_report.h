#pragma once
// `velk-miner --paths`: where this program finds its resources and keeps its
// data, for checking an installation.
#include <string>

namespace velk::headless {

struct PathsReport {
  std::string text;       // one "name: path" line each
  bool complete = false;  // every resource file exists
};

// Touches nothing: no folder is created.
PathsReport paths_report();

}  // namespace velk::headless
