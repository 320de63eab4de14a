#include "core/wallet/wallet_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/util/error.h"
#include "core/wallet/atomic_file.h"
#include "core/wallet/unicode_text.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_protection.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace velk {

namespace {

// Highest counter tried for a free file name; far beyond any real use.
constexpr unsigned kMaxNameCounter = 100000;

// A check that fails, say for lack of permission, counts as absent instead of throwing.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path home_dir() {
#ifdef _WIN32
  if (const char* profile = std::getenv("USERPROFILE")) return fs::path(profile);
  return fs::current_path();
#else
  if (const char* home = std::getenv("HOME")) return fs::path(home);
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // getpwuid_r can return 0 and still leave found null when the user has no entry, so both are
  // tested. pw_dir points into buf; the path copies it before buf goes away.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return fs::path(found->pw_dir);
  throw Error("Cannot find the home folder: HOME is not set");
#endif
}

// The pointer's "active": "" when missing or null; Error when not text or
// not a plain file name.
std::string pointer_target(const Json& pointer) {
  if (!pointer.is_object()) throw Error("active_wallet.json does not hold a JSON object");
  const auto it = pointer.find("active");
  if (it == pointer.end() || it->is_null()) return {};
  if (!it->is_string()) throw Error("\"active\" in active_wallet.json is not text");
  std::string name = it->get<std::string>();
  // The name gets joined to the wallets folder, so a path in it could lead elsewhere. Empty skips
  // the check because it stands for no "active".
  if (!name.empty() && !is_plain_file_name(name))
    throw Error("active_wallet.json names no file of the wallets folder: " + name);
  if (is_pointer_file_name(name)) throw Error("active_wallet.json names itself, not a wallet file");
  return name;
}

}  // namespace

// ---------------------------------------------------------------- directories

std::string base_dir() {
  // Looked at on every platform, so a set APPDATA moves the data folder on POSIX too.
  if (const char* appdata = std::getenv("APPDATA")) return fs::path(appdata).string();
  return home_dir().string();
}

std::string app_data_dir() { return (fs::path(base_dir()) / "VELKMiner").string(); }

// Creates the folder on each call if it is missing, so helpers that seem only to build a path,
// such as wallet_file_path, touch the disk and can throw.
std::string get_wallets_dir() {
  const fs::path dir = fs::path(app_data_dir()) / "wallets";
  ensure_private_dir(dir);
  return dir.string();
}

// A single wallet file outside the wallets folder, the fallback of _read_wallet_json. The app
// folder is created here, the file is not.
std::string get_wallet_path() {
  const fs::path app = app_data_dir();
  std::error_code ec;
  fs::create_directories(app, ec);
  if (ec) throw Error("Cannot create folder '" + app.string() + "': " + ec.message());
  return (app / "wallet.json").string();
}

std::string active_pointer_path() { return (fs::path(get_wallets_dir()) / ACTIVE_WALLET_FILE).string(); }

// Checking the name before joining keeps the result inside the wallets folder. wallet_file_exists
// goes through here, so for a name that is not plain it throws rather than returning false.
std::string wallet_file_path(std::string_view file_name) {
  if (!is_plain_file_name(file_name))
    throw Error("Not a wallet file name: '" + std::string(file_name) + "'");
  return (fs::path(get_wallets_dir()) / std::string(file_name)).string();
}

bool wallet_file_exists(std::string_view file_name) { return path_exists(wallet_file_path(file_name)); }

// ---------------------------------------------------------------- the active wallet

std::optional<std::string> get_active_wallet_file() {
  const fs::path dir = get_wallets_dir();
  const fs::path pointer = dir / ACTIVE_WALLET_FILE;
  if (!path_exists(pointer)) return std::nullopt;
  // No "active": the folder itself, which exists, so callers fail when they open it.
  return (dir / pointer_target(read_json_file(pointer))).string();
}

// A broken pointer looks the same as none here. One without "active" gives an empty string, not
// nullopt, because the path then ends in a separator and has no file name.
std::optional<std::string> active_wallet_file_name_or_none() noexcept {
  try {
    if (auto file = get_active_wallet_file()) return fs::path(*file).filename().string();
  } catch (...) {
  }
  return std::nullopt;
}

