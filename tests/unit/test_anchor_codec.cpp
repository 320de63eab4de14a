/*
 * Checks the Borsh codec, the discriminators, the program client driven by an IDL and the typed
 * account views against fixed bytes and expected failures. Types and values are mostly written as
 * JSON text, which enc and dec turn into bytes and back using one small type registry. The client
 * tests mostly load the IDL from the source tree; those that read accounts use an in-memory source
 * and run its coroutines to completion on a local io_context. Failures must be the project's
 * Error, and many are also matched by message.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <string>

#include "core/anchor/borsh.h"
#include "core/anchor/program.h"
#include "core/anchor/velk_program.h"
#include "core/crypto/base58.h"
#include "core/solana/programs.h"
#include "core/util/error.h"

using namespace velk;

namespace {

ojson J(const char* text) { return ojson::parse(text); }

// Covers the shapes a defined type can take here: a struct with named fields, one with positional
// fields, and an enum whose variants carry nothing, named fields or positional ones.
TypeRegistry test_types() {
  TypeRegistry r;
  r.add("Point", J(R"({"kind": "struct", "fields": [{"name": "x", "type": "u8"}, {"name": "y", "type": "i8"}]})"));
  r.add("Pair", J(R"({"kind": "struct", "fields": ["u8", "u8"]})"));
  r.add("Kind", J(R"({"kind": "enum", "variants": [{"name": "A"}, {"name": "B", "fields": [{"name": "v", "type": "u8"}]},
                                                   {"name": "C", "fields": ["u16", "bool"]}]})"));
  // Loop refers to itself, so the name has to be looked up when a value is coded. The option ends
  // the recursion: a null next stops it.
  r.add("Loop", J(R"({"kind": "struct", "fields": [{"name": "next", "type": {"option": {"defined": "Loop"}}}]})"));
  return r;
}

Bytes enc(const char* type, const ojson& value) {
  Bytes out;
  borsh_encode(J(type), value, test_types(), out);
  return out;
}

// Reports through consumed where decoding stopped, which lets a caller tell a value's own bytes
// from what follows.
ojson dec(const char* type, const Bytes& data, std::size_t* consumed = nullptr) {
  std::size_t pos = 0;
  ojson v = borsh_decode(J(type), data, pos, test_types());
  if (consumed) *consumed = pos;
  return v;
}

// Counts bytes, not digits: zeros(15) is 30 hex characters.
std::string zeros(int n) { return std::string(static_cast<std::size_t>(2 * n), '0'); }

// Without a source the program can still encode and decode, but fetching fails.
std::shared_ptr<AnchorProgram> shipped(std::shared_ptr<AccountSource> src = nullptr) {
  return load_program(std::filesystem::path(VELK_SOURCE_DIR) / "resources/idl/velk.json", std::move(src)).program;
}

// Each challenge byte equals its index, so a reordered or shifted array shows up. The reward is
// text because 1.5 * 10^21 is beyond what a 64-bit JSON number can hold.
ojson sample_state() {
  ojson challenge = ojson::array();
  for (int i = 0; i < 32; ++i) challenge.push_back(i);
  return {{"challenge_number", challenge}, {"difficulty_high", 20},          {"block_count", 1234},
          {"reward_fp", "1500000000000000000000"}, {"era", 2}, {"mining_finished", false}};
}

// An account store in memory, answering like a node would.
class FakeSource : public AccountSource {
 public:
  // Ordered by key, which makes the order of a listing predictable.
  std::map<Pubkey, Bytes> accounts;
  // Starts at a value that no listing here uses, so finding 0 later proves that the call set it.
  std::size_t last_offset = 99;
  Bytes last_bytes;
  Pubkey last_program;

  boost::asio::awaitable<std::optional<Bytes>> account_data(Pubkey address) override {
    auto it = accounts.find(address);
    if (it == accounts.end()) co_return std::nullopt;
    co_return it->second;
  }
  // Keeps the arguments for the test to inspect, then returns the accounts whose data holds the
  // prefix at the offset. The size test comes first so that the comparison never reads past the
  // end of shorter data.
  boost::asio::awaitable<std::vector<KeyedAccountData>> program_accounts(Pubkey program, std::size_t offset,
                                                                        Bytes prefix) override {
    last_program = program;
    last_offset = offset;
    last_bytes = prefix;
    std::vector<KeyedAccountData> out;
    for (const auto& [k, d] : accounts)
      if (d.size() >= offset + prefix.size() && std::equal(prefix.begin(), prefix.end(), d.begin() + offset))
        out.push_back({k, d});
    co_return out;
  }
};

// io.run returns once the coroutine has finished, so get does not block. It rethrows what the
// coroutine threw, which lets EXPECT_THROW and catch blocks wrap this call.
template <typename T>
T run(boost::asio::awaitable<T> a) {
  boost::asio::io_context io;
  auto f = boost::asio::co_spawn(io, std::move(a), boost::asio::use_future);
  io.run();
  return f.get();
}

// Repeats one byte through the key, so keys made from different numbers differ and sort in the
// order of those numbers.
Pubkey pk(std::uint8_t fill) {
  Pubkey k;
  k.bytes.fill(fill);
  return k;
}

}  // namespace

// Integers are little-endian: 4660 is 0x1234 and becomes 34 12. Strings, bytes and vecs start with
// a four-byte count, fixed arrays have none. The count of a string is in UTF-8 bytes, so five
// letters with one accent give 6. An option has a one-byte tag and a coption a four-byte one; an
// empty coption is the tag alone, with no room kept for the value.
TEST(Borsh, RoundTripsEveryType) {
  // decoded stays null when the value comes back as it was written. It is set where decoding
  // settles on one form: u64 text 42 returns as a number, u128 1 returns as text, struct fields
  // return in declared order, and the bare variant name A returns as an object with an empty A
  // inside.
  struct Case { const char* type; const char* value; std::string hex; const char* decoded; } cases[] = {
      {R"("u8")", "255", "ff", nullptr},
      {R"("i8")", "-128", "80", nullptr},
      {R"("u16")", "4660", "3412", nullptr},
      {R"("i16")", "-2", "feff", nullptr},
      {R"("u32")", "4294967295", "ffffffff", nullptr},
      {R"("i32")", "-2147483648", "00000080", nullptr},
      {R"("u64")", "18446744073709551615", "ffffffffffffffff", nullptr},
      {R"("u64")", R"("42")", "2a00000000000000", "42"},
      {R"("i64")", "-1", "ffffffffffffffff", nullptr},
      {R"("i64")", "-9223372036854775808", "0000000000000080", nullptr},
      {R"("u128")", R"("340282366920938463463374607431768211455")", std::string(32, 'f'), nullptr},
      {R"("u128")", "1", "01" + zeros(15), R"("1")"},
      {R"("u128")", R"("1500000000000000000000")", "0000f0cda884ae505100000000000000", nullptr},
      {R"("i128")", R"("-1")", std::string(32, 'f'), nullptr},
      {R"("i128")", R"("-170141183460469231731687303715884105728")", zeros(15) + "80", nullptr},
      {R"("i128")", "-5", "fb" + std::string(30, 'f'), R"("-5")"},
      {R"("bool")", "true", "01", nullptr},
      {R"("bool")", "false", "00", nullptr},
      {R"("f32")", "1.5", "0000c03f", nullptr},
      {R"("f64")", "-2.0", "00000000000000c0", nullptr},
      {R"("publicKey")", R"("11111111111111111111111111111111")", zeros(32), nullptr},
      {R"("publicKey")", R"("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA")",
       "06ddf6e1d765a193d9cbe146ceeb79ac1cb485ed5f5b37913a8cf5857eff00a9", nullptr},
      {R"("string")", R"("h\u00e9llo")", "0600000068c3a96c6c6f", nullptr},
      {R"("string")", R"("")", "00000000", nullptr},
      {R"("bytes")", "[1, 2, 3]", "03000000010203", nullptr},
      {R"({"array": ["u8", 3]})", "[1, 2, 255]", "0102ff", nullptr},
      {R"({"array": ["u16", 2]})", "[1, 2]", "01000200", nullptr},
      {R"({"vec": "u16"})", "[1, 2]", "0200000001000200", nullptr},
      {R"({"vec": "u8"})", "[]", "00000000", nullptr},
      {R"({"option": "u32"})", "null", "00", nullptr},
      {R"({"option": "u32"})", "7", "0107000000", nullptr},
      {R"({"coption": "u64"})", "null", "00000000", nullptr},
      {R"({"coption": "u64"})", "3", "01000000" "0300000000000000", nullptr},
      {R"({"defined": "Point"})", R"({"x": 1, "y": -1})", "01ff", nullptr},
      {R"({"defined": {"name": "Point"}})", R"({"y": 3, "x": 2})", "0203", R"({"x": 2, "y": 3})"},
      {R"({"defined": "Pair"})", "[7, 8]", "0708", nullptr},
      {R"({"defined": "Kind"})", R"("A")", "00", R"({"A": {}})"},
      {R"({"defined": "Kind"})", R"({"B": {"v": 5}})", "0105", nullptr},
      {R"({"defined": "Kind"})", R"({"C": [1, true]})", "02010001", nullptr},
      {R"({"vec": {"option": {"defined": "Point"}}})", R"([null, {"x": 2, "y": 3}])", "02000000" "00" "010203", nullptr},
      {R"({"defined": "Loop"})", R"({"next": {"next": null}})", "0100", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    Bytes b = enc(c.type, J(c.value));
    EXPECT_EQ(to_hex(b), c.hex);
    std::size_t used = 0;
    Bytes padded = b;
    padded.push_back(0xee);  // decoding stops at the end of the value
    ojson back = dec(c.type, padded, &used);
    EXPECT_EQ(used, b.size());
    // Comparing the dumps is stricter than comparing JSON values, which would let 1 and 1.0 pass
    // as equal.
    EXPECT_EQ(back.dump(), J(c.decoded ? c.decoded : c.value).dump());
  }
  // Binary JSON values are taken for byte arrays.
  EXPECT_EQ(to_hex(enc(R"({"array": ["u8", 2]})", ojson::binary({9, 10}))), "090a");
  // As for a JSON array, the bytes type writes a count first while the fixed array above does not.
  EXPECT_EQ(to_hex(enc(R"("bytes")", ojson::binary({9}))), "0100000009");
}

TEST(Borsh, EncodeRejectsValuesThatDoNotFit) {
  // The integers lie one step outside their range, such as 256 for u8 or 2^64 for u64, or are not
  // whole numbers. Nothing is coerced: 1 is no bool and 5 no string. The key 2g is valid base58
  // but decodes to a single byte instead of 32. A struct fails on a missing field and on a surplus
  // one, and variant B fails as a bare name because it has a field to fill.
  struct Case { const char* type; const char* value; } cases[] = {
      {R"("u8")", "256"},
      {R"("u8")", "-1"},
      {R"("i8")", "128"},
      {R"("i8")", "-129"},
      {R"("u64")", R"("18446744073709551616")"},
      {R"("u64")", "1.5"},
      {R"("u128")", R"("-1")"},
      {R"("u128")", R"("340282366920938463463374607431768211456")"},
      {R"("i128")", R"("170141183460469231731687303715884105728")"},
      {R"("u32")", R"("12a")"},
      {R"("bool")", "1"},
      {R"("publicKey")", R"("not base58!")"},
      {R"("publicKey")", R"("2g")"},
      {R"("string")", "5"},
      {R"("bytes")", "[256]"},
      {R"({"array": ["u8", 3]})", "[1, 2]"},
      {R"({"vec": "u8"})", "{}"},
      {R"({"defined": "Point"})", R"({"x": 1})"},
      {R"({"defined": "Point"})", R"({"x": 1, "y": 2, "z": 3})"},
      {R"({"defined": "Kind"})", R"("Z")"},
      {R"({"defined": "Kind"})", R"("B")"},
      {R"({"defined": "Missing"})", "{}"},
      {R"("u256")", "1"},
  };
  for (const auto& c : cases) EXPECT_THROW(enc(c.type, J(c.value)), Error) << c.type << " " << c.value;
}

TEST(Borsh, DecodeRejectsShortOrInvalidData) {
  // The string that claims 5 bytes has 3, and enum index 3 is one past the last of three variants.
  // The tags of bool and option accept just 0 and 1. A vec count of ffffffff must be refused even
  // for elements of zero size: those use up no data, so running out of input would never end the
  // loop.
  struct Case { const char* type; std::string hex; } cases[] = {
      {R"("u64")", "01020304"},
      {R"("publicKey")", zeros(31)},
      {R"("bool")", "02"},
      {R"({"option": "u8"})", "0201"},
      {R"({"option": "u8"})", "01"},
      {R"("string")", "05000000616263"},
      {R"("string")", "02000000c328"},  // not UTF-8
      {R"({"vec": "u64"})", "ffffffff00"},
      {R"({"vec": {"array": ["u8", 0]}})", "ffffffff"},
      {R"({"defined": "Kind"})", "03"},
      {R"({"array": ["u32", 2]})", "0100000002"},
  };
  for (const auto& c : cases) EXPECT_THROW(dec(c.type, from_hex(c.hex)), Error) << c.type << " " << c.hex;
}

TEST(Borsh, DecimalText128) {
  EXPECT_EQ(u128_to_string(0), "0");
  EXPECT_EQ(u128_to_string(~static_cast<u128>(0)), "340282366920938463463374607431768211455");
  // C++ has no literal this large, so the expected 1.5 * 10^21 is built as a product of two 64-bit
  // factors.
  EXPECT_EQ(parse_u128("1500000000000000000000"), static_cast<u128>(1500000000000ULL) * 1000000000ULL);
  // The lowest i128 has no positive counterpart, so code that parses or prints the magnitude as a
  // signed value and then negates it would overflow here.
  EXPECT_EQ(i128_to_string(parse_i128("-170141183460469231731687303715884105728")),
            "-170141183460469231731687303715884105728");
  // Parsing is strict: no empty text, sign, trailing space or hex prefix, and the last entry is
  // 2^128, one more than fits.
  for (const char* bad : {"", "-1", "+1", "1 ", "0x10", "340282366920938463463374607431768211456"})
    EXPECT_THROW(parse_u128(bad), Error) << bad;
  // 2^64 is the first value that needs more than 64 bits. Text and plain numbers are both
  // accepted, negative numbers are not.
  EXPECT_EQ(json_to_u128(J(R"("18446744073709551616")")), static_cast<u128>(1) << 64);
  EXPECT_EQ(json_to_u128(J("7")), 7u);
  EXPECT_THROW(json_to_u128(J("-7")), Error);
}

// An Anchor discriminator is the first eight bytes of a SHA-256 hash over a namespace and the
// name. The snake case and camel case spellings of claim_reward must agree, so instruction names
// are brought to one form before hashing. Account names are hashed as they stand.
TEST(AnchorDiscriminators, AreSha256Prefixes) {
  struct Case { Discriminator got; const char* hex; } cases[] = {
      {instruction_discriminator("claim_reward"), "955fb5f25e5a9ea2"},
      {instruction_discriminator("claimReward"), "955fb5f25e5a9ea2"},
      {instruction_discriminator("register_user"), "02f196df63d67461"},
      {instruction_discriminator("set_referrer"), "73fb3700a6bd194a"},
      {account_discriminator("State"), "d8926b5e684bb6b1"},
      {account_discriminator("MinerData"), "cf380f0bde5a9bc4"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_hex(ByteView(c.got.data(), 8)), c.hex);
}

TEST(AnchorProgramClient, AccountsFollowTheDescriptionOrder) {
  // The caller passes addresses by name; their order and the signer and writable flags come from
  // the IDL. The miner's token account also serves as the referrer's, and the repeated key must
  // stay in both positions, because the on-chain program reads accounts by position.
  auto prog = shipped();
  Pubkey miner = pk(1), state = pk(2), mtok = pk(3), dtok = pk(4), dauth = pk(5), mdata = pk(6);
  // Named in an order of our own; the map sorts them by name, which is not the IDL's order either.
  NamedAccounts accs{{"system_program", system_program_id()}, {"referrer_token", mtok}, {"token_program", token_program_id()},
                     {"miner_data", mdata}, {"distributor_authority", dauth}, {"distributor_token", dtok},
                     {"miner_token", mtok}, {"state", state}, {"miner", miner}};
  ojson digest = ojson::array();
  // Gives the bytes a0 to af twice, matching the expected hex built further down.
  for (int i = 0; i < 32; ++i) digest.push_back(0xa0 + i % 16);
  // The digest is named first here, yet the nonce must be written first, as the IDL lists it.
  Instruction ix = prog->instruction("claim_reward", {{"digest", digest}, {"nonce", 287}}, accs);
  EXPECT_EQ(ix.program_id, prog->program_id());
  std::vector<AccountMeta> want{{miner, true, true},          {state, false, true}, {mtok, false, true},
                                {dtok, false, true},          {dauth, false, false}, {mdata, false, true},
                                {mtok, false, true},          {token_program_id(), false, false},
                                {system_program_id(), false, false}};
  EXPECT_EQ(ix.accounts, want);
  std::string digest_hex;
  for (int i = 0; i < 32; ++i) digest_hex += to_hex(Bytes{static_cast<std::uint8_t>(0xa0 + i % 16)});
  // 287 is 0x011f, so the u64 nonce starts 1f 01 and six zero bytes follow. The digest is a fixed
  // array and has no count in front.
  EXPECT_EQ(to_hex(ix.data), "955fb5f25e5a9ea2" "1f01000000000000" + digest_hex);
  // Positional arguments give the same bytes.
  EXPECT_EQ(prog->instruction("claim_reward", ojson::array({287, digest}), accs).data, ix.data);

  // With no arguments to pass, null is accepted and the data is the discriminator alone. The
  // accounts again come out in IDL order, with miner_data ahead of user.
  Instruction reg = prog->instruction("register_user", nullptr,
                                      {{"user", miner}, {"state", state}, {"miner_data", mdata}, {"system_program", system_program_id()}});
  EXPECT_EQ(to_hex(reg.data), "02f196df63d67461");
  EXPECT_EQ(reg.accounts, (std::vector<AccountMeta>{{mdata, false, true}, {state, false, true}, {miner, true, true},
                                                    {system_program_id(), false, false}}));

  Instruction ref = prog->instruction("set_referrer", {{"referrer", pk(9).to_base58()}},
                                      {{"miner", miner}, {"miner_data", mdata}, {"system_program", system_program_id()}});
  // The key is given as base58 text and written as its 32 raw bytes, 40 bytes in total with the
  // discriminator.
  EXPECT_EQ(to_hex(ref.data), "73fb3700a6bd194a" + to_hex(pk(9).view()));
  EXPECT_EQ(ref.accounts[0].pubkey, mdata);
  EXPECT_EQ(ref.accounts[1], (AccountMeta{miner, true, true}));
}

TEST(AnchorProgramClient, InstructionMistakesAreClearFailures) {
  auto prog = shipped();
  NamedAccounts reg{{"user", pk(1)}, {"state", pk(2)}, {"miner_data", pk(3)}, {"system_program", pk(0)}};
  // Passes only when f throws Error with the given text in its message. Another exception type is
  // not caught here and fails the test by escaping.
  auto fails = [&](const std::function<void()>& f, const std::string& part) {
    try {
      f();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
      return;
    }
    ADD_FAILURE() << "no failure, expected " << part;
  };
  // Both maps are copies of a valid set with one change, so the account named in the message is
  // the single cause.
  NamedAccounts missing = reg;
  missing.erase("state");
  NamedAccounts extra = reg;
  extra["bogus"] = pk(4);
  fails([&] { prog->instruction("register_user", nullptr, missing); }, "Missing account state");
  fails([&] { prog->instruction("register_user", nullptr, extra); }, "Unknown account bogus");
  fails([&] { prog->instruction("no_such", nullptr, reg); }, "Unknown instruction no_such");
  fails([&] { prog->encode_instruction_data("claim_reward", {{"nonce", 1}}); }, "Missing argument digest");
  // The empty digest is wrong as well, but the message has to name the nonce, which comes first in
  // the IDL.
  fails([&] { prog->encode_instruction_data("claim_reward", {{"nonce", -1}, {"digest", ojson::array()}}); },
        "Argument nonce of claim_reward");
  fails([&] { prog->encode_instruction_data("set_referrer", {{"referrer", "x"}, {"other", 1}}); }, "referrer");
  // Positional arguments have no names to check, so their number is what gets compared.
  fails([&] { prog->encode_instruction_data("register_user", ojson::array({1})); }, "takes 0 arguments");
}

TEST(AnchorProgramClient, AccountsEncodeDecodeAndTypedViews) {
  auto prog = shipped();
  Bytes data = prog->encode_account("State", sample_state());
  EXPECT_EQ(to_hex(ByteView(data.data(), 8)), "d8926b5e684bb6b1");
  // Discriminator 8, challenge 32, difficulty 8, block count 8, reward 16, era 8 and flag 1 make
  // 81 bytes. The challenge is a fixed array, so no count is included.
  EXPECT_EQ(data.size(), 8u + 32 + 8 + 8 + 16 + 8 + 1);
  data.insert(data.end(), {0, 0, 0});  // trailing bytes are accepted
  ojson st = prog->decode_account("State", data);
  EXPECT_EQ(st.dump(), sample_state().dump());

  VelkState v = velk_state_from_json(st);
  EXPECT_EQ(v.challenge_number.size(), 32u);
  EXPECT_EQ(v.challenge_number[31], 31);
  EXPECT_EQ(v.difficulty_high, 20u);
  EXPECT_EQ(v.block_count, 1234u);
  EXPECT_EQ(v.reward_fp, parse_u128("1500000000000000000000"));
  // 1.5 * 10^21 divided by 10^12 is 1,500,000,000, still exact because the view keeps the reward
  // as a 128-bit integer.
  EXPECT_EQ(v.reward_fp / 1000000000000ULL, 1500000000u);
  EXPECT_EQ(v.era, 2u);
  EXPECT_FALSE(v.mining_finished);

  // A miner without a referrer stores ZERO_PUBKEY_STR. Decoding returns that key unchanged; it is
  // miner_data_referrer that turns it into an empty optional.
  ojson md = {{"miner", pk(1).to_base58()}, {"referrer", ZERO_PUBKEY_STR}, {"claims", 3}, {"bump", 254}};
  ojson md_back = prog->decode_account("MinerData", prog->encode_account("MinerData", md));
  EXPECT_EQ(md_back, md);
  EXPECT_EQ(miner_data_referrer(md_back), std::nullopt);
  md["referrer"] = pk(7).to_base58();
  EXPECT_EQ(miner_data_referrer(prog->decode_account("MinerData", prog->encode_account("MinerData", md))), pk(7));
}

TEST(AnchorProgramClient, DecodeFailures) {
  auto prog = shipped();
  // Both buffers are valid for their own type, so swapping them below leaves the discriminator as
  // what gives the mistake away.
  Bytes state = prog->encode_account("State", sample_state());
  Bytes md = prog->encode_account(
      "MinerData", {{"miner", pk(1).to_base58()}, {"referrer", pk(2).to_base58()}, {"claims", 0}, {"bump", 1}});
  // Seven bytes cannot even hold the discriminator, while dropping the last byte of a full State
  // leaves its final field without data. Both must be reported as too short.
  struct Case { const char* type; Bytes data; const char* part; } cases[] = {
      {"State", md, "discriminator"},
      {"MinerData", state, "discriminator"},
      {"State", Bytes(state.begin(), state.begin() + 7), "too short"},
      {"State", Bytes(state.begin(), state.end() - 1), "too short"},
      {"Missing", state, "Unknown account type"},
  };
  for (const auto& c : cases) {
    try {
      prog->decode_account(c.type, c.data);
      ADD_FAILURE() << c.type << " decoded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
    }
  }
}

// A description whose entries lack members or hold the wrong kinds of value:
// reading an account that reaches such an entry is the project's failure,
// naming the entry, and a listing leaves that account out.
TEST(AnchorProgramClient, MalformedEntriesFailClearlyAndAreSkippedInListings) {
  // The broken entries sit behind options. A tag of 0 steps over an entry and a tag of 1 makes the
  // decoder read it, so one description yields both a good account and five that fail. It also
  // means the IDL itself must load without complaint.
  ojson idl = J(R"({"name": "t", "version": "0.1.0", "instructions": [],
    "accounts": [{"name": "Miner", "type": {"kind": "struct", "fields": [
      {"name": "claims", "type": "u8"},
      {"name": "extra", "type": {"option": {"defined": "Extra"}}},
      {"name": "mode", "type": {"option": {"defined": "Mode"}}},
      {"name": "short", "type": {"option": {"defined": "Short"}}},
      {"name": "odd", "type": {"option": {"defined": "Odd"}}},
      {"name": "flags", "type": {"option": {"defined": "Flags"}}}]}}],
    "types": [{"name": "Extra", "type": {"kind": "struct", "fields": [{"name": "x"}]}},
              {"name": "Mode", "type": {"kind": "enum", "variants": [{"name": "A"}, {"title": "B"}]}},
              {"name": "Short", "type": {"kind": "alias"}},
              {"name": "Odd", "type": {"kind": 5}},
              {"name": "Flags", "type": {"kind": "struct", "fields": [{"name": 7, "type": "u8"}]}}]})");
  auto src = std::make_shared<FakeSource>();
  const AnchorProgram prog(idl, pk(40), src);
  const Discriminator d = account_discriminator("Miner");
  // Puts the correct discriminator in front, so failures come from the fields and not from the
  // account type.
  auto account = [&](Bytes tail) {
    Bytes data(d.begin(), d.end());
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
  };
  // In the tail 1, 0, 1, 1 the claims are 1, extra is absent, mode is present and its variant
  // index is 1, the variant without a name. Each further case moves the present option along to
  // the next broken field.
  struct Case {
    Bytes tail;  // after the discriminator: claims, then one option tag per field
    const char* part;
  } cases[] = {
      {{1, 1, 9}, "field extra.x has no type"},
      {{1, 0, 1, 1}, "variant 1 of mode has no name"},
      {{1, 0, 0, 1, 3}, "alias type Short has no value"},
      {{1, 0, 0, 0, 1, 3}, "the kind of type Odd is not text"},
      {{1, 0, 0, 0, 0, 1, 3}, "the name of field 0 of flags is not text"},
  };
  // The one readable account: 7 claims and five absent options.
  src->accounts[pk(1)] = account({7, 0, 0, 0, 0, 0});
  // The failing accounts take keys 2 to 6, leaving key 1 to the good one.
  std::uint8_t key = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    src->accounts[pk(key++)] = account(c.tail);
    try {
      prog.decode_account("Miner", account(c.tail));
      ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("Cannot decode Miner account: Invalid IDL: "), std::string::npos) << text;
      EXPECT_NE(text.find(c.part), std::string::npos) << text;
      // The JSON library's own error text must not show through in the message.
      EXPECT_EQ(text.find("json.exception"), std::string::npos) << text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not the project's failure: " << e.what();
    }
  }
  // The source returns six accounts, as they share the discriminator. The five that cannot be
  // decoded are dropped without failing the listing.
  const auto all = run(prog.all("Miner"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].pubkey, pk(1));
  EXPECT_EQ(all[0].account["claims"], 7);

  // Encoding meets the same entries.
  try {
    // extra has to hold a value for the encoder to reach its broken field; the null options are
    // written as absent and their types are not needed.
    prog.encode_account("Miner", {{"claims", 1}, {"extra", {{"x", 1}}}, {"mode", nullptr}, {"short", nullptr},
                                  {"odd", nullptr}, {"flags", nullptr}});
    ADD_FAILURE() << "encoded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("field extra.x has no type"), std::string::npos) << e.what();
  }
}

TEST(TypedViews, StateDefaultsAndRequiredChallenge) {
  // The challenge is the one required member and its length is not checked here; the numbers left
  // out become 0 and the flag false.
  VelkState v = velk_state_from_json(J(R"({"challenge_number": [1, 2]})"));
  EXPECT_EQ(v.challenge_number, (Bytes{1, 2}));
  EXPECT_EQ(v.difficulty_high, 0u);
  EXPECT_EQ(v.block_count, 0u);
  EXPECT_EQ(v.reward_fp, 0u);
  EXPECT_FALSE(v.mining_finished);
  // 3 * 10^20 is above 2^64, about 1.8 * 10^19, so the difficulty has to be held in 128 bits even
  // though the shipped account stores it in 8 bytes.
  EXPECT_EQ(velk_state_from_json(J(R"({"challenge_number": [], "difficulty_high": "300000000000000000000"})")).difficulty_high,
            parse_u128("300000000000000000000"));
  // The challenge must be an array, so null and text both fail. A block count of 2^64 is one more
  // than its 64 bits hold, and the number 1 is not taken for true.
  for (const char* bad : {R"({})", R"({"challenge_number": null})", R"({"challenge_number": "ab"})",
                          R"({"challenge_number": [], "block_count": "18446744073709551616"})",
                          R"({"challenge_number": [], "mining_finished": 1})"})
    EXPECT_THROW(velk_state_from_json(J(bad)), Error) << bad;

  // A missing member, null and the address of 32 ones count as no referrer. A value of the wrong
  // kind, as in the check after the loop, must throw and not pass for none.
  struct Ref { const char* json; std::optional<Pubkey> want; } refs[] = {
      {R"({})", std::nullopt},
      {R"({"referrer": null})", std::nullopt},
      {R"({"referrer": "11111111111111111111111111111111"})", std::nullopt},
      {R"({"referrer": "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"})", token_program_id()},
  };
  for (const auto& r : refs) EXPECT_EQ(miner_data_referrer(J(r.json)), r.want) << r.json;
  EXPECT_THROW(miner_data_referrer(J(R"({"referrer": [1, 2]})")), Error);
}

TEST(AnchorProgramClient, FetchAndListThroughAnAccountSource) {
  auto src = std::make_shared<FakeSource>();
  auto prog = shipped(src);
  Pubkey state_addr = get_state_pda(prog->program_id());
  src->accounts[state_addr] = prog->encode_account("State", sample_state());
  // Uses who both as the miner's key and as the claim count, and ref as the referrer's key.
  auto miner = [&](std::uint8_t who, std::uint8_t ref) {
    return prog->encode_account("MinerData",
                                {{"miner", pk(who).to_base58()}, {"referrer", pk(ref).to_base58()}, {"claims", who}, {"bump", 1}});
  };
  src->accounts[pk(11)] = miner(11, 0);
  src->accounts[pk(12)] = miner(12, 11);
  Bytes broken = miner(13, 11);
  // 20 bytes keep the whole discriminator but just 12 bytes after it, less than a single key.
  broken.resize(20);
  src->accounts[pk(13)] = broken;  // shares the prefix but no longer decodes

  ojson st = run(prog->fetch("State", state_addr));
  EXPECT_EQ(st["block_count"], 1234);

  // The message has to give the address, so that the missing account can be identified.
  try {
    run(prog->fetch("MinerData", pk(99)));
    ADD_FAILURE() << "fetched a missing account";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(pk(99).to_base58()), std::string::npos) << e.what();
  }
  // This address exists but holds a State, so the discriminator check has to refuse it.
  EXPECT_THROW(run(prog->fetch("MinerData", state_addr)), Error);

  auto all = run(prog->all("MinerData"));
  // The listing filters by discriminator at the very start of the data, which keeps the State
  // account out before decoding.
  EXPECT_EQ(src->last_offset, 0u);
  EXPECT_EQ(src->last_program, prog->program_id());
  EXPECT_EQ(to_hex(src->last_bytes), "cf380f0bde5a9bc4");
  // Four accounts are stored. The State fails the prefix filter and the cut one passes it but
  // fails to decode, leaving keys 11 and 12 in key order.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].pubkey, pk(11));
  EXPECT_EQ(all[1].account["referrer"], pk(11).to_base58());

  auto no_source = shipped();
  // Fetching without an account source must fail as an Error, not dereference the null pointer.
  EXPECT_THROW(run(no_source->fetch("State", state_addr)), Error);
}
