// Where the counts' filters look in a MinerData account, from the layout,
// and the listing of keys that a source without node filters falls back to.
#include "core/flows/counts_query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/anchor/idl.h"
#include "core/async/awaitable.h"
#include "core/worker/worker_loop.h"

using namespace velk;

namespace {

// Reads from the source tree through VELK_SOURCE_DIR, so the working directory does not matter. If
// the file cannot be opened the text is empty, and the JSON parse in with_miner_fields then
// throws.
std::string shipped_idl_text() {
  std::ifstream in(std::filesystem::path(VELK_SOURCE_DIR) / "resources/idl/velk.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shipped description with MinerData's fields replaced.
std::shared_ptr<AnchorProgram> with_miner_fields(const ojson& fields) {
  // Only MinerData's field list is swapped; the other parts stay as shipped. The result goes
  // through _fix_idl_dict, which supplies both the description and the program id that
  // AnchorProgram is built from.
  ojson idl = ojson::parse(shipped_idl_text());
  for (auto& t : idl["types"])
    if (t["name"] == "MinerData") t["type"]["fields"] = fields;
  const FixedIdl fixed = _fix_idl_dict(idl.dump());
  return std::make_shared<AnchorProgram>(fixed.idl, Pubkey::from_base58(fixed.program_id));
}

// The type is either a plain name such as "u64" or a nested record such as {"option": "pubkey"},
// so it is taken as JSON.
ojson field(const char* name, ojson type) { return {{"name", name}, {"type", std::move(type)}}; }

// An account source held in memory. Its listing can match a single prefix at a single offset, so
// any further condition, such as the referrer or the size, has to be applied by the code under
// test.
class MemorySource final : public AccountSource {
 public:
  // The test edits this map directly, but only between listings: it waits for each submitted task
  // with get() before the next change.
  std::map<Pubkey, Bytes> accounts;
  int listings = 0;
  boost::asio::awaitable<std::optional<Bytes>> account_data(Pubkey) override { co_return std::nullopt; }
  boost::asio::awaitable<std::vector<KeyedAccountData>> program_accounts(Pubkey, std::size_t offset,
                                                                        Bytes prefix) override {
    ++listings;
    std::vector<KeyedAccountData> out;
    // The length is tested before the bytes are compared, so an account too short to hold the
    // prefix is left out and never read past its end.
    for (const auto& [k, d] : accounts)
      if (d.size() >= offset + prefix.size() && std::equal(prefix.begin(), prefix.end(), d.begin() + offset))
        out.push_back({k, d});
    co_return out;
  }
};

Pubkey key(std::uint8_t fill) {
  Pubkey k;
  k.bytes.fill(fill);
  return k;
}

}  // namespace

TEST(ReferrerLayout, FollowsTheFieldsBeforeTheReferrer) {
  // Offsets count from the start of the account data, including the 8-byte discriminator. In the
  // shipped layout the referrer is at 8 + 32 = 40 and the size is 40 + 32 + 8 + 1 = 81. A field of
  // variable length before the referrer leaves no fixed offset; one after it only leaves the size
  // unset.
  struct Case {
    const char* name;
    ojson fields;
    std::optional<std::size_t> offset;
    bool option;
    std::optional<std::size_t> size;
  };
  const ojson key_t = "pubkey";
  const std::vector<Case> cases = {
      {"shipped: miner, referrer, claims, bump",
       {field("miner", key_t), field("referrer", key_t), field("claims", "u64"), field("bump", "u8")}, 40, false, 81},
      {"referrer as an option", {field("miner", key_t), field("referrer", {{"option", key_t}}), field("bump", "u8")},
       40, true, std::nullopt},
      {"fixed array and u128 first",
       {field("seed", {{"array", {"u8", 5}}}), field("big", "u128"), field("referrer", key_t)}, 8 + 5 + 16, false,
       8 + 5 + 16 + 32},
      {"a string after it: offset fixed, size not", {field("referrer", key_t), field("name", "string")}, 8, false,
       std::nullopt},
      {"a string before it", {field("name", "string"), field("referrer", key_t)}, std::nullopt, false, std::nullopt},
      {"a vec before it", {field("list", {{"vec", "u8"}}), field("referrer", key_t)}, std::nullopt, false, std::nullopt},
      {"no referrer", {field("miner", key_t)}, std::nullopt, false, std::nullopt},
      {"referrer not a key", {field("referrer", "u64")}, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto layout = referrer_layout(*with_miner_fields(c.fields));
    // An unset offset in a row means no layout at all is expected, so that row's other columns are
    // not compared. The ASSERT guards the dereference of c.offset below.
    ASSERT_EQ(layout.has_value(), c.offset.has_value()) << c.name;
    if (!layout) continue;
    EXPECT_EQ(layout->offset, *c.offset) << c.name;
    EXPECT_EQ(layout->option, c.option) << c.name;
    EXPECT_EQ(layout->size, c.size) << c.name;
  }
}

TEST(ReferrerLayout, FiltersNameTheTypeAndTheReferrer) {
  const Pubkey me = key(7);
  const Discriminator d = account_discriminator("MinerData");
  // The first filter matches the account type by its discriminator at offset 0, the second the
  // wallet's key at the layout's offset.
  auto filters = referral_filters(ReferrerLayout{40, false, 81}, me);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].offset, 0u);
  EXPECT_EQ(filters[0].bytes, Bytes(d.begin(), d.end()));
  EXPECT_EQ(filters[1].offset, 40u);
  EXPECT_EQ(filters[1].bytes, Bytes(me.bytes.begin(), me.bytes.end()));
  // An option holds the tag byte 1 before the key.
  filters = referral_filters(ReferrerLayout{40, true, std::nullopt}, me);
  // One tag byte and the 32 bytes of the key. The offset is that of the tag, so an option that is
  // not set cannot match.
  ASSERT_EQ(filters[1].bytes.size(), 33u);
  EXPECT_EQ(filters[1].bytes[0], 1);
}

TEST(CountsListing, ASourceWithoutNodeFiltersMatchesTheRestItself) {
  WorkerLoop loop;
  auto src = std::make_shared<MemorySource>();
  const ojson key_t = "pubkey";
  auto program = with_miner_fields(
      {field("miner", key_t), field("referrer", key_t), field("claims", "u64"), field("bump", "u8")});
  // Rebuilt from the same description with the source attached, since with_miner_fields makes a
  // program without one.
  program = std::make_shared<AnchorProgram>(program->idl(), program->program_id(), src);
  const Pubkey me = key(7);
  // Captures program by reference, so it encodes with the rebuilt one. Each account comes out at
  // the layout's 81 bytes.
  auto miner = [&](std::uint8_t who, const Pubkey& ref) {
    return program->encode_account(
        "MinerData", {{"miner", key(who).to_base58()}, {"referrer", ref.to_base58()}, {"claims", 1}, {"bump", 1}});
  };
  src->accounts[key(11)] = miner(11, me);
  src->accounts[key(12)] = miner(12, me);
  src->accounts[key(13)] = miner(13, key(0));
  src->accounts[key(14)] = miner(14, key(9));
  Bytes longer = miner(15, me);
  longer.push_back(0);
  src->accounts[key(15)] = longer;  // names me, but is not the layout's size
  // Has the right size but no MinerData discriminator, so a check of the size alone would wrongly
  // count it.
  Bytes other(81, 0);
  src->accounts[key(16)] = other;  // not a MinerData

  const MinerListing all = loop.submit(list_miners(program)).get(std::chrono::seconds(10));
  // Keys 11 to 15 are MinerData. The 82-byte account is counted too, and is what makes
  // all_layout_size false.
  EXPECT_EQ(all.count, 5u);
  EXPECT_FALSE(all.all_layout_size);
  // The last argument says whether the size must match the layout: without it 11, 12 and 15 name
  // the wallet, with it the longer 15 drops out.
  EXPECT_EQ(loop.submit(list_referrals(program, me, false)).get(std::chrono::seconds(10)), 3u);
  EXPECT_EQ(loop.submit(list_referrals(program, me, true)).get(std::chrono::seconds(10)), 2u);
  // With the longer account gone, the four that remain all have the layout's size.
  src->accounts.erase(key(15));
  EXPECT_TRUE(loop.submit(list_miners(program)).get(std::chrono::seconds(10)).all_layout_size);
  EXPECT_EQ(loop.submit(list_referrals(program, key(9), true)).get(std::chrono::seconds(10)), 1u);
}
