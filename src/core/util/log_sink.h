#pragma once
// How core code writes log lines without knowing about the window: the caller
// passes a sink (the window's log on either thread, or a recorder in tests).
#include <functional>
#include <string>
#include <string_view>

namespace velk {

// level is one of "DEBUG", "INFO", "WARN", "ERROR".
using LogSink = std::function<void(const std::string& message, std::string_view level)>;

inline void log_to(const LogSink& sink, const std::string& message, std::string_view level = "INFO") {
  if (sink) sink(message, level);
}

}  // namespace velk
