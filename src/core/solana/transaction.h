#pragma once
// Legacy Solana messages and transactions: compilation, signing, wire format.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/solana/instruction.h"
#include "core/solana/keypair.h"
#include "core/solana/pubkey.h"
#include "core/util/bytes.h"

namespace velk {

inline constexpr std::size_t PACKET_DATA_SIZE = 1232;  // largest serialized transaction

using Blockhash = std::array<std::uint8_t, 32>;
// Throws Error unless the text is base58 of 32 bytes.
Blockhash blockhash_from_base58(std::string_view text);

// compact-u16 ("shortvec"): 7 bits per byte, low first, high bit = more follows; at most 3 bytes.
void append_compact_u16(Bytes& out, std::size_t value);  // throws Error above 65535
// Reads at pos and advances it; throws Error on a truncated or non-canonical encoding.
std::uint16_t read_compact_u16(ByteView in, std::size_t& pos);

struct MessageHeader {
  std::uint8_t num_required_signatures = 0;
  std::uint8_t num_readonly_signed_accounts = 0;
  std::uint8_t num_readonly_unsigned_accounts = 0;
  bool operator==(const MessageHeader&) const = default;
};

struct CompiledInstruction {
  std::uint8_t program_id_index = 0;
  std::vector<std::uint8_t> accounts;  // indices into account_keys
  Bytes data;
  bool operator==(const CompiledInstruction&) const = default;
};

struct Message {
  MessageHeader header;
  std::vector<Pubkey> account_keys;
  Blockhash recent_blockhash{};
  std::vector<CompiledInstruction> instructions;

  Bytes serialize() const;
  // Throws Error on malformed bytes (truncated, bad indices, trailing bytes when exact).
  static Message deserialize(ByteView bytes, std::size_t& pos);

  bool is_signer(std::size_t index) const;
  bool is_writable(std::size_t index) const;
  // The account keys that must sign, in signature order.
  std::vector<Pubkey> signer_keys() const;
  // Instructions with their accounts resolved back to keys and flags.
  std::vector<Instruction> decompile() const;

  bool operator==(const Message&) const = default;
};

// Orders keys as the runtime expects: fee payer first, then writable signers, read-only
// signers, writable non-signers, read-only non-signers (each group in first-use order).
// A key used twice appears once with its flags merged; program ids are read-only non-signers
// unless used otherwise. Throws Error for more than 256 keys.
Message compile_legacy_message(const Pubkey& fee_payer, std::span<const Instruction> instructions,
                               const Blockhash& recent_blockhash);

struct Transaction {
  std::vector<Signature> signatures;  // one per required signer; all-zero until signed
  Message message;

  explicit Transaction(Message m);
  Transaction() = default;

  // Signs with every given key that the message requires; a required signer missing from
  // `signers` stays unsigned unless require_all is true, which then throws Error.
  void sign(std::span<const Keypair* const> signers, bool require_all = true);
  void sign(const Keypair& signer) { const Keypair* k = &signer; sign(std::span(&k, 1)); }
  bool verify_signatures() const;
  // The transaction id: the first signature in base58.
  std::string signature_base58() const;

  // Wire bytes; throws Error("Transaction too large: N bytes (max 1232)") past the limit.
  Bytes serialize() const;
  std::string to_base64() const { return encode_base64(serialize()); }
  // Throws Error on malformed bytes, a signature count that does not match the header,
  // or trailing bytes.
  static Transaction deserialize(ByteView bytes);

  bool operator==(const Transaction&) const = default;

 private:
  static std::string encode_base64(const Bytes& b);
};

// The send-and-confirm recipe's build step: a legacy message of the instructions with
// `payer` as fee payer, signed by payer and any extra signers.
Transaction build_signed_transaction(std::span<const Instruction> instructions, const Keypair& payer,
                                     const Blockhash& recent_blockhash,
                                     std::span<const Keypair* const> extra_signers = {});

}  // namespace velk
