// Wallet records protected by a password: the layout, what opens them and
// what does not, and the file operations that set, change and remove it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/crypto/base58.h"
#include "core/flows/connection.h"
#include "core/mnemonic/solana_derivation.h"
#include "core/solana/keypair.h"
#include "core/util/error.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_protection.h"
#include "temp_appdata.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Cheap enough for many derivations in a test; files record their own cost.
constexpr KdfCost kCheap{1, 8};

constexpr const char* kPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
    "winner thank year wave sausage worth title";

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// Every text form in which the secret could leak: the numbers as stored, the
// array on one line, base58, hex, and each word of the phrase.
std::vector<std::string> secret_forms(const Keypair& kp) {
  std::vector<std::string> forms = {base58_encode({kp.secret().data(), 64}), to_hex({kp.secret().data(), 64}),
                                    base58_encode(kp.seed())};
  std::string one_line = "[", pretty;
  for (int i = 0; i < 64; ++i) {
    one_line += (i ? ", " : "") + std::to_string(kp.secret()[i]);
    pretty += "    " + std::to_string(kp.secret()[i]) + (i < 63 ? ",\n" : "\n");
  }
  forms.push_back(one_line + "]");
  forms.push_back(pretty);
  forms.push_back(kPhrase);
  return forms;
}

class Protection : public velk_test::TempAppDataTest {
 protected:
  static std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path file(const std::string& name) const { return fs::path(get_wallets_dir()) / name; }
};

}  // namespace

TEST(WalletCrypto, ProtectedRecordsKeepTheirClearMembersAndOpenAsBefore) {
  const Keypair kp = keypair_from_mnemonic(kPhrase);
  const Json created = created_wallet_record(kp, kPhrase, "Main");
  const Json imported = imported_wallet_record(kp.pubkey().to_base58(), {kp.secret().data(), 64}, "Old");
  struct Case {
    const Json& plain;
    std::vector<std::string> members;
  };
  for (const Case& c : {Case{created, {"public_key", "encrypted", "derivation_path", "name"}},
                        Case{imported, {"public_key", "encrypted", "name", "imported"}}}) {
    const Json sealed = protect_record(c.plain, "pässword", kCheap);
    EXPECT_EQ(keys_of(sealed), c.members);
    EXPECT_TRUE(is_protected_record(sealed));
    const Json& enc = sealed["encrypted"];
    EXPECT_EQ(keys_of(enc), (std::vector<std::string>{"kdf", "version", "t_cost", "m_cost_kib", "parallelism", "salt",
                                                      "cipher", "nonce", "ciphertext"}));
    EXPECT_EQ(enc["kdf"], "argon2id");
    EXPECT_EQ(enc["cipher"], "xchacha20-poly1305-ietf");
    EXPECT_EQ(enc["t_cost"], kCheap.t_cost);
    const std::string text = wallet_record_text(sealed);
    for (const std::string& form : secret_forms(kp)) EXPECT_EQ(text.find(form), std::string::npos) << form;
    // The same secrets under the same password never give the same file.
    EXPECT_NE(protect_record(c.plain, "pässword", kCheap)["encrypted"]["ciphertext"], enc["ciphertext"]);
    EXPECT_EQ(wallet_record_text(unprotect_record(sealed, "pässword")), wallet_record_text(c.plain));
  }
  // Positive control: the same search finds the secrets in the clear record.
  const std::string clear = wallet_record_text(created);
  for (const std::string& form : {secret_forms(kp)[4], std::string(kPhrase)})
    EXPECT_NE(clear.find(form), std::string::npos);
}

