#include "core/wallet/wallet_json.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/util/error.h"
#include "core/util/json_depth.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velk {

std::string json_error_text(const std::exception& e) {
  std::string text = e.what();
  if (text.rfind("[json.exception.", 0) == 0) {
    const auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  // The parser quotes the last token it read, which in a wallet file can be
  // part of a secret key; failure texts reach the log, so it goes.
  static constexpr std::string_view kLastRead = "; last read: '";
  if (const auto at = text.find(kLastRead); at != std::string::npos) {
    const auto expected = text.find("'; expected ", at + kLastRead.size());
    // Erases through the token's closing quote and keeps the rest: "invalid literal; last read:
    // '12x'; expected digit" becomes "invalid literal; expected digit". Without an "expected"
    // part, everything from the mark on goes.
    text.erase(at, expected == std::string::npos ? std::string::npos : expected + 1 - at);
  }
  return text;
}

Json parse_json_text(std::string_view text) {
  check_json_depth(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw Error(json_error_text(e));
  }
}

namespace {

std::string read_file_bytes(const std::filesystem::path& path) {
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(std::string(std::strerror(errno)) + ": '" + path.string() + "'");
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so it is saved first. A directory also ends up here: open accepts
      // it read-only, and read then fails.
      const int err = errno;
      ::close(fd);
      throw Error(std::string(std::strerror(err)) + ": '" + path.string() + "'");
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
#else
  std::error_code ec;
  // With ec, a failed check counts as "not a directory", and the open below reports the problem.
  if (std::filesystem::is_directory(path, ec))
    throw Error("Is a directory: '" + path.string() + "'");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Cannot open '" + path.string() + "'");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error("Cannot read '" + path.string() + "'");
  return data;
#endif
}

}  // namespace

Json read_json_file(const std::filesystem::path& path) {
  const std::string data = read_file_bytes(path);
  return parse_json_text(data);
}

std::string wallet_record_text(const Json& record) {
  try {
    return record.dump(2, ' ', /*ensure_ascii=*/true);
  } catch (const nlohmann::json::exception& e) {
    throw Error(json_error_text(e));
  }
}

std::string active_pointer_text(std::string_view file_name) {
  try {
    // The braces are written by hand because a compact dump puts no space after the colon; dumping
    // the name alone still supplies its quotes and escapes.
    return "{\"active\": " + Json(std::string(file_name)).dump(-1, ' ', /*ensure_ascii=*/true) + "}";
  } catch (const nlohmann::json::exception& e) {
    throw Error(json_error_text(e));
  }
}

std::string text_member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) throw Error("Wallet data is not a JSON object");
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

}  // namespace velk
