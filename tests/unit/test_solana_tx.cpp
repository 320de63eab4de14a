/*
 * Pins the bytes of Solana transactions, from compact lengths and single instructions up to signed
 * packets and their base64 text. Instructions are compiled into a message with ordered keys, the
 * message is serialized and signed, and the wire bytes are read back and compared with what went
 * in. Keys and blockhashes are filled from one repeated byte, which makes the output repeatable
 * and lets expected orders and hex be written by hand. Malformed input must end in an `Error`, not
 * in a partly filled result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/crypto/base58.h"
#include "core/solana/base64.h"
#include "core/solana/instruction.h"
#include "core/solana/keypair.h"
#include "core/solana/programs.h"
#include "core/solana/transaction.h"
#include "core/util/error.h"

using namespace velk;

namespace {

// A real key pair, able to sign, and the same for the same `fill` on every run. Tests that need
// only an address use `pk`, whose bytes have no known private key behind them.
Keypair key(std::uint8_t fill) {
  Bytes seed(32, fill);
  return Keypair::from_seed(seed);
}

Pubkey pk(std::uint8_t fill) {
  Pubkey k;
  k.bytes.fill(fill);
  return k;
}

Blockhash hash_of(std::uint8_t fill) {
  Blockhash h;
  h.fill(fill);
  return h;
}

std::string what_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  // Differs from any expected message, so a call that fails to throw shows up clearly in the
  // comparison.
  return "<no error>";
}

}  // namespace

TEST(CompactU16, EncodesEdgesAndRoundTrips) {
  // Each byte holds seven bits, lowest first, and its top bit says that another follows. 128
  // becomes 80 01, and 65535 becomes ff ff 03, because 127 + 127 * 128 + 3 * 16384 = 65535.
  struct Case { std::size_t value; std::string hex; } cases[] = {
      {0, "00"},         {1, "01"},         {127, "7f"},       {128, "8001"},
      {255, "ff01"},     {16383, "ff7f"},   {16384, "808001"}, {65535, "ffff03"},
  };
  for (const auto& c : cases) {
    Bytes out;
    append_compact_u16(out, c.value);
    EXPECT_EQ(to_hex(out), c.hex) << c.value;
    std::size_t pos = 0;
    EXPECT_EQ(read_compact_u16(out, pos), c.value);
    // The reader moves `pos` just past the number, which is what lets the next field be read from
    // there.
    EXPECT_EQ(pos, out.size());
  }
  Bytes out;
  EXPECT_THROW(append_compact_u16(out, 65536), Error);
}

TEST(CompactU16, RejectsTruncatedOverlongAndNonCanonical) {
  // "", "80" and "ff80" end where another byte is due. "8000" and "ff8000" carry a needless zero
  // byte; accepting them would give one value two encodings. "ffff04" is 81919, above the 16-bit
  // range, and "ffffff" asks for a fourth byte.
  for (const char* hex : {"", "80", "ff80", "8000", "ff8000", "ffff04", "ffffff"}) {
    Bytes in = from_hex(hex);
    std::size_t pos = 0;
    EXPECT_THROW(read_compact_u16(in, pos), Error) << hex;
  }
}

TEST(StandardInstructions, SystemTransferBytesAndAccounts) {
  Pubkey from = pk(1), to = pk(2);
  Instruction ix = system_transfer(from, to, 1'000'000'001ULL);
  EXPECT_EQ(ix.program_id.to_base58(), "11111111111111111111111111111111");
  // A four-byte instruction number, then the lamports in eight bytes, lowest first: 1'000'000'001
  // is 0x3b9aca01, hence 01ca9a3b and four zero bytes.
  EXPECT_EQ(to_hex(ix.data), "02000000" "01ca9a3b00000000");
  ASSERT_EQ(ix.accounts.size(), 2u);
  // The flags are signer, then writable. The sender needs both; the recipient's balance changes,
  // so it is writable without signing.
  EXPECT_EQ(ix.accounts[0], (AccountMeta{from, true, true}));
  EXPECT_EQ(ix.accounts[1], (AccountMeta{to, false, true}));
}

TEST(StandardInstructions, ComputeBudgetBytes) {
  // One tag byte, then four bytes for the limit or eight for the price, lowest first: 200000 is
  // 0x00030d40, written 400d0300.
  struct Case { Instruction ix; std::string hex; } cases[] = {
      {set_compute_unit_limit(200000), "02400d0300"},
      {set_compute_unit_limit(0), "0200000000"},
      {set_compute_unit_limit(4294967295LL), "02ffffffff"},
      {set_compute_unit_price(50), "033200000000000000"},
      {set_compute_unit_price(std::numeric_limits<std::uint64_t>::max()), "03ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ix.program_id.to_base58(), "ComputeBudget111111111111111111111111111111");
    EXPECT_TRUE(c.ix.accounts.empty());
    EXPECT_EQ(to_hex(c.ix.data), c.hex);
  }
}

TEST(StandardInstructions, ComputeBudgetValuesThatDoNotFitFail) {
  // Without the range check 4294967296 would be cut to 0 in four bytes and -1 would become the
  // largest limit. The texts must also show the number as the caller gave it, signed or unsigned.
  EXPECT_EQ(what_of([] { set_compute_unit_limit(4294967296LL); }),
            "Compute unit limit out of range: 4294967296 (must be 0 to 4294967295)");
  EXPECT_EQ(what_of([] { set_compute_unit_limit(-1); }),
            "Compute unit limit out of range: -1 (must be 0 to 4294967295)");
  EXPECT_EQ(what_of([] { set_compute_unit_limit(std::numeric_limits<std::uint64_t>::max()); }),
            "Compute unit limit out of range: 18446744073709551615 (must be 0 to 4294967295)");
  EXPECT_EQ(what_of([] { set_compute_unit_price(-5); }),
            "Compute unit price out of range: -5 (must be 0 to 18446744073709551615)");
}

TEST(StandardInstructions, TransferCheckedBytesAndAccounts) {
  Pubkey src = pk(1), mint = pk(2), dst = pk(3), owner = pk(4);
  Instruction ix = token_transfer_checked(src, mint, dst, owner, 1'500'000, 6);
  EXPECT_EQ(ix.program_id.to_base58(), "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
  // Tag 0c, the amount 1'500'000 (0x16e360) in eight bytes, lowest first, then the mint's decimals
  // as one byte.
  EXPECT_EQ(to_hex(ix.data), "0c" "60e3160000000000" "06");
  ASSERT_EQ(ix.accounts.size(), 4u);
  EXPECT_EQ(ix.accounts[0], (AccountMeta{src, false, true}));
  EXPECT_EQ(ix.accounts[1], (AccountMeta{mint, false, false}));
  EXPECT_EQ(ix.accounts[2], (AccountMeta{dst, false, true}));
  // The owner only authorizes the transfer, so it signs but stays read-only; the two token
  // accounts are the ones written to.
  EXPECT_EQ(ix.accounts[3], (AccountMeta{owner, true, false}));
}

TEST(StandardInstructions, CreateAssociatedTokenAccountIsThePlainForm) {
  Pubkey payer = pk(1), owner = pk(2), mint = pk(3);
  Instruction ix = create_associated_token_account(payer, owner, mint);
  EXPECT_EQ(ix.program_id.to_base58(), "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  EXPECT_TRUE(ix.data.empty());
  ASSERT_EQ(ix.accounts.size(), 6u);
  EXPECT_EQ(ix.accounts[0], (AccountMeta{payer, true, true}));
  // The new account's address is derived from owner and mint. All three arguments share one type,
  // so the compiler would not notice a swap; this check would.
  EXPECT_EQ(ix.accounts[1], (AccountMeta{get_associated_token_address(owner, mint), false, true}));
  EXPECT_EQ(ix.accounts[2], (AccountMeta{owner, false, false}));
  EXPECT_EQ(ix.accounts[3], (AccountMeta{mint, false, false}));
  EXPECT_EQ(ix.accounts[4], (AccountMeta{system_program_id(), false, false}));
  EXPECT_EQ(ix.accounts[5], (AccountMeta{token_program_id(), false, false}));
}

TEST(LegacyMessage, OrdersKeysByRoleAndMergesFlags) {
  Pubkey payer = pk(0xf0), prog_a = pk(0xa0), prog_b = pk(0xb0);
  Pubkey ro_signer = pk(1), w_signer = pk(2), w_plain = pk(3), ro_plain = pk(4), merged = pk(5);
  std::vector<Instruction> ixs{
      {prog_a,
       {AccountMeta::readonly(ro_plain), AccountMeta::readonly(ro_signer, true), AccountMeta::readonly(merged),
        AccountMeta::writable(w_plain)},
       {1, 2}},
      // merged: read-only before, now a writable signer; payer named again read-only.
      {prog_b, {AccountMeta::writable(merged, true), AccountMeta::readonly(payer), AccountMeta::writable(w_signer, true)},
       {}},
  };
  Message m = compile_legacy_message(payer, ixs, hash_of(9));
  // Payer first, then writable signers, read-only signers, writable others and read-only others.
  // `merged` (byte 5) comes before `w_signer` (byte 2), so keys within a group are not sorted by
  // value.
  std::vector<Pubkey> want{payer, merged, w_signer, ro_signer, w_plain, ro_plain, prog_a, prog_b};
  EXPECT_EQ(m.account_keys, want);
  // Four signers, one of them read-only (`ro_signer`), and three read-only keys that do not sign:
  // `ro_plain` and the two programs.
  EXPECT_EQ(m.header, (MessageHeader{4, 1, 3}));
  ASSERT_EQ(m.instructions.size(), 2u);
  EXPECT_EQ(m.instructions[0].program_id_index, 6);
  // Indices follow the order in which the instruction names its accounts, not the order of the key
  // table: `ro_plain` is 5, `ro_signer` 3, `merged` 1 and `w_plain` 4.
  EXPECT_EQ(m.instructions[0].accounts, (std::vector<std::uint8_t>{5, 3, 1, 4}));
  EXPECT_EQ(m.instructions[0].data, (Bytes{1, 2}));
  EXPECT_EQ(m.instructions[1].program_id_index, 7);
  // The payer, named read-only here, maps to its existing slot 0 and stays writable; a weaker
  // mention does not lower a flag.
  EXPECT_EQ(m.instructions[1].accounts, (std::vector<std::uint8_t>{1, 0, 2}));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m.is_signer(i), i < 4) << i;
    EXPECT_EQ(m.is_writable(i), i == 0 || i == 1 || i == 2 || i == 4) << i;
  }
  // A program that is also named writable stays writable (flags merge over roles).
  std::vector<Instruction> self{{prog_a, {AccountMeta::writable(prog_a)}, {}}};
  Message m2 = compile_legacy_message(payer, self, hash_of(9));
  EXPECT_EQ(m2.account_keys, (std::vector<Pubkey>{payer, prog_a}));
  EXPECT_EQ(m2.header, (MessageHeader{1, 0, 0}));
}

TEST(LegacyMessage, SerializesInWireOrder) {
  Pubkey payer = pk(0x11), to = pk(0x22);
  std::vector<Instruction> ixs{system_transfer(payer, to, 5)};
  Message m = compile_legacy_message(payer, ixs, hash_of(0x33));
  // Header 1/0/1, three keys (payer, recipient, System program), blockhash, one instruction.
  std::string hex = to_hex(m.serialize());
  // Offsets count hex digits, two per byte: the keys start at byte 4, so at 8, and each takes 64
  // digits. The blockhash begins at 200 and the instructions at 264.
  EXPECT_EQ(hex.substr(0, 8), "01000103");
  EXPECT_EQ(hex.substr(8, 64), to_hex(payer.view()));
  EXPECT_EQ(hex.substr(72, 64), to_hex(to.view()));
  EXPECT_EQ(hex.substr(136, 64), std::string(64, '0'));
  EXPECT_EQ(hex.substr(200, 64), std::string(32, '3') + std::string(32, '3'));
  // One instruction, program at index 2, two accounts (0 and 1), then 0c for 12 data bytes: the
  // four-byte transfer number and the amount 5 in eight bytes.
  EXPECT_EQ(hex.substr(264), "01" "02" "02" "0001" "0c" "020000000500000000000000");
}

TEST(Transaction, SignsVerifiesAndRoundTrips) {
  Keypair payer = key(7), co = key(8);
  Pubkey to = pk(0x22);
  std::vector<Instruction> ixs{set_compute_unit_limit(200000), set_compute_unit_price(50),
                               system_transfer(payer.pubkey(), to, 1000),
                               system_transfer(co.pubkey(), to, 2000)};
  // Further signers are passed as pointers, so `co` has to stay alive while the transaction is
  // built.
  const Keypair* extra[] = {&co};
  Transaction tx = build_signed_transaction(ixs, payer, hash_of(0x44), extra);
  // `co` pays for the second transfer and must sign too. The payer's signature comes first, and it
  // is the one that gives the transaction its base58 name.
  ASSERT_EQ(tx.signatures.size(), 2u);
  EXPECT_EQ(tx.message.account_keys[0], payer.pubkey());
  EXPECT_TRUE(tx.verify_signatures());
  EXPECT_TRUE(verify_signature(payer.pubkey(), tx.message.serialize(), tx.signatures[0]));
  EXPECT_EQ(tx.signature_base58(), base58_encode(ByteView(tx.signatures[0].data(), 64)));

  // Ed25519 is deterministic: the same key and message give the same bytes.
  Transaction again = build_signed_transaction(ixs, payer, hash_of(0x44), extra);
  EXPECT_EQ(again.serialize(), tx.serialize());

  Bytes wire = tx.serialize();
  Transaction back = Transaction::deserialize(wire);
  EXPECT_EQ(back, tx);
  EXPECT_TRUE(back.verify_signatures());
  // This holds because no account is named with weaker flags in one instruction than in another.
  // The message stores only the merged flags, so differing ones could not be recovered.
  EXPECT_EQ(back.message.decompile(), ixs);
  EXPECT_EQ(base64_decode(tx.to_base64()), wire);

  // Any change to the signed message breaks its signatures.
  Bytes tampered = wire;
  // The last byte is the top byte of the second transfer's amount. The lengths stay valid, so the
  // bytes still parse and only the signature check can notice.
  tampered.back() ^= 1;
  EXPECT_FALSE(Transaction::deserialize(tampered).verify_signatures());
}

TEST(Transaction, MissingSignerFails) {
  Keypair payer = key(7), co = key(8);
  std::vector<Instruction> ixs{system_transfer(co.pubkey(), pk(3), 1)};
  EXPECT_EQ(what_of([&] { build_signed_transaction(ixs, payer, hash_of(1)); }),
            "Missing signature for " + co.pubkey().to_base58());
}

TEST(Transaction, SizeLimitIsAClearFailure) {
  Keypair payer = key(7);
  auto build = [&](std::size_t data_len) {
    // A program without accounts keeps everything but the data at a fixed size, so `data_len`
    // alone sets the total.
    std::vector<Instruction> ixs{{pk(0x55), {}, Bytes(data_len, 0xab)}};
    return build_signed_transaction(ixs, payer, hash_of(1));
  };
  // Fixed part: 1 + 64 signature, 3 header, 1 + 2*32 keys, 32 blockhash, 1 count,
  // 1 program index, 1 account count, 2 data length (compact-u16 of >= 128).
  const std::size_t fixed = 1 + 64 + 3 + 1 + 64 + 32 + 1 + 1 + 1 + 2;
  EXPECT_EQ(build(PACKET_DATA_SIZE - fixed).serialize().size(), PACKET_DATA_SIZE);
  // Building and signing still succeed one byte over; the limit is enforced on serializing.
  Transaction big = build(PACKET_DATA_SIZE - fixed + 1);
  EXPECT_EQ(what_of([&] { big.serialize(); }), "Transaction too large: 1233 bytes (max 1232)");
}

TEST(Transaction, DeserializeRejectsMalformedBytes) {
  Keypair payer = key(7);
  std::vector<Instruction> ixs{system_transfer(payer.pubkey(), pk(2), 1)};
  Bytes wire = build_signed_transaction(ixs, payer, hash_of(1)).serialize();
  Bytes truncated(wire.begin(), wire.end() - 1);
  Bytes trailing = wire;
  trailing.push_back(0);
  Bytes bad_index = wire;
  // Counted back from the end: 12 data bytes, the data length, two account indices, the account
  // count, then the program index. The message has only three keys, so 9 points past them.
  bad_index[wire.size() - 12 - 1 - 2 - 1 - 1] = 9;  // program id index of the one instruction
  Bytes no_sigs = wire;
  // Byte 0 is the signature count.
  no_sigs[0] = 0;
  for (const Bytes* b : {&truncated, &trailing, &bad_index, &no_sigs})
    EXPECT_THROW(Transaction::deserialize(*b), Error);
}

TEST(Base64, EncodesAndDecodesStrictly) {
  // The last row has "/" in its text, which tells the standard alphabet from the URL one, where
  // "_" stands in that place.
  struct Case { std::string raw, b64; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(as_bytes(c.raw)), c.b64);
    Bytes d = base64_decode(c.b64);
    EXPECT_EQ(std::string(d.begin(), d.end()), c.raw);
  }
  // In turn: padding missing or short, too much padding, a line break, padding before the end of a
  // group, text after the padding, and a character outside the alphabet.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm=v", "Zg==Zg==", "Zm9*"})
    EXPECT_THROW(base64_decode(bad), Error) << bad;
  // Stray bits in the last group: no bytes encode to these ("Zg==", "Zm8="
  // and "SGVsbG8gd29ybGQ=" are the canonical neighbours).
  for (const char* stray : {"SGVsbG8gd29ybVj=", "SGVsbG8gd29ybGR=", "Zh==", "Zv==", "Zm9="})
    EXPECT_THROW(base64_decode(stray), Error) << stray;
  // The final Q is 16, binary 010000, and its two unused low bits are zero. R is 010001, so the
  // same text ending in "R=" is refused above.
  const Bytes hello = base64_decode("SGVsbG8gd29ybGQ=");
  EXPECT_EQ(std::string(hello.begin(), hello.end()), "Hello world");
}
