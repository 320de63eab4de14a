/*
 * Compiles instructions into a legacy message, signs it, and converts messages and transactions to
 * and from wire bytes. Compilation merges all accounts into one ordered key table; the header
 * counts then tell which positions sign or are writable, and instructions refer to keys by
 * one-byte index. Signatures cover the serialized message and sit in the same order as the leading
 * keys, so changing the message after signing invalidates them. Parsing moves one shared position
 * through the input and checks counts and indices as it goes.
 */
#include "core/solana/transaction.h"

#include <algorithm>

#include "core/crypto/base58.h"
#include "core/solana/base64.h"
#include "core/util/error.h"

namespace velk {
namespace {

std::uint8_t read_byte(ByteView in, std::size_t& pos, const char* what) {
  if (pos >= in.size()) throw Error(std::string("Malformed transaction: truncated at ") + what);
  return in[pos++];
}

// Copies n bytes and advances pos only on success. If pos were past the end the subtraction would
// wrap to a huge number, which the second test catches.
void read_exact(ByteView in, std::size_t& pos, std::uint8_t* dst, std::size_t n, const char* what) {
  if (in.size() - pos < n || pos > in.size())
    throw Error(std::string("Malformed transaction: truncated at ") + what);
  std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(pos), n, dst);
  pos += n;
}

}  // namespace

Blockhash blockhash_from_base58(std::string_view text) {
  Bytes raw = base58_decode(text);
  if (raw.size() != 32) throw Error("Invalid blockhash: expected 32 bytes, got " + std::to_string(raw.size()));
  Blockhash h{};
  std::copy(raw.begin(), raw.end(), h.begin());
  return h;
}

// Emits seven bits at a time, lowest first: 300 has low bits 0x2C and 2 left over, so it becomes
// AC 02. The do-while makes 0 produce one 00 byte rather than nothing.
void append_compact_u16(Bytes& out, std::size_t value) {
  if (value > 0xffff) throw Error("Value too large for compact-u16: " + std::to_string(value));
  do {
    std::uint8_t b = value & 0x7f;
    value >>= 7;
    if (value) b |= 0x80;
    out.push_back(b);
  } while (value);
}

std::uint16_t read_compact_u16(ByteView in, std::size_t& pos) {
  std::uint32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t b = read_byte(in, pos, "compact-u16");
    // The third byte may carry only the top two bits; a zero continuation byte is non-canonical.
    if (i == 2 && b > 0x03) throw Error("Malformed compact-u16: value exceeds 65535");
    // 80 00 would be a second spelling of 0. Refusing it gives each value one encoding, so a
    // parsed message serializes back to the same bytes that were signed.
    if (i > 0 && b == 0) throw Error("Malformed compact-u16: non-canonical encoding");
    value |= static_cast<std::uint32_t>(b & 0x7f) << (7 * i);
    if (!(b & 0x80)) return static_cast<std::uint16_t>(value);
  }
  throw Error("Malformed compact-u16: too long");
}

// ----------------------------------------------------------------- Message

bool Message::is_signer(std::size_t index) const { return index < header.num_required_signatures; }

// Within the signers and within the rest, the read-only keys come last. With 5 keys, 2 signers, 1
// read-only signer and 1 read-only non-signer, positions 0, 2 and 3 are writable. The subtractions
// need header counts that fit the key table, which deserialize enforces.
bool Message::is_writable(std::size_t index) const {
  const std::size_t n = account_keys.size(), s = header.num_required_signatures;
  if (index >= n) return false;
  if (index < s) return index < s - header.num_readonly_signed_accounts;
  return index < n - header.num_readonly_unsigned_accounts;
}

