#include "headless/log_output.h"

#include <cctype>
#include <ctime>

namespace velk::headless {

bool level_shown(std::string_view level, std::string_view log_level) {
  std::string upper(level);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (log_level == "DEBUG") return true;
  if (upper == "ERROR") return true;
  const bool normal = upper == "INFO" || upper == "WARN";
  return normal && log_level == "INFO";
}

std::string log_line(std::string_view message, std::string_view level, std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "[%H:%M:%S] ", &tm);
  std::string line(stamp);
  std::string lvl(level);
  for (char& c : lvl) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (lvl.size() < 5) lvl.resize(5, ' ');
  line += lvl;
  line += ' ';
  line += message;
  return line;
}

void LogOutput::write(std::string_view message, std::string_view level) {
  if (!level_shown(level, log_level_)) return;
  std::string line = log_line(message, level, std::chrono::system_clock::now());
  line += '\n';
  std::lock_guard l(m_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace velk::headless
