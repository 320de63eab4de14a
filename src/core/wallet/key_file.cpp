#include "core/wallet/key_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/util/error.h"
#include "core/util/json_depth.h"
#include "core/wallet/atomic_file.h"

namespace velk {

namespace {

[[noreturn]] void not_a_key_file() { throw Error(std::string(NOT_A_KEY_FILE_TEXT)); }

std::string read_bounded(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw Error("Is a directory: '" + path.string() + "'");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(std::string(std::strerror(errno)) + ": '" + path.string() + "'");
  std::string data(MAX_KEY_FILE_SIZE + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) {
    secure_wipe(data);
    throw Error("Cannot read '" + path.string() + "'");
  }
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (data.size() > MAX_KEY_FILE_SIZE) {
    secure_wipe(data);
    not_a_key_file();
  }
  return data;
}

}  // namespace

Keypair read_key_file(const std::filesystem::path& path) {
  std::string text = read_bounded(path);
  Bytes bytes;
  auto wipe = [&] {
    secure_wipe(text);
    secure_wipe(bytes);
  };
  try {
    // A flat array nests one level; deeper text is no key file and is not parsed.
    if (json_nesting_depth(text, 1) != 1) not_a_key_file();
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    secure_wipe(text);
    bool ok = parsed.is_array() && parsed.size() == 64;
    if (ok)
      for (auto& v : parsed) {
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) {
          ok = false;
          break;
        }
        bytes.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
      }
    for (auto& v : parsed) v = 0;  // the parsed copy of the secret numbers
    if (!ok) not_a_key_file();
    try {
      Keypair kp = Keypair::from_bytes(bytes);
      wipe();
      return kp;
    } catch (const Error&) {
      throw Error(std::string(KEY_FILE_HALVES_TEXT));
    }
  } catch (...) {
    wipe();
    throw;
  }
}

std::string key_file_text(const Keypair& keypair) {
  std::string out = "[";
  for (std::size_t i = 0; i < keypair.secret().size(); ++i) {
    if (i) out += ',';
    out += std::to_string(keypair.secret()[i]);
  }
  out += ']';
  return out;
}

void write_key_file(const std::filesystem::path& path, const Keypair& keypair) {
  std::string text = key_file_text(keypair);
  try {
    write_file_atomic(path, text);
  } catch (...) {
    secure_wipe(text);
    throw;
  }
  secure_wipe(text);
}

}  // namespace velk
