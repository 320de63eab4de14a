/*
 * Locates the executable, works out which kind of layout surrounds it, and resolves resource names
 * against that layout. Detection runs once per process, and resource_path and the argument-free
 * documents_dir share its result. Paths travel as UTF-8 strings and become filesystem paths only
 * inside the functions.
 */
#include "core/config/resources.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#ifndef VELK_INSTALLED_DATA_DIR
#define VELK_INSTALLED_DATA_DIR "../share/velk-miner"
#endif

namespace velk {

namespace fs = std::filesystem;

namespace {

// Goes through u8string because path::string() uses the native narrow encoding, which on Windows
// need not be UTF-8.
std::string utf8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

fs::path from_utf8(std::string_view s) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

fs::path relative_with_native_separators(std::string_view relative) {
  std::string r(relative);
  for (char& c : r)
    if (c == '/' || c == '\\') c = static_cast<char>(fs::path::preferred_separator);
  return from_utf8(r);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::string executable_dir() {
  std::error_code ec;
  fs::path exe;
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // Cuts the buffer to the length reported; on failure that is 0, so the path is empty and the
  // fallback below applies.
  buf.resize(n);
  exe = fs::path(buf);
#elif defined(__APPLE__)
  char buf[4096];
  uint32_t size = sizeof(buf);
  // A nonzero result means the buffer was too small, and exe stays empty.
  if (_NSGetExecutablePath(buf, &size) == 0) exe = fs::path(buf);
#else
  exe = fs::read_symlink("/proc/self/exe", ec);
#endif
  // With no known executable path, the current directory stands in for its directory.
  if (exe.empty()) return utf8(fs::current_path(ec));
  return utf8(exe.parent_path());
}

std::string_view installed_data_dir() { return VELK_INSTALLED_DATA_DIR; }

// The static is filled on the first call, so a marker added or changed later is not noticed while
// the program runs.
static const ResourceLayout& process_layout() {
  static const ResourceLayout layout = detect_resource_layout(executable_dir());
  return layout;
}

ResourceLayout detect_resource_layout(const std::string& exe_dir, std::string_view data_dir) {
  ResourceLayout layout{exe_dir, std::nullopt};
  const fs::path base = from_utf8(exe_dir);
  std::ifstream marker(base / fs::path(PACKAGE_MARKER));
  if (!marker) {
    if (data_dir.empty()) return layout;
    // Folds the ".." by text alone: /usr/bin with ../share/velk-miner gives /usr/share/velk-miner.
    const fs::path data = (base / from_utf8(data_dir)).lexically_normal();
    // Tests for a known file, not just the directory, so an unrelated or empty directory does not
    // count as an install.
    if (present(data / "idl" / "velk.json")) {
      layout.package_dir = utf8(data);
      layout.installed = true;
    }
    return layout;
  }
  std::string line;
  std::getline(marker, line);
  // getline leaves the '\r' of a CRLF ending, which would otherwise become part of the directory
  // name.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
    line.pop_back();
  if (line.empty()) {
    layout.package_dir = exe_dir;
  } else {
    fs::path dir = from_utf8(line);
    layout.package_dir = utf8(dir.is_absolute() ? dir : base / dir);
  }
  return layout;
}

std::string resolve_resource(const ResourceLayout& layout, std::string_view relative) {
  const fs::path rel = relative_with_native_separators(relative);
  const fs::path beside_exe = from_utf8(layout.exe_dir) / rel;
  if (!layout.package_dir) return utf8(beside_exe);
  if (present(beside_exe)) return utf8(beside_exe);
  const fs::path unpacked = from_utf8(*layout.package_dir) / rel;
  if (present(unpacked)) return utf8(unpacked);
  // Neither copy exists, so the caller gets a path that will fail to open and must handle that.
  return utf8(beside_exe);
}

std::string resource_path(std::string_view relative) { return resolve_resource(process_layout(), relative); }

std::string documents_dir(const ResourceLayout& layout) {
  // A package's unpacked directory is not used here: only an installed layout moves the documents
  // away from the executable.
  return layout.installed && layout.package_dir ? *layout.package_dir : layout.exe_dir;
}

std::string documents_dir() { return documents_dir(process_layout()); }

}  // namespace velk
