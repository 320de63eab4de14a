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
//
// An installed program (`cmake --install`, the .deb) finds its resources in
// its data directory, installed_data_dir() from the executable's directory
// ("../share/velk-miner" beside bin/): without a marker, a data directory
// there that holds idl/velk.json makes the layout an installed one, looked
// up as a packaged one with that directory as the unpacked copy.
#include <optional>
#include <string>
#include <string_view>

namespace velk {

inline constexpr std::string_view PACKAGE_MARKER = "velk-package.txt";

struct ResourceLayout {
  std::string exe_dir;                      // directory holding the executable
  std::optional<std::string> package_dir;   // set only in a packaged or installed build
  bool installed = false;                   // package_dir is an install tree's data directory
};

// Directory of the running executable (from the operating system, not argv).
std::string executable_dir();

// The data directory of an installed program, relative to its executable's
// directory (from the build's install directories).
std::string_view installed_data_dir();

// Reads the marker beside the executable in exe_dir; without one, looks for
// the data directory `data_dir` (relative to exe_dir) of an installed tree.
ResourceLayout detect_resource_layout(const std::string& exe_dir, std::string_view data_dir = installed_data_dir());

// Where the documents (docs/TERMS.html) are looked for: the executable's
// directory, or an installed tree's data directory.
std::string documents_dir(const ResourceLayout& layout);
std::string documents_dir();

// The lookup itself. Both '/' and '\\' in `relative` count as separators.
// Packaged: the copy beside the executable wins, then the unpacked one;
// neither present gives the path beside the executable.
std::string resolve_resource(const ResourceLayout& layout, std::string_view relative);

// resolve_resource with the layout of this process (detected once).
std::string resource_path(std::string_view relative);

}  // namespace velk