std::string get_active_wallet_address() {
  const fs::path dir = get_wallets_dir();
  const fs::path pointer = dir / ACTIVE_WALLET_FILE;
  if (!path_exists(pointer)) return {};
  const std::string name = pointer_target(read_json_file(pointer));
  // Tested before joining: dir / "" is the folder itself, which would pass the existence check
  // below.
  if (name.empty()) return {};
  const fs::path file = dir / name;
  if (!path_exists(file)) return {};
  return text_member(read_json_file(file), "public_key");
}

// Does not check that the wallet exists. The pointer's own name is refused because pointer_target
// would reject it at the next read.
void write_active_wallet(std::string_view file_name) {
  if (!is_plain_file_name(file_name) || is_pointer_file_name(file_name))
    throw Error("Not a wallet file name: '" + std::string(file_name) + "'");
  write_file_atomic(active_pointer_path(), active_pointer_text(file_name));
}

// Removes the pointer only while it names this file, so a choice of another wallet survives. Names
// are compared exactly, case included.
bool clear_active_wallet_if(std::string_view file_name) {
  const fs::path pointer = active_pointer_path();
  if (!path_exists(pointer)) return false;
  const Json data = read_json_file(pointer);
  if (!data.is_object()) throw Error("active_wallet.json does not hold a JSON object");
  const auto it = data.find("active");
  if (it == data.end() || !it->is_string() || it->get<std::string>() != file_name) return false;
  std::error_code ec;
  fs::remove(pointer, ec);
  if (ec) throw Error("Cannot remove '" + pointer.string() + "': " + ec.message());
  return true;
}

// ---------------------------------------------------------------- records

namespace {

Json byte_array(ByteView bytes) {
  Json arr = Json::array();
  for (auto b : bytes) arr.push_back(static_cast<int>(b));
  return arr;
}

// The candidate names "{stem}.json", "{stem}_1.json", ... without the taken ones.
struct FreeNames {
  std::string stem;
  std::set<std::string> taken;  // folded
  std::vector<std::string> names{};
  unsigned next_counter = 0;

  // Keeps the names it found, so an index gives the same name each time; create_first_free_file
  // can ask for 0 more than once. With stem "Main" and "main.json" present, at(0) skips
  // "Main.json" and returns "Main_1.json". The reference holds until a later call grows names.
  const std::string& at(unsigned i) {
    while (names.size() <= i) {
      std::string name = wallet_file_candidate(stem, next_counter++);
      if (!taken.count(fold_case(name))) names.push_back(std::move(name));
    }
    return names[i];
  }
};

// Every name in the folder, folded; Error when it cannot be listed.
std::set<std::string> folded_names_in(const fs::path& dir) {
  // Folders and unrelated files count too, since they block a name as well. A listing that breaks
  // off throws, because in a partial set a name differing only in case would look free.
  std::set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.insert(fold_case(it->path().filename().string()));
  if (ec) throw Error("Cannot list '" + dir.string() + "': " + ec.message());
  return names;
}

}  // namespace

Json created_wallet_record(const Keypair& keypair, std::string_view mnemonic, std::string_view name) {
  Json rec = Json::object();
  rec["public_key"] = keypair.pubkey().to_base58();
  rec["solana"] = byte_array({keypair.secret().data(), keypair.secret().size()});
  rec["mnemonic"] = std::string(mnemonic);
  rec["derivation_path"] = std::string(DERIVATION_PATH_TEXT);
  rec["name"] = std::string(name);
  return rec;
}

// The address is stored as given and not derived from the secret, so the caller must pass a
// matching pair.
Json imported_wallet_record(std::string_view public_key, ByteView secret, std::string_view name) {
  Json rec = Json::object();
  rec["public_key"] = std::string(public_key);
  rec["solana"] = byte_array(secret);
  rec["name"] = std::string(name);
  rec["imported"] = true;
  return rec;
}

