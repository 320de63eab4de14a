#include "core/wallet/wallet_crypto.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace velk {

namespace {

constexpr std::string_view kSecretMembers[] = {"solana", "mnemonic", "secret_key"};
constexpr std::size_t kSaltBytes = crypto_pwhash_argon2id_SALTBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kArgon2Version = 19;  // 1.3, the only one libsodium's Argon2id speaks

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Error("The encryption library could not start");
}

struct Key {
  std::array<std::uint8_t, kKeyBytes> bytes{};
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::string to_base64(const std::uint8_t* data, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

Bytes from_base64(const Json& enc, const char* member) {
  const auto it = enc.find(member);
  if (it == enc.end() || !it->is_string()) throw Error(std::string("\"encrypted\" has no \"") + member + "\" text");
  const std::string& text = it->get_ref<const std::string&>();
  Bytes out(text.size());
  std::size_t n = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    throw Error(std::string("\"") + member + "\" in \"encrypted\" is not base64");
  out.resize(n);
  return out;
}

std::uint64_t number_member(const Json& enc, const char* member) {
  const auto it = enc.find(member);
  if (it == enc.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
    throw Error(std::string("\"encrypted\" has no \"") + member + "\" number");
  return it->get<std::uint64_t>();
}

std::string text_of(const Json& enc, const char* member) {
  const auto it = enc.find(member);
  return it != enc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string additional_data(const Json& record) { return text_member(record, "public_key"); }

}  // namespace

bool is_secret_member(std::string_view name) {
  for (auto s : kSecretMembers)
    if (s == name) return true;
  return false;
}

bool is_protected_record(const Json& record) { return record.is_object() && record.contains("encrypted"); }

void derive_record_key(std::string_view password, const std::uint8_t* salt16, KdfCost cost, std::uint8_t* key32) {
  ensure_sodium();
  if (crypto_pwhash(key32, kKeyBytes, password.data(), password.size(), salt16, cost.t_cost,
                    static_cast<std::size_t>(cost.m_cost_kib * 1024), crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw Error("The password could not be turned into a key (out of memory?)");
}

Json protect_record(const Json& record, std::string_view password, KdfCost cost) {
  ensure_sodium();
  if (!record.is_object()) throw Error("Wallet data is not a JSON object");
  if (is_protected_record(record)) throw Error("This wallet is already protected by a password.");

  Json secrets = Json::object();
  Json out = Json::object();
  bool placed = false;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (is_secret_member(it.key())) {
      secrets[it.key()] = it.value();
      if (!placed) out["encrypted"] = nullptr;  // keeps the place the secrets had
      placed = true;
    } else {
      out[it.key()] = it.value();
    }
  }
  if (!placed) throw Error("This wallet holds no secret to protect");

  std::string plain = secrets.dump();
  wipe_record_secrets(secrets);
  std::array<std::uint8_t, kSaltBytes> salt{};
  std::array<std::uint8_t, kNonceBytes> nonce{};
  randombytes_buf(salt.data(), salt.size());
  randombytes_buf(nonce.data(), nonce.size());
  Key key;
  std::vector<std::uint8_t> sealed(plain.size() + kTagBytes);
  try {
    derive_record_key(password, salt.data(), cost, key.bytes.data());
  } catch (...) {
    sodium_memzero(plain.data(), plain.size());
    throw;
  }
  const std::string ad = additional_data(record);
  unsigned long long sealed_len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealed_len,
                                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                             reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                             nonce.data(), key.bytes.data());
  sodium_memzero(plain.data(), plain.size());

  Json enc = Json::object();
  enc["kdf"] = "argon2id";
  enc["version"] = kArgon2Version;
  enc["t_cost"] = cost.t_cost;
  enc["m_cost_kib"] = cost.m_cost_kib;
  enc["parallelism"] = 1;
  enc["salt"] = to_base64(salt.data(), salt.size());
  enc["cipher"] = "xchacha20-poly1305-ietf";
  enc["nonce"] = to_base64(nonce.data(), nonce.size());
  enc["ciphertext"] = to_base64(sealed.data(), static_cast<std::size_t>(sealed_len));
  out["encrypted"] = std::move(enc);
  return out;
}

Json unprotect_record(const Json& record, std::string_view password) {
  ensure_sodium();
  if (!is_protected_record(record)) throw Error("This wallet is not protected by a password.");
  const Json& enc = record.at("encrypted");
  if (!enc.is_object()) throw Error("\"encrypted\" is not a JSON object");
  if (text_of(enc, "kdf") != "argon2id" || text_of(enc, "cipher") != "xchacha20-poly1305-ietf" ||
      number_member(enc, "version") != kArgon2Version || number_member(enc, "parallelism") != 1)
    throw Error("This wallet is encrypted in a way this program does not know");
  const KdfCost cost{number_member(enc, "t_cost"), number_member(enc, "m_cost_kib")};
  if (cost.t_cost < MIN_KDF_COST.t_cost || cost.t_cost > MAX_KDF_COST.t_cost ||
      cost.m_cost_kib < MIN_KDF_COST.m_cost_kib || cost.m_cost_kib > MAX_KDF_COST.m_cost_kib)
    throw Error("The wallet's key derivation cost is out of bounds");
  const Bytes salt = from_base64(enc, "salt");
  const Bytes nonce = from_base64(enc, "nonce");
  const Bytes sealed = from_base64(enc, "ciphertext");
  if (salt.size() != kSaltBytes || nonce.size() != kNonceBytes || sealed.size() < kTagBytes)
    throw Error("\"encrypted\" has a salt, nonce or ciphertext of the wrong size");

  Key key;
  derive_record_key(password, salt.data(), cost, key.bytes.data());
  std::string plain(sealed.size() - kTagBytes, '\0');
  unsigned long long plain_len = 0;
  const std::string ad = additional_data(record);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plain_len, nullptr,
                                                 sealed.data(), sealed.size(),
                                                 reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                 nonce.data(), key.bytes.data()) != 0)
    throw WrongPasswordError();
  Json secrets;
  try {
    secrets = parse_json_text(plain);
  } catch (...) {
    sodium_memzero(plain.data(), plain.size());
    throw Error("The wallet's decrypted secrets are damaged");
  }
  sodium_memzero(plain.data(), plain.size());
  if (!secrets.is_object()) throw Error("The wallet's decrypted secrets are damaged");

  Json out = Json::object();
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it.key() == "encrypted") {
      for (auto s = secrets.begin(); s != secrets.end(); ++s)
        if (is_secret_member(s.key())) out[s.key()] = s.value();
    } else if (!is_secret_member(it.key())) {
      out[it.key()] = it.value();
    }
  }
  wipe_record_secrets(secrets);
  return out;
}

void wipe_record_secrets(Json& record) {
  if (!record.is_object()) return;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!is_secret_member(it.key())) continue;
    Json& v = it.value();
    if (v.is_array()) {
      for (auto& n : v) n = 0;
    } else if (v.is_string()) {
      auto& s = v.get_ref<std::string&>();
      sodium_memzero(s.data(), s.size());
    }
  }
}

}  // namespace velk
