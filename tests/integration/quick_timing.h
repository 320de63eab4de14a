#pragma once
// Short confirmation stages for tests, so that paths through all three
// stages stay quick.
#include <chrono>

#include "core/chain/confirm.h"

namespace velk::testing {

// Stage 1 polls `status_polls` times 50 ms apart, the client waits 300 ms,
// stage 3 looks three times 50 ms apart.
inline ConfirmTiming quick_timing(int status_polls = 3) {
  ConfirmTiming t;
  t.status_polls = status_polls;
  t.status_interval = std::chrono::milliseconds(50);
  t.client_wait = std::chrono::milliseconds(300);
  t.lookup_polls = 3;
  t.lookup_interval = std::chrono::milliseconds(50);
  return t;
}

}  // namespace velk::testing
