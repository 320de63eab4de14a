/*
 * Makes and checks BIP-39 recovery phrases and derives the 64-byte seed from them. A Wordlist is
 * built through from_words, whose sorted order the binary search in index_of relies on. Generation
 * turns random bytes into 11-bit word indices, and validation packs the indices back into bits and
 * recomputes the checksum. Seed derivation checks neither words nor checksum, so a caller that
 * needs a valid phrase must run validate_mnemonic first. Buffers holding entropy or digests are
 * wiped on the way out.
 */
#include "core/mnemonic/bip39.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/config/probes.h"
#include "core/crypto/sha256.h"
#include "core/util/error.h"

namespace velk {
namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bit i of the buffer, most significant bit of each byte first.
int bit_at(ByteView b, std::size_t i) { return (b[i / 8] >> (7 - i % 8)) & 1; }

// A leading, trailing or doubled space yields an empty part. No list word is empty, so validation
// refuses such a phrase. The parts are views into the phrase and must not outlive it.
std::vector<std::string_view> split_single_spaces(std::string_view phrase) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t sp = phrase.find(' ', start);
    out.push_back(phrase.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return out;
}

}  // namespace

Wordlist::Wordlist(std::vector<std::string> words) : words_(std::move(words)) {}

Wordlist Wordlist::load(const std::string& path) {
  // Binary mode keeps line endings untouched, since the hash below covers the exact bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("BIP-39 word list not found: " + path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error("BIP-39 word list could not be read: " + path);
  if (to_hex(sha256(as_bytes(text))) != BIP39_ENGLISH_SHA256)
    throw Error("BIP-39 word list is not the standard English list: " + path);
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    // Accepts a last line without a newline; a final newline adds no empty word, because the loop
    // ends at the end of the text.
    if (nl == std::string::npos) nl = text.size();
    words.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return from_words(std::move(words));
}

Wordlist Wordlist::from_words(std::vector<std::string> words) {
  if (words.size() != BIP39_WORD_COUNT)
    throw Error("BIP-39 word list must have 2048 words, got " + std::to_string(words.size()));
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Strictly less refuses both a duplicate and a word out of order; either would make index_of
    // unreliable.
    if (words[i].empty() || (i > 0 && !(words[i - 1] < words[i])))
      throw Error("BIP-39 word list must hold distinct words in sorted order");
  }
  return Wordlist(std::move(words));
}

int Wordlist::index_of(std::string_view word) const {
  auto it = std::lower_bound(words_.begin(), words_.end(), word,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  // lower_bound returns the first word not below the one sought, so an unknown word lands on a
  // neighbour or the end and needs this comparison.
  if (it == words_.end() || *it != word) return -1;
  return static_cast<int>(it - words_.begin());
}

std::string mnemonic_from_entropy(ByteView entropy, const Wordlist& words) {
  const std::size_t n = entropy.size();
  if (n < 16 || n > 32 || n % 4 != 0)
    throw Error("BIP-39 entropy must be 16, 20, 24, 28 or 32 bytes, got " + std::to_string(n));
  // Entropy followed by the first n/4 bits of its SHA-256 as checksum.
  Bytes bits(entropy.begin(), entropy.end());
  auto digest = sha256(entropy);
  // One digest byte is enough, as the checksum has at most 8 bits: 16 bytes give 128 + 4 bits and
  // 12 words, 32 bytes give 256 + 8 bits and 24 words.
  bits.push_back(digest[0]);
  secure_wipe(digest.data(), digest.size());
  const std::size_t word_count = (n * 8 + n / 4) / 11;
  std::string phrase;
  for (std::size_t w = 0; w < word_count; ++w) {
    std::size_t idx = 0;
    // Eleven bits, highest first, give an index from 0 to 2047, exactly the range of the list.
    for (std::size_t b = 0; b < 11; ++b) idx = (idx << 1) | static_cast<std::size_t>(bit_at(bits, w * 11 + b));
    if (w) phrase.push_back(' ');
    phrase += words.word(idx);
  }
  secure_wipe(bits);
  return phrase;
}

std::string generate_mnemonic(const Wordlist& words) {
  std::array<std::uint8_t, 32> entropy{};
  if (RAND_priv_bytes(entropy.data(), static_cast<int>(entropy.size())) != 1) {
    secure_wipe(entropy.data(), entropy.size());
    throw Error("Secure random generator failed");
  }
  // The conversion can throw, so the entropy is wiped on both ways out.
  try {
    std::string phrase = mnemonic_from_entropy(entropy, words);
    secure_wipe(entropy.data(), entropy.size());
    return phrase;
  } catch (...) {
    secure_wipe(entropy.data(), entropy.size());
    throw;
  }
}

bool validate_mnemonic(std::string_view phrase, const Wordlist& words) {
  auto parts = split_single_spaces(phrase);
  const std::size_t count = parts.size();
  if (count < 12 || count > 24 || count % 3 != 0) return false;
  const std::size_t total_bits = count * 11;
  // One bit in 33 is checksum: 12 words hold 132 bits, of which 4 are checksum and 128 are the 16
  // entropy bytes.
  const std::size_t cs_bits = total_bits / 33;
  const std::size_t ent_bytes = (total_bits - cs_bits) / 8;
  // Rounded up to whole bytes, so 132 bits take 17 and the unused low bits of the last one stay 0.
  Bytes bits((total_bits + 7) / 8, 0);
  for (std::size_t w = 0; w < count; ++w) {
    int idx = words.index_of(parts[w]);
    if (idx < 0) {
      secure_wipe(bits);
      return false;
    }
    for (std::size_t b = 0; b < 11; ++b) {
      if ((idx >> (10 - b)) & 1) {
        std::size_t pos = w * 11 + b;
        bits[pos / 8] |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
      }
    }
  }
  // Hashes the entropy bytes only; the checksum bits that follow them are what the digest is
  // compared with.
  auto digest = sha256(ByteView(bits.data(), ent_bytes));
  bool ok = true;
  for (std::size_t i = 0; i < cs_bits; ++i) {
    // A mismatch is noted without returning, so both wipes below still run.
    if (bit_at(bits, ent_bytes * 8 + i) != bit_at(digest, i)) ok = false;
  }
  secure_wipe(digest.data(), digest.size());
  secure_wipe(bits);
  return ok;
}

std::array<std::uint8_t, 64> mnemonic_to_seed(std::string_view phrase, std::string_view passphrase) {
  // BIP-39 asks for NFKD normalisation, which leaves ASCII unchanged, so refusing other text makes
  // that step unnecessary.
  if (!is_ascii(phrase) || !is_ascii(passphrase))
    throw Error("Recovery phrase and passphrase must be ASCII text");
  std::string salt = "mnemonic";
  salt.append(passphrase);
  std::array<std::uint8_t, 64> seed{};
  int ok = PKCS5_PBKDF2_HMAC(phrase.data(), static_cast<int>(phrase.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                             2048, EVP_sha512(), static_cast<int>(seed.size()), seed.data());
  // The salt contains the passphrase, so it is wiped before the result is looked at, on failure as
  // well.
  secure_wipe(salt);
  if (ok != 1) {
    secure_wipe(seed.data(), seed.size());
    throw Error("BIP-39 seed derivation failed");
  }
  return seed;
}

}  // namespace velk
