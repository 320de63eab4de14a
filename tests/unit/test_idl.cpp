/*
 * Checks the path from IDL JSON text to a usable program client. _fix_idl_dict turns the
 * description into one layout, with the program id under metadata, isMut and isSigner flags on
 * instruction accounts, and a type on each program account; load_program reads a file, takes the
 * id from it and builds the client. The early tests cover the two rewriting helpers alone, the
 * middle ones the whole rewrite, and the later ones loading from disk and the addresses derived
 * from the program id. Many comparisons use dump() text, so they pin member order as well as
 * values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/anchor/idl.h"
#include "core/anchor/velk_program.h"
#include "core/solana/pda.h"
#include "core/util/error.h"

using namespace velk;

namespace {

// Expected values go through the same parser as the inputs, so spacing and line breaks in the
// literals do not affect a comparison.
ojson J(const char* text) { return ojson::parse(text); }

// Returns the message of the Error thrown, or a marker text that no expected message matches, so a
// missing failure shows up as a failed comparison. Other exception types pass through and fail the
// test.
std::string fail_text(const std::string& idl_text) {
  try {
    _fix_idl_dict(idl_text);
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// The path starts from VELK_SOURCE_DIR, so the tests read the description in the source tree and
// need no copy beside the test program.
std::filesystem::path shipped_idl() { return std::filesystem::path(VELK_SOURCE_DIR) / "resources/idl/velk.json"; }

}  // namespace

// The match is on the whole string and is case-sensitive, so "Pubkey" and "pubkeys" stay. Member
// keys are never renamed, but values are replaced at any depth of arrays and objects, even where
// the value is a name and not a type.
TEST(DeepReplacePubkey, ReplacesOnlyExactStringValues) {
  struct Case { const char* in; const char* out; } cases[] = {
      {R"("pubkey")", R"("publicKey")"},
      {R"("Pubkey")", R"("Pubkey")"},
      {R"("pubkeys")", R"("pubkeys")"},
      {R"("publicKey")", R"("publicKey")"},
      {R"(5)", R"(5)"},
      {R"(null)", R"(null)"},
      {R"({"pubkey": "pubkey"})", R"({"pubkey": "publicKey"})"},
      {R"({"name": "pubkey", "type": "pubkey"})", R"({"name": "publicKey", "type": "publicKey"})"},
      {R"([1, "pubkey", null, {"a": ["pubkey", {"vec": "pubkey"}]}])",
       R"([1, "publicKey", null, {"a": ["publicKey", {"vec": "publicKey"}]}])"},
  };
  for (const auto& c : cases) {
    ojson got = _deep_replace_pubkey(J(c.in));
    EXPECT_EQ(got, J(c.out)) << c.in;
    EXPECT_EQ(got.dump(), J(c.out).dump()) << "member order of " << c.in;
  }
}

// A non-null isMut or isSigner wins over writable or signer, even when it is false; null or
// absence falls back to the newer flag, and then to false. Entries with a missing or empty name
// are dropped, the rest keep their order, and null input gives an empty array.
TEST(StripIxAccounts, KeepsNameAndFlagsOnly) {
  struct Case { const char* in; const char* out; } cases[] = {
      {R"([{"name": "a", "writable": true}])", R"([{"name": "a", "isMut": true, "isSigner": false}])"},
      {R"([{"name": "a", "isMut": false, "writable": true}])", R"([{"name": "a", "isMut": false, "isSigner": false}])"},
      {R"([{"name": "a", "isMut": null, "writable": true}])", R"([{"name": "a", "isMut": true, "isSigner": false}])"},
      {R"([{"name": "a", "isSigner": true, "signer": false}])", R"([{"name": "a", "isMut": false, "isSigner": true}])"},
      {R"([{"name": "a", "signer": true, "writable": false}])", R"([{"name": "a", "isMut": false, "isSigner": true}])"},
      {R"([{"name": "a", "docs": ["x"], "pda": {"seeds": []}, "address": "111", "optional": true}])",
       R"([{"name": "a", "isMut": false, "isSigner": false}])"},
      {R"([{"writable": true}, {"name": "", "writable": true}, {"name": "b"}])",
       R"([{"name": "b", "isMut": false, "isSigner": false}])"},
      {R"([{"name": "z"}, {"name": "a", "isMut": true}])",
       R"([{"name": "z", "isMut": false, "isSigner": false}, {"name": "a", "isMut": true, "isSigner": false}])"},
      {R"([])", R"([])"},
      {R"(null)", R"([])"},
  };
  for (const auto& c : cases) {
    ojson got = _strip_unknown_fields_from_ix_accounts(J(c.in));
    // Comparing text also requires the members to come out as name, isMut, isSigner.
    EXPECT_EQ(got.dump(), J(c.out).dump()) << c.in;
  }
}

// A non-empty metadata.address wins over the top-level address, which is removed in either case.
// The chosen id is copied into metadata only when no address member exists there: with "Y" on top
// and "" in metadata the id is "Y", yet metadata keeps "".
TEST(FixIdl, ProgramIdSources) {
  struct Case { const char* in; const char* id; const char* meta_address; } cases[] = {
      {R"({"address": "Y", "metadata": {"name": "n", "address": "X"}})", "X", "X"},
      {R"({"address": "Y", "metadata": {"name": "n"}})", "Y", "Y"},
      {R"({"address": "Y"})", "Y", "Y"},
      {R"({"address": "Y", "metadata": {"address": ""}})", "Y", ""},  // an address already there stays
      {R"({"address": "Y", "metadata": null})", "Y", "Y"},
      {R"({"metadata": {"address": "X"}})", "X", "X"},
  };
  for (const auto& c : cases) {
    FixedIdl f = _fix_idl_dict(c.in);
    EXPECT_EQ(f.program_id, c.id) << c.in;
    EXPECT_FALSE(f.idl.contains("address")) << c.in;
    EXPECT_EQ(f.idl["metadata"]["address"], c.meta_address) << c.in;
  }
  // An empty address counts as absent, so all four inputs below must end in this same message.
  const std::string missing = "Program ID missing in IDL (metadata.address or address).";
  for (const char* in : {R"({})", R"({"address": ""})", R"({"metadata": {"address": ""}, "address": ""})",
                         R"({"metadata": {}})"})
    EXPECT_EQ(fail_text(in), missing) << in;
  // Two separate failures: the first text does not parse, while the second is valid JSON whose
  // root is an array.
  EXPECT_NE(fail_text("{not json").find("Invalid IDL JSON"), std::string::npos);
  EXPECT_NE(fail_text("[1, 2]").find("JSON object"), std::string::npos);
}

// Top-level name and version win over those in metadata. A missing version becomes "0.1.0", but a
// missing name is not invented; a null name in the table means the member must be absent.
TEST(FixIdl, NameAndVersion) {
  struct Case { const char* in; const char* name; const char* version; } cases[] = {
      {R"({"address": "A"})", nullptr, "0.1.0"},
      {R"({"address": "A", "metadata": {"name": "velk", "version": "2.0.0"}})", "velk", "2.0.0"},
      {R"({"address": "A", "name": "top", "version": "1.0.0", "metadata": {"name": "m", "version": "2.0.0"}})", "top",
       "1.0.0"},
      {R"({"address": "A", "metadata": {"name": "m"}})", "m", "0.1.0"},
  };
  for (const auto& c : cases) {
    FixedIdl f = _fix_idl_dict(c.in);
    EXPECT_EQ(f.idl["version"], c.version) << c.in;
    if (c.name) EXPECT_EQ(f.idl["name"], c.name) << c.in;
    else EXPECT_FALSE(f.idl.contains("name")) << c.in;
  }
}

TEST(FixIdl, InstructionsAccountsAndTypes) {
  // The input packs many cases into one document: a nameless instruction account, an instruction
  // without accounts, program accounts with an inline type, a listed type or none, and a types
  // list with a duplicate, an empty name and an entry without a type.
  const char* in = R"({
    "address": "A",
    "metadata": {"name": "p", "version": "0.1.0", "spec": "0.1.0"},
    "instructions": [
      {"name": "go", "discriminator": [1,2,3,4,5,6,7,8], "docs": ["d"],
       "accounts": [{"name": "w", "writable": true, "signer": true}, {"writable": true}, {"name": "k", "isMut": false, "writable": true}],
       "args": [{"name": "pubkey", "type": "pubkey"}, {"name": "v", "type": {"vec": "pubkey"}}]},
      {"name": "bare", "args": []}
    ],
    "accounts": [
      {"name": "Own", "discriminator": [9], "type": {"kind": "struct", "fields": [{"name": "x", "type": "u8"}]}},
      {"name": "FromTypes", "discriminator": [1]},
      {"name": "Nothing"}
    ],
    "events": [{"name": "E", "discriminator": [3]}],
    "types": [
      {"name": "FromTypes", "type": {"kind": "struct", "fields": [{"name": "old", "type": "u8"}]}},
      {"name": "Own", "type": {"kind": "struct", "fields": [{"name": "ignored", "type": "u8"}]}},
      {"name": "FromTypes", "type": {"kind": "struct", "fields": [{"name": "pubkey", "type": "pubkey"}]}},
      {"name": "", "type": {"kind": "struct", "fields": []}},
      {"name": "NoType"}
    ],
    "errors": [{"code": 6000, "name": "Bad", "msg": "bad"}]
  })";
  FixedIdl f = _fix_idl_dict(in);
  const ojson& d = f.idl;
  EXPECT_FALSE(d.contains("events"));
  EXPECT_FALSE(d.contains("address"));
  EXPECT_EQ(d["errors"], J(R"([{"code": 6000, "name": "Bad", "msg": "bad"}])"));
  // The address is appended after the existing metadata members, and unrelated ones such as spec
  // survive.
  EXPECT_EQ(d["metadata"].dump(), J(R"({"name": "p", "version": "0.1.0", "spec": "0.1.0", "address": "A"})").dump());

  const ojson& go = d["instructions"][0];
  EXPECT_FALSE(go.contains("discriminator"));
  EXPECT_EQ(go["docs"], J(R"(["d"])"));
  EXPECT_EQ(go["accounts"].dump(), J(R"([{"name": "w", "isMut": true, "isSigner": true},
                                         {"name": "k", "isMut": false, "isSigner": false}])").dump());
  // Argument names are string values too, so "pubkey" becomes "publicKey" there.
  EXPECT_EQ(go["args"], J(R"([{"name": "publicKey", "type": "publicKey"}, {"name": "v", "type": {"vec": "publicKey"}}])"));
  // The instruction had no accounts member, so an empty array is written for it.
  EXPECT_EQ(d["instructions"][1]["accounts"], ojson::array());

  // "Own" keeps its inline type although the types list has another with field "ignored".
  // "FromTypes" is listed twice and the later entry wins, so field "old" is absent. "Nothing"
  // matches no entry and gets an empty struct.
  EXPECT_EQ(d["accounts"].dump(), J(R"([
      {"name": "Own", "type": {"kind": "struct", "fields": [{"name": "x", "type": "u8"}]}},
      {"name": "FromTypes", "type": {"kind": "struct", "fields": [{"name": "publicKey", "type": "publicKey"}]}},
      {"name": "Nothing", "type": {"kind": "struct", "fields": []}}])").dump());
  // The types list itself passes through apart from the renaming.
  EXPECT_EQ(d["types"].size(), 5u);
}

// Missing, null and empty input all give an empty array, so code reading the result can iterate
// over it without a check.
TEST(FixIdl, AccountsMemberIsAlwaysWritten) {
  for (const char* in : {R"({"address": "A"})", R"({"address": "A", "accounts": null})", R"({"address": "A", "accounts": []})"}) {
    FixedIdl f = _fix_idl_dict(in);
    EXPECT_EQ(f.idl["accounts"], ojson::array()) << in;
  }
}

TEST(FixIdl, EarlierLayoutPassesThrough) {
  const char* in = R"({
    "version": "0.1.0", "name": "old",
    "instructions": [{"name": "claimReward",
      "accounts": [{"name": "miner", "isMut": true, "isSigner": true, "docs": ["x"]}, {"name": "state", "isMut": true, "isSigner": false}],
      "args": [{"name": "nonce", "type": "u64"}, {"name": "who", "type": "publicKey"}]}],
    "accounts": [{"name": "State", "docs": ["s"], "type": {"kind": "struct", "fields": [{"name": "k", "type": "publicKey"}]}}],
    "metadata": {"address": "Old111"}
  })";
  FixedIdl f = _fix_idl_dict(in);
  EXPECT_EQ(f.program_id, "Old111");
  // The expected document is the input minus two docs members, one on an instruction account and
  // one on a program account. Everything else, including member order, must come back unchanged.
  ojson want = J(in);
  want["instructions"][0]["accounts"][0].erase("docs");
  want["accounts"][0].erase("docs");
  EXPECT_EQ(f.idl.dump(), want.dump());
}

TEST(LoadProgram, ShippedDescriptionHoldsTheProgramInterface) {
  LoadedProgram lp = load_program(shipped_idl(), nullptr);
  EXPECT_EQ(lp.program_id.to_base58(), "VeLKMinerProgram111111111111111111111111111");
  EXPECT_EQ(lp.program->program_id(), lp.program_id);
  const ojson& idl = lp.program->idl();
  EXPECT_EQ(idl["metadata"]["address"], lp.program_id.to_base58());

  // The lists are compared in order because Solana instructions receive their accounts by position
  // and Anchor encodes arguments in sequence. Swapping two entries in the description would break
  // calls even with the same set of names.
  struct Ix { const char* name; std::vector<std::string> accounts; std::vector<std::string> args; } want[] = {
      {"register_user", {"miner_data", "state", "user", "system_program"}, {}},
      {"claim_reward",
       {"miner", "state", "miner_token", "distributor_token", "distributor_authority", "miner_data", "referrer_token",
        "token_program", "system_program"},
       {"nonce", "digest"}},
      {"set_referrer", {"miner_data", "miner", "system_program"}, {"referrer"}},
  };
  for (const auto& w : want) {
    const ojson* found = nullptr;
    for (const auto& ix : idl["instructions"])
      if (ix["name"] == w.name) found = &ix;
    // The assertion ends the test here when the instruction is absent; the lines below dereference
    // the pointer.
    ASSERT_TRUE(found) << w.name;
    std::vector<std::string> accs, args;
    for (const auto& a : (*found)["accounts"]) accs.push_back(a["name"]);
    for (const auto& a : (*found)["args"]) args.push_back(a["name"]);
    EXPECT_EQ(accs, w.accounts) << w.name;
    EXPECT_EQ(args, w.args) << w.name;
  }
  std::vector<std::string> type_names;
  for (const auto& a : idl["accounts"]) type_names.push_back(a["name"]);
  EXPECT_EQ(type_names, (std::vector<std::string>{"MinerData", "State"}));

  // Looking up an absent code in this map yields an empty string, so a missing error fails its
  // comparison without throwing. Below, rfind with position 0 is a prefix test.
  std::map<int, std::string> errors;
  for (const auto& e : idl["errors"]) errors[e["code"].get<int>()] = e["name"].get<std::string>() + ": " + e["msg"].get<std::string>();
  EXPECT_EQ(errors[6000], "InvalidDigest: Invalid digest");
  EXPECT_EQ(errors[6001].rfind("InvalidDifficulty", 0), 0u);
  EXPECT_EQ(errors[6004].rfind("ReferrerAlreadySet", 0), 0u);
}

// Both clients are alive when their pointers are compared, so a reused address cannot hide or fake
// a shared instance.
TEST(LoadProgram, EveryLoadBuildsANewClient) {
  LoadedProgram a = load_program(shipped_idl(), nullptr);
  LoadedProgram b = load_program(shipped_idl(), nullptr);
  EXPECT_NE(a.program.get(), b.program.get());
  EXPECT_EQ(a.program_id, b.program_id);
}

TEST(LoadProgram, FailuresCarryTheirReason) {
  auto dir = std::filesystem::path(VELK_BINARY_DIR) / "test_idl_tmp";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of its statement, so the text is on disk before
  // load_program opens the file. An existing file from an earlier run is overwritten.
  auto write = [&](const char* name, const std::string& text) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  };
  // Passes only when an Error is thrown whose message contains part; a normal return reaches
  // ADD_FAILURE. id_out lets a caller look at the id after the throw.
  auto fails_with = [](const std::filesystem::path& p, const std::string& part, Pubkey* id_out = nullptr) {
    try {
      load_program(p, nullptr, id_out);
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
      return;
    }
    ADD_FAILURE() << "no failure for " << p;
  };
  fails_with(dir / "absent.json", "absent.json");
  fails_with(write("bad.json", "{"), "Invalid IDL JSON");
  fails_with(write("noid.json", R"({"instructions": []})"), "Program ID missing in IDL (metadata.address or address).");
  fails_with(write("badid.json", R"({"address": "not-base58!"})"), "Invalid program ID");
  // "2g" is valid base58 but decodes to the single byte 58 + 39 = 97, so it passes the character
  // check and fails on length.
  fails_with(write("short.json", R"({"address": "2g"})"), "expected 32 bytes");
  // The id is known before the client rejects the description.
  Pubkey id;
  // The argument refers to a defined type that the document does not list, so parsing and the id
  // succeed and the failure comes later.
  fails_with(write("badtype.json", R"({"address": "VeLKMinerProgram111111111111111111111111111",
      "instructions": [{"name": "x", "accounts": [], "args": [{"name": "a", "type": {"defined": "Missing"}}]}]})"),
             "unknown type", &id);
  EXPECT_EQ(id.to_base58(), "VeLKMinerProgram111111111111111111111111111");
}

TEST(ProgramAddresses, DerivedFromTheirSeeds) {
  Pubkey program = Pubkey::from_base58("VeLKMinerProgram111111111111111111111111111");
  Pubkey wallet = Pubkey::from_base58("3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG");
  EXPECT_EQ(get_state_pda(program), find_program_address({as_bytes("state")}, program).first);
  EXPECT_EQ(get_distributor_pda(program), find_program_address({as_bytes("distributor")}, program).first);
  // The wallet bytes are a second seed, which gives each wallet its own address under the program,
  // while the two addresses above depend on the program alone.
  EXPECT_EQ(get_miner_data_pda(program, wallet),
            find_program_address({as_bytes("miner_data"), wallet.view()}, program).first);
  EXPECT_NE(get_state_pda(program), get_distributor_pda(program));
  // A program address must lie off the ed25519 curve, so that no private key can correspond to it.
  EXPECT_FALSE(is_on_curve(get_state_pda(program).view()));
}
