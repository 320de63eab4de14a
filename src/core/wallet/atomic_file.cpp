#include "core/wallet/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "core/util/error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/random.h>
#endif
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace velk {

namespace {

constexpr std::string_view kTempMarker = ".tmp.";  // and the six characters mkostemp puts in

[[noreturn]] void fail_errno(const std::string& what, const fs::path& path, int err) {
  throw Error(what + " '" + path.string() + "': " + std::strerror(err));
}

#ifndef _WIN32

void write_all(int fd, std::string_view content, const fs::path& path) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("Cannot write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // durability only; the rename itself has happened
  ::fsync(fd);
  ::close(fd);
}

// A complete, synced temporary file beside `target`; returns its path.
fs::path write_temp(const fs::path& target, std::string_view content) {
  // Leading dot and no ".json" ending: never mistaken for a wallet.
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + std::string(kTempMarker) + "XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) fail_errno("Cannot create a temporary file for", target, errno);
  const fs::path tmp = tmpl;
  try {
    if (::fchmod(fd, 0600) != 0) fail_errno("Cannot set the mode of", tmp, errno);
    write_all(fd, content, tmp);
    if (::fsync(fd) != 0) fail_errno("Cannot sync", tmp, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail_errno("Cannot write", tmp, err);
  }
  return tmp;
}

#endif

}  // namespace

#ifdef O_TMPFILE
// The content in a nameless file of the target's folder, named only once it
// is complete and synced: a process killed while writing leaves nothing
// behind, and one killed after leaves a whole temporary (removed at the next
// start). Returns nullopt where the file system has no nameless files.
static std::optional<fs::path> write_nameless_temp(const fs::path& target, std::string_view content) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    fail_errno("Cannot create a temporary file for", target, errno);
  }
  try {
    if (::fchmod(fd, 0600) != 0) fail_errno("Cannot set the mode of a temporary file for", target, errno);
    write_all(fd, content, target);
    if (::fsync(fd) != 0) fail_errno("Cannot sync a temporary file for", target, errno);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::uint8_t random[6] = {};
      if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        fail_errno("Cannot create a temporary file for", target, errno);
      std::string suffix;
      for (std::uint8_t b : random) suffix += kChars[b % 62];
      const fs::path tmp = target.parent_path() / ("." + target.filename().string() + std::string(kTempMarker) + suffix);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        ::close(fd);
        return tmp;
      }
      if (errno != EEXIST) {
        // No /proc, or no links here: the named path below serves.
        if (errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV) {
          ::close(fd);
          return std::nullopt;
        }
        fail_errno("Cannot create a temporary file for", target, errno);
      }
    }
    fail_errno("Cannot create a temporary file for", target, EEXIST);
  } catch (...) {
    ::close(fd);
    throw;
  }
}
#endif

void write_file_atomic(const fs::path& path, std::string_view content) {
#ifndef _WIN32
#ifdef O_TMPFILE
  std::optional<fs::path> nameless = write_nameless_temp(path, content);
  const fs::path tmp = nameless ? *nameless : write_temp(path, content);
#else
  const fs::path tmp = write_temp(path, content);
#endif
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail_errno("Cannot replace", path, err);
  }
  sync_dir(path.parent_path());
#else
  const fs::path tmp = path.parent_path() / ("." + path.filename().string() + ".tmp");  // see is_temporary_file_name
  {
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (!f) fail_errno("Cannot create", tmp, errno);
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size() && std::fflush(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw Error("Cannot write '" + tmp.string() + "'");
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw Error("Cannot replace '" + path.string() + "': " + ec.message());
  }
#endif
}

