// Cross-checks against the public JavaScript libraries of the field (@solana/web3.js,
// @solana/spl-token, @coral-xyz/anchor) installed for the local test cluster. Each test
// sends one batch of requests to cluster/crosscheck/web3_check.js and compares.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/anchor/velk_program.h"
#include "core/crypto/sha256.h"
#include "core/solana/base64.h"
#include "core/solana/keypair.h"
#include "core/solana/pda.h"
#include "core/solana/programs.h"
#include "core/solana/transaction.h"
#include "core/util/error.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

const fs::path kCluster = fs::path(VELK_SOURCE_DIR) / "cluster";

// Empty when node and the packages are present, else the reason to skip.
std::string missing_tools() {
  // The command runs through the shell, which is what makes the builtin "command -v" available; a
  // non-zero status means node was not found.
  if (std::system("command -v node >/dev/null 2>&1") != 0) return "node is not on PATH";
  for (const char* pkg : {"@solana/web3.js", "@solana/spl-token", "@coral-xyz/anchor"})
    if (!fs::exists(kCluster / "node_modules" / pkg))
      return std::string("cluster/node_modules/") + pkg + " is missing (run npm ci in cluster)";
  return "";
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave the helper and the test would carry on. The do/while makes it a single statement.
#define REQUIRE_NODE()                                          \
  do {                                                          \
    std::string why = missing_tools();                          \
    if (!why.empty()) GTEST_SKIP() << "cross-check skipped: " << why; \
  } while (0)

// Sends the whole batch to one node process through files and returns the answers in request
// order, so callers match them by index. The process id and test name in the file names keep
// parallel runs from overwriting each other's files. The files stay behind afterwards, which helps
// when looking into a failure.
ojson run_node(const ojson& requests) {
  const fs::path dir = fs::path(VELK_BINARY_DIR) / "crosscheck_tmp";
  fs::create_directories(dir);
  const std::string stem = (dir / ("req_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                               .string();
  { std::ofstream(stem + ".in.json") << requests.dump(); }
  // The script path is relative to cluster, hence the cd. The redirections are opened after it, so
  // the stem has to be an absolute path to reach the files written and read on this side.
  const std::string cmd = "cd '" + kCluster.string() + "' && node crosscheck/web3_check.js < '" + stem +
                          ".in.json' > '" + stem + ".out.json' 2> '" + stem + ".err.txt'";
  int rc = std::system(cmd.c_str());
  std::ifstream out(stem + ".out.json"), err(stem + ".err.txt");
  std::stringstream o, e;
  o << out.rdbuf();
  e << err.rdbuf();
  // The script's stderr goes into the exception, since it would otherwise be seen only in the
  // .err.txt file.
  if (rc != 0) throw Error("node failed (" + std::to_string(rc) + "): " + e.str());
  ojson answers = ojson::parse(o.str());
  // Callers index the answers by position without further checks, so a short or long list has to
  // stop here.
  if (!answers.is_array() || answers.size() != requests.size()) throw Error("node gave a wrong number of answers");
  return answers;
}

// Unwraps a successful answer and throws on any other, with the answer's text in the message. The
// result refers into the argument, so the answers array must outlive it.
const ojson& ok(const ojson& answer) {
  if (!answer.contains("ok")) throw Error("web3 side failed: " + answer.dump());
  return answer["ok"];
}

// The hash is used directly as the key bytes, which gives a repeatable address with no known
// private key; it may or may not lie on the curve. Use key_of where a signature or a point on the
// curve is needed.
Pubkey pk_of(std::string_view tag) {
  Pubkey k;
  k.bytes = sha256(as_bytes(tag));
  return k;
}

// The hash serves as the seed here, so the same tag gives the same signing key on each run.
Keypair key_of(std::string_view tag) { return Keypair::from_seed(sha256(as_bytes(tag))); }


// Callers compare dump() text, so field names, value types and the order of accounts must match
// what the script prints for its own instructions.
ojson ix_json(const Instruction& ix) {
  ojson keys = ojson::array();
  for (const auto& a : ix.accounts)
    keys.push_back({{"pubkey", a.pubkey.to_base58()}, {"isSigner", a.is_signer}, {"isWritable", a.is_writable}});
  return {{"programId", ix.program_id.to_base58()}, {"keys", keys}, {"data", to_hex(ix.data)}};
}

std::shared_ptr<AnchorProgram> shipped() {
  return load_program(fs::path(VELK_SOURCE_DIR) / "resources/idl/velk.json", nullptr).program;
}

}  // namespace

TEST(CrossCheckWeb3, ProgramAddressesAndCurveTest) {
  REQUIRE_NODE();
  const Pubkey velk = Pubkey::from_base58("VeLKMinerProgram111111111111111111111111111");
  const Pubkey wallet = pk_of("wallet");
  struct Seeds { std::vector<Bytes> seeds; Pubkey program; };
  // The spelled-out bytes are the seeds "state", "distributor" and "miner_data", the last followed
  // by a wallet key. The other two rows cover an empty seed and seeds of 32 bytes, the longest
  // Solana allows.
  std::vector<Seeds> cases{
      {{Bytes{'s', 't', 'a', 't', 'e'}}, velk},
      {{Bytes{'d', 'i', 's', 't', 'r', 'i', 'b', 'u', 't', 'o', 'r'}}, velk},
      {{Bytes{'m', 'i', 'n', 'e', 'r', '_', 'd', 'a', 't', 'a'}, Bytes(wallet.bytes.begin(), wallet.bytes.end())}, velk},
      {{Bytes{}}, associated_token_program_id()},
      {{Bytes(32, 0xff), Bytes(32, 0), Bytes{1, 2, 3}}, token_program_id()},
  };
  for (int i = 0; i < 20; ++i) {
    Hash32 h = sha256(as_bytes("seed" + std::to_string(i)));
    // With i from 0 to 19 the seed lengths run from 0 to 19 bytes, and i % 3 spreads them over
    // three program ids.
    cases.push_back({{Bytes(h.begin(), h.begin() + (i % 33))}, pk_of("program" + std::to_string(i % 3))});
  }
  ojson req = ojson::array();
  for (const auto& c : cases) {
    ojson seeds = ojson::array();
    for (const auto& s : c.seeds) seeds.push_back(to_hex(s));
    req.push_back({{"op", "find_pda"}, {"seeds", seeds}, {"program", c.program.to_base58()}});
  }
  // Curve test on hashes (mostly off the curve), public keys (on it) and the edge encodings.
  std::vector<Bytes> points;
  for (int i = 0; i < 200; ++i) {
    Hash32 h = sha256(as_bytes("point" + std::to_string(i)));
    points.emplace_back(h.begin(), h.end());
  }
  for (int i = 0; i < 20; ++i) {
    Pubkey k = key_of("k" + std::to_string(i)).pubkey();
    points.emplace_back(k.bytes.begin(), k.bytes.end());
  }
  // Small canonical y. Not here: non-canonical encodings (y >= p) and x = 0 with the sign bit
  // set, which web3.js rejects but the runtime's decompression accepts (see test_pda.cpp).
  for (std::uint8_t y : {0, 2, 3, 7, 8}) {
    // The encoding is little-endian, so y sits in the first byte. The top bit of the last byte is
    // the sign of x, so each y is tried with both signs.
    Bytes b(32, 0);
    b[0] = y;
    points.push_back(b);
    b[31] = 0x80;
    points.push_back(b);
  }
  for (const auto& p : points) req.push_back({{"op", "on_curve"}, {"bytes", to_hex(p)}});

  // Addresses and curve points share one batch. The 25 address requests come first, so the answer
  // for point j is at cases.size() + j; point 0 is answer 25.
  ojson ans = run_node(req);
  int on = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<ByteView> views(cases[i].seeds.begin(), cases[i].seeds.end());
    auto [addr, bump] = find_program_address(views, cases[i].program);
    EXPECT_EQ(addr.to_base58(), ok(ans[i])["address"]) << i;
    EXPECT_EQ(bump, ok(ans[i])["bump"]) << i;
  }
  for (std::size_t j = 0; j < points.size(); ++j) {
    bool ours = is_on_curve(points[j]);
    on += ours;
    EXPECT_EQ(ours, ok(ans[cases.size() + j]).get<bool>()) << to_hex(points[j]);
  }
  // The 20 generated public keys are all on the curve, so a count above 20 shows that other points
  // were too. Of 230 points, fewer than 180 on the curve leaves more than 50 off it. Without these
  // bounds, a sample that had drifted to one kind would still pass.
  EXPECT_GT(on, 20);  // the sample holds both kinds
  EXPECT_LT(on, static_cast<int>(points.size()) - 50);
}

TEST(CrossCheckWeb3, AssociatedTokenAccounts) {
  REQUIRE_NODE();
  ojson req = ojson::array();
  std::vector<std::pair<Pubkey, Pubkey>> pairs;
  for (int i = 0; i < 8; ++i) {
    // Owners on the curve (wallets) and off it (program addresses such as the distributor).
    Pubkey owner = i % 2 ? key_of("owner" + std::to_string(i)).pubkey()
                         : get_distributor_pda(pk_of("prog" + std::to_string(i)));
    pairs.push_back({owner, pk_of("mint" + std::to_string(i))});
    req.push_back({{"op", "ata"}, {"owner", owner.to_base58()}, {"mint", pairs.back().second.to_base58()}});
  }
  Pubkey payer = key_of("payer").pubkey();
  // The second half of the batch carries addresses computed by our own code. A wrong one is caught
  // by the address comparison, which uses the script's own derivation from answers 0 to 7; the
  // instructions are answers 8 to 15.
  for (const auto& [owner, mint] : pairs)
    req.push_back({{"op", "ata_create_ix"}, {"payer", payer.to_base58()},
                   {"ata", get_associated_token_address(owner, mint).to_base58()},
                   {"owner", owner.to_base58()}, {"mint", mint.to_base58()}});
  ojson ans = run_node(req);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(get_associated_token_address(pairs[i].first, pairs[i].second).to_base58(), ok(ans[i]));
    EXPECT_EQ(ix_json(create_associated_token_account(payer, pairs[i].first, pairs[i].second)).dump(),
              ok(ans[pairs.size() + i]).dump());
  }
}