TEST(WalletCrypto, WrongPasswordsAndChangedRecordsAreRefused) {
  const Keypair kp = Keypair::from_seed(Bytes(32, 9));
  const Json sealed = protect_record(imported_wallet_record(kp.pubkey().to_base58(), kp.seed(), "S"), "right", kCheap);
  // Changes one base64 character of a member, `from_end` characters before its padding.
  auto flip = [&](const char* member, std::size_t from_end) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Json j = sealed;
    std::string s = j["encrypted"][member];
    const std::size_t pos = s.find_last_not_of('=') - from_end;
    s[pos] = alphabet[(alphabet.find(s[pos]) + 1) % 64];
    j["encrypted"][member] = s;
    return j;
  };
  EXPECT_THROW(unprotect_record(sealed, "wrong"), WrongPasswordError);
  EXPECT_THROW(unprotect_record(sealed, ""), WrongPasswordError);
  struct Case {
    const char* what;
    Json record;
  };
  Json other_address = sealed;
  other_address["public_key"] = Keypair::from_seed(Bytes(32, 8)).pubkey().to_base58();
  const std::vector<Case> tampered = {
      {"ciphertext", flip("ciphertext", 30)}, {"tag", flip("ciphertext", 1)}, {"salt", flip("salt", 2)},
      {"nonce", flip("nonce", 2)},           {"address", other_address},
  };
  for (const auto& c : tampered) {
    SCOPED_TRACE(c.what);
    try {
      unprotect_record(c.record, "right");
      ADD_FAILURE() << "opened";
    } catch (const WrongPasswordError& e) {
      EXPECT_EQ(std::string(e.what()), WRONG_PASSWORD_TEXT);
    }
  }
  // Layouts this program does not write, or costs beyond its bounds: refused unopened.
  auto with = [&](const char* member, Json value) {
    Json j = sealed;
    j["encrypted"][member] = std::move(value);
    return j;
  };
  for (const Json& odd : {with("kdf", "scrypt"), with("cipher", "aes"), with("t_cost", 100),
                          with("m_cost_kib", 64ull * 1024 * 1024), with("salt", "AAAA"), with("nonce", 5)}) {
    EXPECT_THROW(
        {
          try {
            unprotect_record(odd, "right");
          } catch (const WrongPasswordError&) {
            ADD_FAILURE() << "taken for a wrong password";
          }
        },
        Error);
  }
  EXPECT_EQ(unprotect_record(sealed, "right")["solana"].size(), 32u);
}

TEST_F(Protection, SetChangeAndRemoveAcrossRestarts) {
  const Keypair kp = keypair_from_mnemonic(kPhrase);
  const std::string name = save_created_wallet(kp, kPhrase, "Main");
  const std::string original = read_text(file(name));

  set_wallet_password(name, "first", kCheap);
  // Each step reads the file afresh, as a program started anew does.
  EXPECT_TRUE(is_wallet_protected(name));
  const std::string protected_text = read_text(file(name));
  for (const std::string& form : secret_forms(kp)) EXPECT_EQ(protected_text.find(form), std::string::npos);
  EXPECT_THROW(set_wallet_password(name, "again", kCheap), Error);
  EXPECT_EQ(read_text(file(name)), protected_text);

  EXPECT_THROW(change_wallet_password(name, "wrong", "second", kCheap), WrongPasswordError);
  EXPECT_EQ(read_text(file(name)), protected_text);  // a wrong password changes nothing
  change_wallet_password(name, "first", "second", kCheap);
  const Json rec = read_wallet_record(name);
  EXPECT_THROW(open_wallet_record(rec, "first"), WrongPasswordError);
  Json opened = open_wallet_record(rec, "second");
  EXPECT_EQ(opened["mnemonic"], kPhrase);
  EXPECT_EQ(Keypair::from_bytes(Bytes(opened["solana"].begin(), opened["solana"].end())).pubkey(), kp.pubkey());
  EXPECT_EQ(get_active_wallet_address(), "");  // no pointer yet; the clear address still reads below
  write_active_wallet(name);
  EXPECT_EQ(get_active_wallet_address(), kp.pubkey().to_base58());

  EXPECT_THROW(remove_wallet_password(name, "first"), WrongPasswordError);
  remove_wallet_password(name, "second");
  EXPECT_FALSE(is_wallet_protected(name));
  EXPECT_EQ(read_text(file(name)), original);  // the documented layout, byte for byte
  EXPECT_THROW(change_wallet_password(name, "second", "third", kCheap), Error);
  EXPECT_THROW(set_wallet_password(name, "", kCheap), Error);
}

