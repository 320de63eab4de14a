#pragma once
// JSON text of the wallet files: reading them, and writing the exact layout
// they keep (two-space indent, pure ASCII, no final newline).
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace velk {

// Members keep the order in which they were written.
using Json = nlohmann::ordered_json;

// Reads a file as UTF-8 JSON. Throws Error with the system's or the parser's
// text (unreadable file, a directory, not JSON, malformed UTF-8, nested
// deeper than MAX_JSON_DEPTH).
Json read_json_file(const std::filesystem::path& path);
// Parses UTF-8 JSON text; same failures as read_json_file.
Json parse_json_text(std::string_view text);

// Pretty-printed with two spaces per level, ", " never, ": " between name and
// value, every non-ASCII character as \uXXXX (surrogate pairs beyond the BMP),
// no newline at the end. Throws Error on strings that are not valid UTF-8.
std::string wallet_record_text(const Json& record);
// The pointer's one line: {"active": "<file name>"}, ASCII, no newline.
std::string active_pointer_text(std::string_view file_name);

// A member as text: the string itself, "" when missing or null, the JSON text
// of any other value. Throws Error when `obj` is not a JSON object.
std::string text_member(const Json& obj, std::string_view key);

// The parser's message without nlohmann's "[json.exception....] " tag and
// without the text it quotes from the input (which may be secret).
std::string json_error_text(const std::exception& e);

}  // namespace velk
