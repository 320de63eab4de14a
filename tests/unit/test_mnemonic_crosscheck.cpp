// Phrases made here are checked against the npm packages bip39 and
// ed25519-hd-key (run through node): same validity, entropy, seed, key and
// Solana address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/mnemonic/bip39.h"
#include "core/mnemonic/slip10.h"
#include "core/mnemonic/solana_derivation.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// The directory that has to hold mnemonic_check.js and the installed node_modules.
fs::path cluster_dir() { return fs::path(VELK_SOURCE_DIR) / "cluster"; }

bool node_available() { return std::system("node --version >/dev/null 2>&1") == 0; }

// Returns what the command writes to standard output. A failed start and a non-zero exit both give
// "", so partial output of a failed run is never compared.
std::string run_capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (rc != 0) out.clear();
  return out;
}

}  // namespace

TEST(MnemonicCrossCheck, GeneratedPhrasesMatchTheNpmPackages) {
  if (!node_available()) GTEST_SKIP() << "node is not installed";
  for (const char* pkg : {"bip39", "ed25519-hd-key", "@solana/web3.js"}) {
    // A missing package skips the test and does not fail it, so the suite also runs on machines
    // without the npm setup.
    if (!fs::exists(cluster_dir() / "node_modules" / pkg)) GTEST_SKIP() << "npm package missing: " << pkg;
  }
  const Wordlist words = Wordlist::load(std::string(VELK_SOURCE_DIR) + "/resources/wordlist/english.txt");

  std::vector<std::string> phrases;
  for (int i = 0; i < 6; ++i) phrases.push_back(generate_mnemonic(words));

  // Test phrases only: a private scratch file is the simplest pipe into node.
  fs::path dir = fs::temp_directory_path() / ("velk_mnemonic_check_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Access is narrowed to the owner before the phrases are written. The process id in the name
  // keeps parallel runs apart.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  fs::path in = dir / "phrases.txt";
  {
    // The stream closes at the end of this block, so the file is complete when node reads it.
    std::ofstream f(in, std::ios::binary);
    for (const auto& p : phrases) f << p << '\n';
  }
  const std::string cmd = "cd '" + cluster_dir().string() + "' && node mnemonic_check.js < '" + in.string() + "'";
  const std::string out = run_capture(cmd);
  // Removed before the assertion below, which leaves the test at once when it fails.
  fs::remove_all(dir);
  ASSERT_FALSE(out.empty()) << "node check failed";

  std::istringstream lines(out);
  std::string line;
  std::size_t i = 0;
  while (std::getline(lines, line)) {
    // Guards the index on the next line in case node prints more lines than there are phrases;
    // answers must come in the order of the input.
    ASSERT_LT(i, phrases.size());
    const std::string& phrase = phrases[i++];
    auto js = nlohmann::json::parse(line);
    EXPECT_TRUE(js.at("valid").get<bool>());
    EXPECT_EQ(mnemonic_from_entropy(from_hex(js.at("entropy").get<std::string>()), words), phrase);
    EXPECT_EQ(to_hex(mnemonic_to_seed(phrase)), js.at("seed").get<std::string>());
    // Derives the key separately from the address check below, so a mismatch shows which stage
    // differs.
    Slip10Node node = slip10_derive(mnemonic_to_seed(phrase), SOLANA_DERIVATION_PATH);
    EXPECT_EQ(to_hex(node.key), js.at("key").get<std::string>());
    EXPECT_EQ(keypair_from_mnemonic(phrase).pubkey().to_base58(), js.at("address").get<std::string>());
  }
  // Catches output that ends early, which the loop alone would accept.
  EXPECT_EQ(i, phrases.size());
}
