#include "headless/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/bytes.h"
#include "headless/options.h"

namespace velk::headless {

std::string read_password_file(const std::string& path, const LogSink& log) {
  const auto fail = [&](const std::string& why) { return UsageError("--password-file '" + path + "': " + why); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(std::strerror(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw fail("not a regular file");
  }
  if (static_cast<std::size_t>(st.st_size) > PASSWORD_FILE_LIMIT) {
    ::close(fd);
    throw fail("larger than " + std::to_string(PASSWORD_FILE_LIMIT) + " bytes");
  }
  std::string text(PASSWORD_FILE_LIMIT + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == text.size()) break;
  }
  ::close(fd);
  if (got > PASSWORD_FILE_LIMIT) {
    secure_wipe(text);
    throw fail("larger than " + std::to_string(PASSWORD_FILE_LIMIT) + " bytes");
  }
  std::size_t end = 0;
  while (end < got && text[end] != '\n' && text[end] != '\r') ++end;
  std::string password(text.data(), end);
  secure_wipe(text);
  if (password.empty()) throw fail("the first line is empty");
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    log_to(log, "⚠️ Password file " + path + " can be read by other users; make it private (chmod 600)", "WARN");
  return password;
}

}  // namespace velk::headless