TEST_F(Protection, NewWalletsWithAPasswordAreNeverWrittenInTheClear) {
  const Keypair kp = keypair_from_mnemonic(kPhrase);
  const std::string created = save_created_wallet(kp, kPhrase, "New", std::string_view("pw"));
  const std::string imported = save_imported_wallet(kp.pubkey().to_base58(), {kp.secret().data(), 64}, "Imp",
                                                    std::string_view("pw"));
  for (const std::string& name : {created, imported}) {
    const std::string text = read_text(file(name));
    for (const std::string& form : secret_forms(kp)) EXPECT_EQ(text.find(form), std::string::npos);
    const Json rec = read_wallet_record(name);
    EXPECT_EQ(rec["public_key"], kp.pubkey().to_base58());
    EXPECT_EQ(open_wallet_record(rec, "pw")["solana"].size(), 64u);
  }
  // The program's own cost opens too (about half a second per derivation).
  EXPECT_EQ(read_wallet_record(created)["encrypted"]["t_cost"], DEFAULT_KDF_COST.t_cost);
  EXPECT_EQ(read_wallet_record(created)["encrypted"]["m_cost_kib"], DEFAULT_KDF_COST.m_cost_kib);
  EXPECT_THROW(save_created_wallet(kp, kPhrase, "Empty", std::string_view("")), Error);
}

TEST_F(Protection, ConnectingAProtectedWalletAsksForItsPassword) {
  const Keypair kp = keypair_from_mnemonic(kPhrase);
  const std::string name = save_created_wallet(kp, kPhrase, "Locked", std::string_view("pw"));
  write_active_wallet(name);
  std::vector<std::string> asked;
  auto answer = [&](std::optional<std::string> pw) -> PasswordPrompt {
    return [&asked, pw](const std::string& wallet) {
      asked.push_back(wallet);
      return pw;
    };
  };

  auto ok = read_connect_request(answer("pw"));
  ASSERT_TRUE(std::holds_alternative<ConnectRequest>(ok));
  EXPECT_EQ(std::get<ConnectRequest>(ok).address, kp.pubkey().to_base58());
  EXPECT_EQ(std::get<ConnectRequest>(ok).secret, base58_encode({kp.secret().data(), 64}));
  EXPECT_EQ(asked, std::vector<std::string>{"Locked"});

  const std::string before = read_text(file(name));
  auto wrong = read_connect_request(answer("nope"));
  ASSERT_TRUE(std::holds_alternative<ConnectCheckFailure>(wrong));
  EXPECT_TRUE(std::get<ConnectCheckFailure>(wrong).wrong_password);
  EXPECT_EQ(std::get<ConnectCheckFailure>(wrong).reason, WRONG_PASSWORD_TEXT);

  auto cancelled = read_connect_request(answer(std::nullopt));
  ASSERT_TRUE(std::holds_alternative<ConnectCheckFailure>(cancelled));
  EXPECT_TRUE(std::get<ConnectCheckFailure>(cancelled).cancelled);
  EXPECT_FALSE(std::get<ConnectCheckFailure>(cancelled).wrong_password);

  auto no_prompt = read_connect_request();
  ASSERT_TRUE(std::holds_alternative<ConnectCheckFailure>(no_prompt));
  EXPECT_FALSE(std::get<ConnectCheckFailure>(no_prompt).cancelled);
  EXPECT_EQ(read_text(file(name)), before);  // nothing was written on any path

  // A wallet without a password never asks.
  const std::string clear = save_created_wallet(kp, kPhrase, "Clear");
  write_active_wallet(clear);
  asked.clear();
  EXPECT_TRUE(std::holds_alternative<ConnectRequest>(read_connect_request(answer("pw"))));
  EXPECT_TRUE(asked.empty());
}
