#pragma once
// What a flow reports while it runs, without knowing about widgets: log
// lines, data (core/flows/reports.h) and the few steps only the GUI thread
// can take. The window implements it by queueing each report to the GUI
// thread (in the order they were made) and formatting the data there with
// core/flows/report_text.h; the headless miner writes the log lines out;
// tests record everything.
//
// The interface stays this narrow on purpose: a new kind of data is a new
// member of FlowReport, not a new virtual function.
#include <string>
#include <string_view>

#include "core/flows/reports.h"
#include "core/util/log_sink.h"

namespace velk {

// Steps only the GUI thread can take, asked for by a flow. `arg` carries the
// one text some of them need.
enum class UiEvent {
  ShowUnfunded,     // show_unfunded_signal(arg: address)
  UpdateRefUi,      // _update_ref_ui
  RefreshStats,     // _refresh_stats_ui
  LockRestore,      // the referrer lock's _restore
  InvalidReferrer,  // the lock refused its referrer: the "Invalid referrer" box (arg: reason)
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Any thread. level: "DEBUG", "INFO", "WARN" or "ERROR". The text is final.
  virtual void log(const std::string& message, std::string_view level) = 0;
  // Any thread: data for the front end to show or act on.
  virtual void report(const FlowReport& report) = 0;
  // Any thread.
  virtual void event(UiEvent what, const std::string& arg = {}) = 0;

  LogSink sink() {
    return [this](const std::string& message, std::string_view level) { log(message, level); };
  }
};

}  // namespace velk