std::string create_wallet_file(std::string_view stem, const Json& record) {
  // The naming rules only produce such stems; anything else could reach
  // outside the wallets folder.
  if (!is_valid_wallet_stem(stem)) throw Error("Invalid wallet file name: '" + std::string(stem) + "'");
  std::string text = wallet_record_text(record);
  const fs::path dir = get_wallets_dir();
  const std::string stem_text(stem);
  try {
    // The pointer's name, and any name that equals a present file's but for
    // case, count as taken: the pointer's write would replace such a wallet,
    // and so would a copy of the folder to a file system that ignores case.
    FreeNames candidates{stem_text, folded_names_in(dir)};
    candidates.taken.insert(fold_case(ACTIVE_WALLET_FILE));
    // The listing reserves nothing. If another process takes a name after it, the exclusive create
    // reports that name as taken and the next index is tried.
    std::string name = create_first_free_file(
        dir, text, [&](unsigned i) { return candidates.at(i); }, kMaxNameCounter);
    secure_wipe(text);
    return name;
  } catch (...) {
    secure_wipe(text);
    throw;
  }
}

namespace {

// Writes a new wallet file of `rec` (sealed first when a password is given);
// every copy of the secrets is wiped on the way out.
std::string write_new_record(Json rec, std::string_view stem, std::optional<std::string_view> password) {
  try {
    if (password) {
      if (password->empty()) throw Error(std::string(EMPTY_PASSWORD_TEXT));
      Json sealed = protect_record(rec, *password);
      wipe_record_secrets(rec);
      rec = std::move(sealed);
    }
    std::string file = create_wallet_file(stem, rec);
    wipe_record_secrets(rec);
    return file;
  } catch (...) {
    wipe_record_secrets(rec);
    throw;
  }
}

}  // namespace

std::string save_created_wallet(const Keypair& keypair, std::string_view mnemonic, std::string_view name_typed,
                                std::optional<std::string_view> password) {
  const std::string name = sanitize_wallet_name(name_typed);
  const std::string stored = name.empty() ? std::string(DEFAULT_WALLET_NAME) : name;
  return write_new_record(created_wallet_record(keypair, mnemonic, stored), created_wallet_stem(name), password);
}

std::string save_imported_wallet(std::string_view public_key, ByteView secret, std::string_view name_typed,
                                 std::optional<std::string_view> password) {
  const std::string name = sanitize_wallet_name(name_typed);
  if (name.empty())
    throw Error("Invalid wallet name. Please use letters, numbers, spaces, underscores or dashes.");
  return write_new_record(imported_wallet_record(trim_white_space(public_key), secret, name),
                          imported_wallet_stem(name), password);
}

// ---------------------------------------------------------------- listing and removal

std::vector<WalletEntry> list_wallets(const LogSink& log) {
  std::vector<WalletEntry> entries;
  const fs::path dir = get_wallets_dir();
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) throw Error("Cannot list '" + dir.string() + "': " + ec.message());
  for (; it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!is_wallet_file_name(file)) continue;
    // A wallet that cannot be read stays in the list under its file stem, with a warning, so one
    // damaged file does not stop the others from being listed.
    WalletEntry entry{file_stem(file), file};
    try {
      const Json rec = read_json_file(it->path());
      if (!rec.is_object()) throw Error("not a JSON object");
      if (const auto name = rec.find("name"); name != rec.end() && !name->is_null()) {
        if (!name->is_string()) throw Error("\"name\" is not text");
        std::string trimmed = trim_white_space(name->get<std::string>());
        if (!trimmed.empty()) entry.display_name = std::move(trimmed);
      }
    } catch (const std::exception& e) {
      log_to(log, "⚠️ Could not read " + file + ": " + e.what(), "WARN");
    }
    entries.push_back(std::move(entry));
  }
  // A failed increment sets ec and turns the iterator into the end, so the loop stops as if
  // complete; only this check tells the two apart.
  if (ec) throw Error("Cannot list '" + dir.string() + "': " + ec.message());
  return entries;
}

