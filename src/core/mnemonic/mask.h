#pragma once
// Masking of secrets for display: the shape of the text stays, its content goes.
#include <string>
#include <string_view>

namespace velk {

// Every character (UTF-8 code point) except '\n' becomes "•" (U+2022), so the
// number of characters and the line structure stay as they were. A byte that
// is not valid UTF-8 counts as one character.
std::string mask_multiline(std::string_view utf8);

}  // namespace velk