namespace {

enum class Claim { created, taken };

#ifndef _WIN32
// Publishes the finished temporary `tmp` under `path` unless that name is taken.
// `use_link` drops to false for good on a file system without hard links.
Claim publish(const fs::path& tmp, const fs::path& path, bool& use_link) {
  if (use_link) {
    // link() makes the finished file appear under its name at once and fails
    // when the name is taken: no partial file is ever seen, none replaced.
    if (::link(tmp.c_str(), path.c_str()) == 0) return Claim::created;
    const int err = errno;
    if (err == EEXIST) return Claim::taken;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EXDEV && err != EMLINK)
      fail_errno("Cannot create", path, err);
    use_link = false;
  }
  // No hard links here: claim the name exclusively, then move the finished
  // file over the claimed, still empty one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Claim::taken;
    fail_errno("Cannot create", path, errno);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    fail_errno("Cannot create", path, err);
  }
  return Claim::created;
}
#else
Claim publish_direct(const fs::path& path, std::string_view content) {
  std::FILE* f = std::fopen(path.string().c_str(), "wbx");
  if (!f) {
    if (errno == EEXIST) return Claim::taken;
    fail_errno("Cannot create", path, errno);
  }
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size() && std::fflush(f) == 0;
  if (std::fclose(f) != 0 || !ok) {
    std::error_code ec;
    fs::remove(path, ec);
    throw Error("Cannot write '" + path.string() + "'");
  }
  return Claim::created;
}
#endif

// The name that got the content, or nullopt when every candidate was taken.
std::optional<std::string> try_create_first_free(const fs::path& dir, std::string_view content,
                                                 const std::function<std::string(unsigned)>& candidate,
                                                 unsigned limit) {
  if (limit == 0) return std::nullopt;
#ifndef _WIN32
  // One temporary, written and synced once, is offered under each name in turn.
  const fs::path tmp = write_temp(dir / candidate(0), content);
  bool use_link = true;
  try {
    for (unsigned i = 0; i < limit; ++i) {
      const std::string name = candidate(i);
      if (publish(tmp, dir / name, use_link) == Claim::created) {
        ::unlink(tmp.c_str());  // the link's other name; already gone after a rename
        sync_dir(dir);
        return name;
      }
    }
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  ::unlink(tmp.c_str());
#else
  for (unsigned i = 0; i < limit; ++i) {
    const std::string name = candidate(i);
    if (publish_direct(dir / name, content) == Claim::created) return name;
  }
#endif
  return std::nullopt;
}

}  // namespace

std::string create_first_free_file(const fs::path& dir, std::string_view content,
                                   const std::function<std::string(unsigned)>& candidate, unsigned limit) {
  if (auto name = try_create_first_free(dir, content, candidate, limit)) return *name;
  throw Error("No free file name for '" + (dir / candidate(0)).string() + "'");
}

bool create_file_exclusive(const fs::path& path, std::string_view content) {
  const std::string name = path.filename().string();
  return try_create_first_free(path.parent_path(), content, [&](unsigned) { return name; }, 1).has_value();
}

bool is_temporary_file_name(std::string_view name, std::string_view target_suffix) {
  if (name.size() < 2 || name.front() != '.') return false;
#ifndef _WIN32
  constexpr std::size_t kRandom = 6;
  const std::size_t tail = target_suffix.size() + kTempMarker.size() + kRandom;
  if (name.size() < 1 + 1 + tail) return false;  // the dot and at least one character of the target's stem
  const std::string_view random = name.substr(name.size() - kRandom);
  for (char c : random)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  name.remove_suffix(kRandom);
  if (!name.ends_with(kTempMarker)) return false;
  name.remove_suffix(kTempMarker.size());
#else
  constexpr std::string_view kMarker = ".tmp";
  if (!name.ends_with(kMarker)) return false;
  name.remove_suffix(kMarker.size());
  if (name.size() < 1 + 1 + target_suffix.size()) return false;
#endif
  return name.ends_with(target_suffix);
}

void ensure_private_dir(const fs::path& dir, unsigned mode) {
  std::error_code ec;
  if (!dir.parent_path().empty()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) throw Error("Cannot create folder '" + dir.parent_path().string() + "': " + ec.message());
  }
#ifndef _WIN32
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    fail_errno("Cannot create folder", dir, errno);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) fail_errno("Cannot open folder", dir, errno);
  if (!S_ISDIR(st.st_mode)) throw Error("Cannot create folder '" + dir.string() + "': " + std::strerror(EEXIST));
  // Tighten what umask or an older run left; a folder of someone else's stays as it is.
  if ((st.st_mode & 07777) != mode && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), static_cast<mode_t>(mode));
#else
  (void)mode;
  fs::create_directories(dir, ec);
  if (ec) throw Error("Cannot create folder '" + dir.string() + "': " + ec.message());
#endif
}

}  // namespace velk
