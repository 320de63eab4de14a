#pragma once
// The password of a protected wallet, from a file (a command line is visible
// to every user of the machine, a file can be private).
#include <string>

#include "core/util/log_sink.h"

namespace velk::headless {

inline constexpr std::size_t PASSWORD_FILE_LIMIT = 4096;  // bytes

// The file's first line (without its line end). Throws UsageError when the
// file cannot be read, is larger than PASSWORD_FILE_LIMIT or its first line
// is empty. A file that other users may read is used, with a WARN line.
std::string read_password_file(const std::string& path, const LogSink& log);

}  // namespace velk::headless