TEST(CrossCheckWeb3, StandardInstructionData) {
  REQUIRE_NODE();
  Pubkey a = pk_of("a"), b = pk_of("b"), mint = pk_of("mint"), owner = pk_of("owner");
  ojson req = ojson::array();
  std::vector<Instruction> ours;
  // Amounts travel as decimal strings because a JavaScript number is exact only up to 2^53, and
  // the largest value here is 2^64 - 1. The 32-bit compute units further down fit and go as plain
  // numbers.
  for (std::uint64_t lamports : {0ULL, 1ULL, 5000ULL, 1'000'000'000ULL, 18446744073709551615ULL}) {
    req.push_back({{"op", "system_transfer_ix"}, {"from", a.to_base58()}, {"to", b.to_base58()},
                   {"lamports", std::to_string(lamports)}});
    ours.push_back(system_transfer(a, b, lamports));
  }
  for (std::uint32_t units : {0u, 200000u, 1400000u, 4294967295u}) {
    req.push_back({{"op", "cu_limit_ix"}, {"units", units}});
    ours.push_back(set_compute_unit_limit(units));
  }
  for (std::uint64_t price : {0ULL, 50ULL, 5000ULL, 18446744073709551615ULL}) {
    req.push_back({{"op", "cu_price_ix"}, {"micro_lamports", std::to_string(price)}});
    ours.push_back(set_compute_unit_price(price));
  }
  for (auto [amount, decimals] : {std::pair<std::uint64_t, int>{1, 6}, {1'500'000, 6}, {18446744073709551615ULL, 9}}) {
    req.push_back({{"op", "transfer_checked_ix"}, {"source", a.to_base58()}, {"mint", mint.to_base58()},
                   {"destination", b.to_base58()}, {"owner", owner.to_base58()},
                   {"amount", std::to_string(amount)}, {"decimals", decimals}});
    ours.push_back(token_transfer_checked(a, mint, b, owner, amount, static_cast<std::uint8_t>(decimals)));
  }
  ojson ans = run_node(req);
  // Each request was pushed together with its own instruction, so index i names the same case on
  // both sides. A new case has to add to both lists.
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ix_json(ours[i]).dump(), ok(ans[i]).dump()) << i;
}

