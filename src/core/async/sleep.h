#pragma once
// A cancellable wait inside a task.
#include "core/async/awaitable.h"

namespace velk {

// Waits `d` on the current task's executor; a cancellation ends it early with
// the cancellation failure.
Awaitable<void> sleep_for(SteadyDuration d);

}  // namespace velk
