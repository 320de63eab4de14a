// Drives password changes of wallet files for a test that kills it at random
// moments, and checks what the kills left behind.
//
//   wallet_password_driver prepare <data folder> <wallets>   fresh wallets, unprotected
//   wallet_password_driver cycle <data folder> [cheap]       set, change, remove passwords until killed
//   wallet_password_driver check <data folder>               exit 0 when every wallet is whole
//
// Each wallet goes through no password -> "alpha" -> "beta" -> "gamma" -> no
// password, and so on. Before each step the driver records what it is about to
// do (wallet, old and new password) and after it what the wallet now has, both
// atomically, so the check knows which passwords a wallet may have: its
// recorded one, or the old or new one of the step it was in when killed.
// Everything lives outside the wallets folder except the wallets themselves.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/base58.h"
#include "core/solana/keypair.h"
#include "core/wallet/atomic_file.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_names.h"
#include "core/wallet/wallet_protection.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kCycle = {"", "alpha", "beta", "gamma"};

fs::path state_dir(const fs::path& data) { return data / "driver"; }

Json read_or(const fs::path& p, Json fallback) {
  if (!fs::exists(p)) return fallback;
  return read_json_file(p);
}

std::string next_password(const std::string& current) {
  for (std::size_t i = 0; i < kCycle.size(); ++i)
    if (kCycle[i] == current) return kCycle[(i + 1) % kCycle.size()];
  return "";
}

std::string secret_text(const Keypair& kp) { return base58_encode({kp.secret().data(), 64}); }

int prepare(const fs::path& data, int count) {
  fs::create_directories(state_dir(data));
  Json manifest = Json::object(), state = Json::object();
  for (int i = 0; i < count; ++i) {
    const Keypair kp = Keypair::generate();
    const std::string file =
        i % 2 ? save_imported_wallet(kp.pubkey().to_base58(), {kp.secret().data(), 64}, "Imported " + std::to_string(i))
              : save_created_wallet(kp, "", "Created " + std::to_string(i));
    manifest[file] = secret_text(kp);
    state[file] = "";
  }
  write_file_atomic(state_dir(data) / "manifest.json", manifest.dump());
  write_file_atomic(state_dir(data) / "state.json", state.dump());
  write_file_atomic(state_dir(data) / "intent.json", "{}");
  return 0;
}

// The password a wallet has now, of the two a killed step left possible.
std::string current_password(const std::string& file, const std::string& a, const std::string& b) {
  const Json record = read_wallet_record(file);
  for (const std::string& pw : {a, b}) {
    if (pw.empty() != !is_protected_record(record)) continue;
    try {
      open_wallet_record(record, pw);
      return pw;
    } catch (const WrongPasswordError&) {
    }
  }
  throw Error(file + " opens with neither password of its last step");
}

int cycle(const fs::path& data, KdfCost cost) {
  Json state = read_json_file(state_dir(data) / "state.json");
  // A step the last run was killed in may or may not have happened.
  const Json intent = read_or(state_dir(data) / "intent.json", Json::object());
  if (intent.contains("file")) {
    const std::string file = intent["file"];
    state[file] = current_password(file, intent["old"], intent["new"]);
    write_file_atomic(state_dir(data) / "state.json", state.dump());
  }
  for (;;) {
    for (auto it = state.begin(); it != state.end(); ++it) {
      const std::string file = it.key();
      const std::string old_pw = it.value();
      const std::string new_pw = next_password(old_pw);
      write_file_atomic(state_dir(data) / "intent.json", Json{{"file", file}, {"old", old_pw}, {"new", new_pw}}.dump());
      if (old_pw.empty()) set_wallet_password(file, new_pw, cost);
      else if (new_pw.empty()) remove_wallet_password(file, old_pw);
      else change_wallet_password(file, old_pw, new_pw, cost);
      it.value() = new_pw;
      write_file_atomic(state_dir(data) / "state.json", state.dump());
    }
  }
}

// Whether `text` is the record of the wallet whose password was being removed at the kill.
bool removal_in_flight(const Json& intent, const Json& manifest, const std::string& text) {
  if (!intent.contains("file") || intent.value("new", "x") != "") return false;
  const std::string file = intent["file"].get<std::string>();
  if (!manifest.contains(file)) return false;
  const Keypair kp = Keypair::from_bytes(base58_decode(manifest[file].get<std::string>()));
  return text.find(kp.pubkey().to_base58()) != std::string::npos;
}

int check(const fs::path& data) {
  const Json manifest = read_json_file(state_dir(data) / "manifest.json");
  const Json state = read_json_file(state_dir(data) / "state.json");
  const Json intent = read_or(state_dir(data) / "intent.json", Json::object());
  int torn = 0, wrong = 0, plaintext_left = 0, temporaries = 0;
  const fs::path dir = get_wallets_dir();
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (is_temporary_file_name(name, ".json")) {
      ++temporaries;
      // A removal killed between naming its new file and renaming it leaves
      // the clear record the user asked for; any other step must not.
      if (text.find("\"solana\"") != std::string::npos && !removal_in_flight(intent, manifest, text)) ++plaintext_left;
      fs::remove(entry.path());  // as the program's start does
      continue;
    }
    if (!manifest.contains(name)) {
      std::printf("unexpected file %s\n", name.c_str());
      ++wrong;
      continue;
    }
    Json record;
    try {
      record = read_wallet_record(name);
    } catch (const std::exception& e) {
      std::printf("torn %s: %s\n", name.c_str(), e.what());
      ++torn;
      continue;
    }
    std::vector<std::string> allowed = {state[name].get<std::string>()};
    if (intent.value("file", "") == name) {
      allowed.push_back(intent["old"].get<std::string>());
      allowed.push_back(intent["new"].get<std::string>());
    }
    bool opened = false;
    for (const std::string& pw : allowed) {
      if (pw.empty() != !is_protected_record(record)) continue;
      try {
        Json plain = open_wallet_record(record, pw);
        Bytes secret(plain["solana"].begin(), plain["solana"].end());
        opened = base58_encode(secret) == manifest[name].get<std::string>() &&
                 record["public_key"] == Keypair::from_bytes(secret).pubkey().to_base58();
        if (opened) break;
      } catch (const WrongPasswordError&) {
      }
    }
    if (is_protected_record(record) && text.find("\"solana\"") != std::string::npos) {
      std::printf("protected file %s holds secrets in the clear\n", name.c_str());
      ++wrong;
    }
    if (!opened) {
      std::printf("%s opens with none of its passwords\n", name.c_str());
      ++wrong;
    }
  }
  std::printf("torn=%d wrong=%d temporaries=%d plaintext_temporaries=%d\n", torn, wrong, temporaries, plaintext_left);
  return torn || wrong || plaintext_left ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s prepare|cycle|check <data folder> [...]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path data = argv[2];
  ::setenv("APPDATA", data.c_str(), 1);
  try {
    if (mode == "prepare") return prepare(data, argc > 3 ? std::atoi(argv[3]) : 4);
    if (mode == "cycle") return cycle(data, argc > 3 && std::string(argv[3]) == "cheap" ? MIN_KDF_COST : DEFAULT_KDF_COST);
    if (mode == "check") return check(data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", mode.c_str(), e.what());
    return 1;
  }
  return 2;
}
