#pragma once
// Keypair files as the Solana command line keeps them: one JSON array of the
// 64 secret-key numbers (seed, then public key), "[n,n,...]" on one line.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/solana/keypair.h"

namespace velk {

// Far beyond the ~250 bytes of a real key file; larger files are refused unread.
inline constexpr std::size_t MAX_KEY_FILE_SIZE = 64 * 1024;

inline constexpr std::string_view NOT_A_KEY_FILE_TEXT =
    "This file is not a Solana keypair file. A keypair file holds a JSON array of 64 numbers from 0 to 255.";
inline constexpr std::string_view KEY_FILE_HALVES_TEXT =
    "The key in this file is damaged: its public key does not belong to its private key.";

// Reads a keypair file. Throws Error with NOT_A_KEY_FILE_TEXT for anything
// that is not such an array (too large, not JSON, other counts, values
// outside 0 to 255), KEY_FILE_HALVES_TEXT when the two halves disagree, or the
// system's text when the file cannot be read. No failure text holds any part
// of the file's content.
Keypair read_key_file(const std::filesystem::path& path);

// "[n,n,...]": the 64 numbers, no spaces, no final newline.
std::string key_file_text(const Keypair& keypair);

// Writes the key file atomically with POSIX mode 0600, replacing a file of
// that name. Throws Error.
void write_key_file(const std::filesystem::path& path, const Keypair& keypair);

}  // namespace velk