TEST(CrossCheckWeb3, AnchorEncodingMatchesBorshCoder) {
  REQUIRE_NODE();
  auto prog = shipped();
  ojson digest = ojson::array();
  // Since 37 is odd, the 32 values are all different (i = 7 gives 259 % 256 = 3), so a swapped or
  // shifted byte changes the encoding.
  for (int i = 0; i < 32; ++i) digest.push_back((i * 37) % 256);
  // The nonce is given once as a string and once as a number, and the encoder must take both. 287
  // is 0x011F, so its little-endian form starts 1F 01 and a wrong byte order would show.
  std::vector<std::pair<std::string, ojson>> ixs{
      {"claim_reward", {{"nonce", "18446744073709551615"}, {"digest", digest}}},
      {"claim_reward", {{"nonce", 287}, {"digest", digest}}},
      {"register_user", ojson::object()},
      {"set_referrer", {{"referrer", pk_of("ref").to_base58()}}},
  };
  ojson challenge = ojson::array();
  for (int i = 0; i < 32; ++i) challenge.push_back(255 - i);
  // Wide integers are written as decimal strings, the form both decoders' results are compared in.
  // The first reward_fp is 2^128 - 1, and the second, 1.5e21, also exceeds 64 bits, so the upper
  // half is exercised in both states.
  std::vector<std::pair<std::string, ojson>> accounts{
      {"State", {{"challenge_number", challenge}, {"difficulty_high", "18446744073709551615"}, {"block_count", "1234"},
                 {"reward_fp", "340282366920938463463374607431768211455"}, {"era", "2"}, {"mining_finished", true}}},
      {"State", {{"challenge_number", challenge}, {"difficulty_high", "20"}, {"block_count", "0"},
                 {"reward_fp", "1500000000000000000000"}, {"era", "0"}, {"mining_finished", false}}},
      {"MinerData", {{"miner", pk_of("m").to_base58()}, {"referrer", ZERO_PUBKEY_STR}, {"claims", "7"}, {"bump", 253}}},
  };
  ojson req = ojson::array();
  for (const auto& [name, args] : ixs) req.push_back({{"op", "anchor_ix_data"}, {"name", name}, {"args", args}});
  for (const auto& [type, value] : accounts) req.push_back({{"op", "anchor_account_encode"}, {"type", type}, {"value", value}});
  // These requests carry bytes made by our encoder, so the script's decoder is tested on our
  // output as well as ours on its output.
  for (const auto& [type, value] : accounts)
    req.push_back({{"op", "anchor_account_decode"}, {"type", type}, {"data", to_hex(prog->encode_account(type, value))}});
  ojson ans = run_node(req);
  // One counter walks the answers in the order the requests were pushed: 4 instructions, 3
  // encodings, 3 decodings. The loops below must keep that order.
  std::size_t n = 0;
  for (const auto& [name, args] : ixs) EXPECT_EQ(to_hex(prog->encode_instruction_data(name, args)), ok(ans[n++])) << name;
  for (const auto& [type, value] : accounts) {
    Bytes theirs = from_hex(ok(ans[n++]).get<std::string>());
    EXPECT_EQ(to_hex(prog->encode_account(type, value)), to_hex(theirs)) << type;
    // And our decoder reads their bytes back to the same fields.
    ojson back = prog->decode_account(type, theirs);
    // Our decoder returns these 64-bit fields as numbers while the table holds strings, so they
    // are converted before the texts are compared. The contains check is needed because State and
    // MinerData have different fields. reward_fp is left alone, so it has to come back as a string
    // already.
    for (const auto& f : {"block_count", "era", "claims"})
      if (back.contains(f)) back[f] = std::to_string(back[f].get<std::uint64_t>());
    if (back.contains("difficulty_high")) back["difficulty_high"] = std::to_string(back["difficulty_high"].get<std::uint64_t>());
    EXPECT_EQ(back.dump(), value.dump()) << type;
  }
  for (const auto& [type, value] : accounts) {
    ojson theirs = ok(ans[n++]);
    if (theirs.contains("bump")) theirs["bump"] = theirs["bump"].get<int>();
    EXPECT_EQ(theirs.dump(), value.dump()) << type;
  }
}

