#pragma once
// Where the program's resource files (images, docs, word list) are found.
//
// A packaged build is recognised by a marker file, PACKAGE_MARKER, beside the
// executable. Its first line names the directory the package unpacked its
// resources into (absolute, or relative to the executable's directory; an
// empty line means the executable's directory). Without the marker the
// program runs outside a package (for example from the build tree, where
// CMake copies resources/ beside the executable) and resources are looked up
// beside the executable without testing existence.
#include <optional>
#include <string>
#include <string_view>

namespace velk {

inline constexpr std::string_view PACKAGE_MARKER = "velk-package.txt";

struct ResourceLayout {
  std::string exe_dir;                      // directory holding the executable
  std::optional<std::string> package_dir;   // set only in a packaged build
};

// Directory of the running executable (from the operating system, not argv).
std::string executable_dir();

// Reads the marker beside the executable in exe_dir.
ResourceLayout detect_resource_layout(const std::string& exe_dir);

// The lookup itself. Both '/' and '\\' in `relative` count as separators.
// Packaged: the copy beside the executable wins, then the unpacked one;
// neither present gives the path beside the executable.
std::string resolve_resource(const ResourceLayout& layout, std::string_view relative);

// resolve_resource with the layout of this process (detected once).
std::string resource_path(std::string_view relative);

}  // namespace velk
