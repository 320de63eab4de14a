#pragma once
#include <memory>

#include "core/flows/reporter.h"

class SolanaVelkMiner;

// The window's Reporter: every report is queued to the GUI thread in the
// order it was made (log lines, labels, signals and posted steps share one
// queue); on the GUI thread itself signals run at once, as the window's own.
std::shared_ptr<velk::Reporter> make_window_reporter(SolanaVelkMiner* window);