TEST(CrossCheckWeb3, SignedTransactionsVerifyInWeb3) {
  REQUIRE_NODE();
  auto prog = shipped();
  Keypair payer = key_of("payer"), co = key_of("co-signer");
  Pubkey mint = pk_of("mint"), state = get_state_pda(prog->program_id());
  Pubkey mdata = get_miner_data_pda(prog->program_id(), payer.pubkey());
  Pubkey mtok = get_associated_token_address(payer.pubkey(), mint);
  Pubkey dauth = get_distributor_pda(prog->program_id());
  Pubkey dtok = get_associated_token_address(dauth, mint);
  ojson digest = ojson::array();
  for (int i = 0; i < 32; ++i) digest.push_back(i);
  // The payer's token account fills both miner_token and referrer_token. The message lists an
  // account once, so the instruction has to refer to the same entry twice.
  Instruction claim = prog->instruction(
      "claim_reward", {{"nonce", 287}, {"digest", digest}},
      {{"miner", payer.pubkey()}, {"state", state}, {"miner_token", mtok}, {"distributor_token", dtok},
       {"distributor_authority", dauth}, {"miner_data", mdata}, {"referrer_token", mtok},
       {"token_program", token_program_id()}, {"system_program", system_program_id()}});
  // Any 32 bytes will do as a blockhash, because the checks cover encoding and signatures and do
  // not need a recent one.
  Blockhash bh = blockhash_from_base58(pk_of("blockhash").to_base58());

  // The bodies range from a single instruction to several with shared accounts. In the last one
  // the co-signer funds the first transfer and the payer the second, so two signatures are
  // required.
  std::vector<std::vector<Instruction>> bodies{
      {set_compute_unit_limit(200000), set_compute_unit_price(50), claim},
      {system_transfer(payer.pubkey(), pk_of("to"), 12345)},
      {create_associated_token_account(payer.pubkey(), dauth, mint),
       token_transfer_checked(mtok, mint, dtok, payer.pubkey(), 1'000'000, 6)},
      {system_transfer(co.pubkey(), payer.pubkey(), 1), system_transfer(payer.pubkey(), co.pubkey(), 2)},
  };
  std::vector<Transaction> txs;
  const Keypair* extra[] = {&co};
  // The test i == 3 picks out the body with two signers by its position, so it must change if the
  // bodies are reordered. The others are signed by the payer alone.
  for (std::size_t i = 0; i < bodies.size(); ++i)
    txs.push_back(build_signed_transaction(bodies[i], payer, bh, i == 3 ? std::span<const Keypair* const>(extra)
                                                                          : std::span<const Keypair* const>()));
  // A serialized transaction ends with its last instruction's data, and the claim comes last in
  // body 0. Flipping one bit there (0x1F to 0x1E) keeps the length and layout intact, so the
  // transaction still decodes, but the signature no longer matches the message.
  Bytes tampered = txs[0].serialize();
  tampered[tampered.size() - 1] ^= 0x01;  // last byte of the claim's digest

  ojson req = ojson::array();
  for (const auto& tx : txs) req.push_back({{"op", "decode_tx"}, {"base64", tx.to_base64()}});
  req.push_back({{"op", "decode_tx"}, {"base64", base64_encode(tampered)}});
  ojson ans = run_node(req);
  for (std::size_t i = 0; i < txs.size(); ++i) {
    SCOPED_TRACE(i);
    const ojson& d = ok(ans[i]);
    EXPECT_TRUE(d["verified"].get<bool>());
    EXPECT_TRUE(d["reserialized"].get<bool>());
    EXPECT_EQ(d["feePayer"], payer.pubkey().to_base58());
    EXPECT_EQ(d["recentBlockhash"], pk_of("blockhash").to_base58());
    // This is an ASSERT because the next line reads the first signature; a wrong count ends the
    // test before that.
    ASSERT_EQ(d["signatures"].size(), txs[i].signatures.size());
    EXPECT_EQ(d["signatures"][0], txs[i].signature_base58());
    EXPECT_EQ(d["header"]["numRequiredSignatures"], txs[i].message.header.num_required_signatures);
    EXPECT_EQ(d["header"]["numReadonlySignedAccounts"], txs[i].message.header.num_readonly_signed_accounts);
    EXPECT_EQ(d["header"]["numReadonlyUnsignedAccounts"], txs[i].message.header.num_readonly_unsigned_accounts);
    ojson want = ojson::array();
    for (const auto& ix : bodies[i]) {
      // web3 reports flags as the message grants them (merged over the transaction).
      Instruction merged = ix;
      // In the last body the payer merely receives in the first transfer but signs the second. The
      // message holds one set of flags per key, so the payer must show as a signer in both, and
      // comparing with the unmerged instruction would fail.
      for (auto& a : merged.accounts) {
        std::size_t idx = static_cast<std::size_t>(
            std::find(txs[i].message.account_keys.begin(), txs[i].message.account_keys.end(), a.pubkey) -
            txs[i].message.account_keys.begin());
        a.is_signer = txs[i].message.is_signer(idx);
        a.is_writable = txs[i].message.is_writable(idx);
      }
      want.push_back(ix_json(merged));
    }
    EXPECT_EQ(d["instructions"].dump(), want.dump());
  }
  // The altered transaction was pushed last, so its answer follows those of the four good ones. It
  // must come back as an ordinary answer with verified false, since ok() would throw on an error.
  EXPECT_FALSE(ok(ans[txs.size()])["verified"].get<bool>());
}
