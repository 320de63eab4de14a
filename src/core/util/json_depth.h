#pragma once
// A bound on how deeply JSON text nests, checked before it is parsed. The
// JSON library's parser keeps its own stack, but copying, printing and the
// program's own walks over a document recurse once per level: text nested
// a hundred thousand levels deep would overflow the thread's stack.
#include <cstddef>
#include <string_view>

namespace velk {

// Wallet files, the pointer and the settings nest two levels; the program's
// interface description about eight.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// The deepest nesting of arrays and objects in `text` (0 for a scalar),
// counting only brackets outside strings; stops counting at limit + 1.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

// Throws Error("JSON nested deeper than {limit} levels") when the text nests
// deeper than `limit`. Malformed text is left to the parser.
void check_json_depth(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

}  // namespace velk