// unlink refuses a folder on Linux, while fs::remove would delete an empty one, hence the extra
// test in the Windows branch. A missing file is an error in both.
void remove_wallet_file(std::string_view file_name) {
  const fs::path path = wallet_file_path(file_name);
#ifndef _WIN32
  if (::unlink(path.c_str()) != 0)
    throw Error(std::string(std::strerror(errno)) + ": '" + path.string() + "'");
#else
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw Error("Is a directory: '" + path.string() + "'");
  if (!fs::remove(path, ec)) throw Error("Cannot remove '" + path.string() + "': " + ec.message());
#endif
}

// Run this before wallet writes begin: a temporary still being written matches as well. On POSIX a
// name such as ".Main.json.tmp.a1B2c3" qualifies.
void remove_leftover_temporaries(const LogSink& log) noexcept {
  try {
    const fs::path dir = get_wallets_dir();
    std::error_code ec;
    // Collected first and deleted afterwards, since it is unspecified whether a directory iterator
    // notices entries removed during the walk.
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code type_ec;
      // symlink_status does not follow links, so a link or folder with a matching name is left
      // alone.
      if (is_temporary_file_name(name, ".json") && it->symlink_status(type_ec).type() == fs::file_type::regular)
        found.push_back(it->path());
    }
    for (const fs::path& path : found) {
      const std::string name = path.filename().string();
      std::error_code rm_ec;
      if (fs::remove(path, rm_ec))
        log_to(log, "ℹ️ Removed left-over temporary file " + name, "DEBUG");
      else if (rm_ec)
        log_to(log, "⚠️ Could not remove left-over temporary file " + name + ": " + rm_ec.message(), "WARN");
    }
  } catch (...) {
    // Start-up goes on; the next start tries again.
  }
}

// ---------------------------------------------------------------- reading and loading

std::string friendly_wallet_name(const Json& record, std::string_view file_name) {
  std::string name = text_member(record, "name");
  return name.empty() ? file_stem(file_name) : name;
}

// A pointer to a missing file falls through to the single file in the app folder. A malformed
// pointer does not: it is logged and gives nullopt. Finding neither file gives nullopt without a
// log line.
std::optional<Json> _read_wallet_json(const LogSink& log) {
  try {
    if (auto file = get_active_wallet_file(); file && path_exists(*file)) return read_json_file(*file);
    const std::string legacy = get_wallet_path();
    if (path_exists(legacy)) return read_json_file(legacy);
    return std::nullopt;
  } catch (const std::exception& e) {
    log_to(log, std::string("❌ Failed to read wallet JSON: ") + e.what(), "ERROR");
    return std::nullopt;
  }
}

// Reads and shows the wallet without changing the pointer. A record with an empty address still
// counts as loaded; an exception from show_address gives false, like a failed read.
bool load_wallet(std::string_view file_name, const LogSink& log, const ShowAddress& show_address) {
  try {
    const Json rec = read_json_file(wallet_file_path(file_name));
    const std::string address = text_member(rec, "public_key");
    const std::string friendly = friendly_wallet_name(rec, file_name);
    if (!address.empty() && show_address) show_address(address);
    log_to(log, "✅ Loaded wallet " + friendly, "INFO");
    return true;
  } catch (const std::exception& e) {
    log_to(log, std::string("❌ Failed to load wallet: ") + e.what(), "ERROR");
    return false;
  }
}

void load_wallet_on_start(const LogSink& log, const ShowAddress& show_address) {
  try {
    const auto file = get_active_wallet_file();
    if (file && path_exists(*file)) {
      // The record is read here first because load_wallet catches its own errors: an unreadable
      // file thus reaches the catch below and is logged as a failure of the active wallet.
      const std::string name = fs::path(*file).filename().string();
      // A pointer without "active" leaves name empty: this reads the folder
      // itself and fails with the system's own text.
      const Json rec = read_json_file(fs::path(get_wallets_dir()) / name);
      const std::string friendly = friendly_wallet_name(rec, name);
      load_wallet(name, log, show_address);
      log_to(log, "✅ Loaded active wallet " + friendly, "INFO");
    } else {
      log_to(log, "ℹ️ No active wallet found. Please create or select one.", "INFO");
    }
  } catch (const std::exception& e) {
    log_to(log, std::string("❌ Failed to load active wallet: ") + e.what(), "ERROR");
  }
}

}  // namespace velk