// The clamp to the table size keeps the range valid for a hand-filled message whose header asks
// for more signers than it has keys.
std::vector<Pubkey> Message::signer_keys() const {
  std::size_t n = std::min<std::size_t>(header.num_required_signatures, account_keys.size());
  return {account_keys.begin(), account_keys.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Flags come from the message-wide header, so an account that one instruction listed as read-only
// comes back writable if another needed it writable. A bad index in a hand-built message throws
// std::out_of_range from at().
std::vector<Instruction> Message::decompile() const {
  std::vector<Instruction> out;
  for (const auto& ci : instructions) {
    Instruction ix;
    ix.program_id = account_keys.at(ci.program_id_index);
    for (auto a : ci.accounts) ix.accounts.push_back({account_keys.at(a), is_signer(a), is_writable(a)});
    ix.data = ci.data;
    out.push_back(std::move(ix));
  }
  return out;
}

Bytes Message::serialize() const {
  Bytes out;
  out.push_back(header.num_required_signatures);
  out.push_back(header.num_readonly_signed_accounts);
  out.push_back(header.num_readonly_unsigned_accounts);
  append_compact_u16(out, account_keys.size());
  for (const auto& k : account_keys) out.insert(out.end(), k.bytes.begin(), k.bytes.end());
  out.insert(out.end(), recent_blockhash.begin(), recent_blockhash.end());
  append_compact_u16(out, instructions.size());
  for (const auto& ci : instructions) {
    out.push_back(ci.program_id_index);
    append_compact_u16(out, ci.accounts.size());
    out.insert(out.end(), ci.accounts.begin(), ci.accounts.end());
    append_compact_u16(out, ci.data.size());
    out.insert(out.end(), ci.data.begin(), ci.data.end());
  }
  return out;
}

Message Message::deserialize(ByteView in, std::size_t& pos) {
  Message m;
  // A set high bit in the first byte marks a versioned message; a legacy one starts with its
  // signer count. Empty input falls through to read_byte, which reports it as truncated.
  if (pos < in.size() && (in[pos] & 0x80)) throw Error("Malformed transaction: versioned messages are not supported");
  m.header.num_required_signatures = read_byte(in, pos, "header");
  m.header.num_readonly_signed_accounts = read_byte(in, pos, "header");
  m.header.num_readonly_unsigned_accounts = read_byte(in, pos, "header");
  std::size_t nkeys = read_compact_u16(in, pos);
  m.account_keys.resize(nkeys);
  for (auto& k : m.account_keys) read_exact(in, pos, k.bytes.data(), 32, "account keys");
  read_exact(in, pos, m.recent_blockhash.data(), 32, "blockhash");
  const auto& h = m.header;
  // The order of these tests matters: the first ensures that nkeys minus the signer count can't
  // wrap in the last one.
  if (h.num_required_signatures > nkeys || h.num_readonly_signed_accounts > h.num_required_signatures ||
      h.num_readonly_unsigned_accounts > nkeys - h.num_required_signatures)
    throw Error("Malformed transaction: header does not fit the account keys");
  std::size_t nix = read_compact_u16(in, pos);
  for (std::size_t i = 0; i < nix; ++i) {
    CompiledInstruction ci;
    ci.program_id_index = read_byte(in, pos, "instruction");
    if (ci.program_id_index >= nkeys) throw Error("Malformed transaction: program index out of range");
    std::size_t na = read_compact_u16(in, pos);
    ci.accounts.resize(na);
    read_exact(in, pos, ci.accounts.data(), na, "instruction accounts");
    for (auto a : ci.accounts)
      if (a >= nkeys) throw Error("Malformed transaction: account index out of range");
    std::size_t nd = read_compact_u16(in, pos);
    ci.data.resize(nd);
    read_exact(in, pos, ci.data.data(), nd, "instruction data");
    m.instructions.push_back(std::move(ci));
  }
  // Bytes after the message are left for the caller; pos points at the first of them.
  return m;
}

Message compile_legacy_message(const Pubkey& fee_payer, std::span<const Instruction> instructions,
                               const Blockhash& recent_blockhash) {
  struct Entry {
    Pubkey key;
    bool signer = false, writable = false;
  };
  // The payer is entered before any instruction, so later mentions can only add to its flags and
  // never move it from position 0.
  std::vector<Entry> entries{{fee_payer, true, true}};
  // Merges with OR, so a key's privileges only grow. The linear search keeps first-use order,
  // which the stable sort relies on.
  auto note = [&](const Pubkey& k, bool signer, bool writable) {
    for (auto& e : entries)
      if (e.key == k) {
        e.signer |= signer;
        e.writable |= writable;
        return;
      }
    entries.push_back({k, signer, writable});
  };
  for (const auto& ix : instructions) {
    for (const auto& a : ix.accounts) note(a.pubkey, a.is_signer, a.is_writable);
    // Adds no privileges; a program that also appears as a signer or writable account keeps those
    // flags.
    note(ix.program_id, false, false);
  }
  // Stable partition into the four groups; the fee payer stays first (it is a writable signer).
  auto rank = [](const Entry& e) { return e.signer ? (e.writable ? 0 : 1) : (e.writable ? 2 : 3); };
  std::stable_sort(entries.begin() + 1, entries.end(),
                   [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
  // Indices are one byte, so 256 keys (0 to 255) is the most that can be addressed.
  if (entries.size() > 256) throw Error("Transaction references too many accounts: " + std::to_string(entries.size()));

  Message m;
  m.recent_blockhash = recent_blockhash;
  // A transfer from payer P to T gives keys P, T, System program and header counts 1, 0, 1; its
  // instruction has program index 2 and accounts 0, 1.
  for (const auto& e : entries) {
    m.account_keys.push_back(e.key);
    if (e.signer) {
      ++m.header.num_required_signatures;
      if (!e.writable) ++m.header.num_readonly_signed_accounts;
    } else if (!e.writable) {
      ++m.header.num_readonly_unsigned_accounts;
    }
  }
  // Always finds its key, since every account and program id was noted above, and the limit of 256
  // makes the cast lossless.
  auto index_of = [&](const Pubkey& k) {
    auto it = std::find(m.account_keys.begin(), m.account_keys.end(), k);
    return static_cast<std::uint8_t>(it - m.account_keys.begin());
  };
  for (const auto& ix : instructions) {
    CompiledInstruction ci;
    ci.program_id_index = index_of(ix.program_id);
    for (const auto& a : ix.accounts) ci.accounts.push_back(index_of(a.pubkey));
    ci.data = ix.data;
    m.instructions.push_back(std::move(ci));
  }
  return m;
}

// ----------------------------------------------------------------- Transaction

Transaction::Transaction(Message m) : signatures(m.header.num_required_signatures), message(std::move(m)) {}

// Matches signers by public key, so their order is free; null pointers and keys the message
// doesn't need are ignored. With require_all false, unmatched slots keep their content, so several
// parties can sign in turn. The header's signer count must not exceed the number of keys, because
// account_keys is indexed unchecked.
void Transaction::sign(std::span<const Keypair* const> signers, bool require_all) {
  signatures.resize(message.header.num_required_signatures);
  const Bytes msg = message.serialize();
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    const Pubkey& need = message.account_keys[i];
    auto it = std::find_if(signers.begin(), signers.end(), [&](const Keypair* k) { return k && k->pubkey() == need; });
    if (it != signers.end()) {
      signatures[i] = (*it)->sign(msg);
    } else if (require_all) {
      throw Error("Missing signature for " + need.to_base58());
    }
  }
}

// One missing signature fails the whole check, as an all-zero slot doesn't verify against an
// ordinary key.
bool Transaction::verify_signatures() const {
  if (signatures.size() != message.header.num_required_signatures) return false;
  const Bytes msg = message.serialize();
  for (std::size_t i = 0; i < signatures.size(); ++i)
    if (!verify_signature(message.account_keys.at(i), msg, signatures[i])) return false;
  return true;
}

std::string Transaction::signature_base58() const {
  if (signatures.empty()) throw Error("Transaction has no signatures");
  return base58_encode(ByteView(signatures[0].data(), signatures[0].size()));
}

Bytes Transaction::serialize() const {
  Bytes out;
  append_compact_u16(out, signatures.size());
  for (const auto& s : signatures) out.insert(out.end(), s.begin(), s.end());
  Bytes msg = message.serialize();
  out.insert(out.end(), msg.begin(), msg.end());
  // The limit covers signatures as well as the message: with one signer, 1 + 64 bytes go to
  // signatures, leaving 1167 for the message.
  if (out.size() > PACKET_DATA_SIZE)
    throw Error("Transaction too large: " + std::to_string(out.size()) + " bytes (max " +
                std::to_string(PACKET_DATA_SIZE) + ")");
  return out;
}

std::string Transaction::encode_base64(const Bytes& b) { return base64_encode(b); }

Transaction Transaction::deserialize(ByteView in) {
  std::size_t pos = 0;
  Transaction tx;
  std::size_t nsig = read_compact_u16(in, pos);
  tx.signatures.resize(nsig);
  for (auto& s : tx.signatures) read_exact(in, pos, s.data(), 64, "signatures");
  tx.message = Message::deserialize(in, pos);
  if (pos != in.size()) throw Error("Malformed transaction: trailing bytes");
  // Ensures that signature i belongs to account key i, the pairing that sign and verify_signatures
  // depend on.
  if (nsig != tx.message.header.num_required_signatures)
    throw Error("Malformed transaction: signature count does not match the header");
  return tx;
}

Transaction build_signed_transaction(std::span<const Instruction> instructions, const Keypair& payer,
                                     const Blockhash& recent_blockhash,
                                     std::span<const Keypair* const> extra_signers) {
  Transaction tx(compile_legacy_message(payer.pubkey(), instructions, recent_blockhash));
  std::vector<const Keypair*> all{&payer};
  all.insert(all.end(), extra_signers.begin(), extra_signers.end());
  // require_all defaults to true, so an instruction signer found in neither payer nor
  // extra_signers throws here instead of yielding a partly signed transaction.
  tx.sign(all);
  return tx;
}

}  // namespace velk
