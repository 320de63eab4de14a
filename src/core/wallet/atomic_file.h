#pragma once
// Writing files so that a reader sees either the old content or the new, never
// a part, and so that a new file never replaces an existing one.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velk {

// Replaces (or creates) `path` with `content`: a temporary file in the same
// folder is written, flushed to disk and renamed over the target; the folder
// is synced after. On failure the old file is untouched and the temporary is
// removed. POSIX mode of the result: 0600. Throws Error.
void write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Creates `path` with `content` only when no file of that name exists
// (as the file system compares names), with the whole content in place the
// moment the name appears. Returns false, writing nothing, when the name is
// taken. POSIX mode 0600. Throws Error on other failures.
bool create_file_exclusive(const std::filesystem::path& path, std::string_view content);

// The same for a series of names in `dir`: candidate(0), candidate(1), ...
// up to candidate(limit - 1); the first name that is free gets the content.
// Returns that name; throws Error when every candidate is taken.
std::string create_first_free_file(const std::filesystem::path& dir, std::string_view content,
                                   const std::function<std::string(unsigned)>& candidate, unsigned limit);

// Whether `name` is one of the temporaries the two functions above write
// beside a target whose name ends in `target_suffix` (".{target}.tmp.XXXXXX",
// the Xs six letters or digits; ".{target}.tmp" on Windows). Such a file
// outlives its writer only when the process was killed midway.
bool is_temporary_file_name(std::string_view name, std::string_view target_suffix);

// Creates a folder (and missing parents) if needed; a folder this creates or
// already finds gets POSIX mode `mode` for its last component. Throws Error.
void ensure_private_dir(const std::filesystem::path& dir, unsigned mode = 0700);

}  // namespace velk
