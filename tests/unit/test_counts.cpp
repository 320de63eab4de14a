/*
 * Checks the line that shows the miner and referral counts, the counting of accounts that name a
 * wallet as referrer, and the counts remembered in AppState. An unset count means unknown and is
 * shown as "?", while 0 is a known count. The AppState tests make several calls on one state, so
 * each expectation depends on the calls before it and their order matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/flows/app_state.h"
#include "core/flows/counts.h"
#include "core/solana/keypair.h"

using namespace velk;

namespace {

Pubkey key(std::uint8_t fill) {
  Pubkey k;
  k.bytes.fill(fill);
  return k;
}

// Builds a decoded account under a random address. A discarded JSON value means "leave the field
// out", which is a different case from a referrer that is present but null.
DecodedAccount miner_with(ojson referrer) {
  DecodedAccount a;
  a.pubkey = Keypair::generate().pubkey();
  a.account = ojson::object();
  if (!referrer.is_discarded()) a.account["referrer"] = std::move(referrer);
  return a;
}

}  // namespace

TEST(CountsLine, ShowsNumbersOrQuestionMarks) {
  EXPECT_EQ(miners_line(3, 2), "Miners (registered): 3 | Your referrals: 2");
  EXPECT_EQ(miners_line(std::nullopt, 0), "Miners (registered): ? | Your referrals: 0");
  // The largest 64-bit value must print in full, without passing through a signed or floating
  // type.
  EXPECT_EQ(miners_line(18446744073709551615ull, std::nullopt),
            "Miners (registered): 18446744073709551615 | Your referrals: ?");
  EXPECT_EQ(std::string(MINERS_LINE_UNKNOWN), "Miners (registered): - | Your referrals: -");
}

TEST(CountsReferrals, CountsOnlyAccountsNamingTheWallet) {
  const Pubkey me = key(7);
  const Pubkey other = key(9);
  std::vector<DecodedAccount> accounts;
  accounts.push_back(miner_with(me.to_base58()));                          // counts
  accounts.push_back(miner_with(ojson{{"some", me.to_base58()}}));         // counts (option record)
  accounts.push_back(miner_with(std::string(ZERO_PUBKEY_STR)));            // none
  accounts.push_back(miner_with(nullptr));                                 // empty option
  accounts.push_back(miner_with(ojson{{"some", std::string(ZERO_PUBKEY_STR)}}));
  accounts.push_back(miner_with(other.to_base58()));                       // someone else's
  accounts.push_back(miner_with(ojson::array({1, 2, 3})));                 // no address: skipped
  accounts.push_back(miner_with(ojson(ojson::value_t::discarded)));        // no referrer field
  // The third accepted form is the key as an array of its 32 byte values. The array of three
  // numbers above is passed over without an error.
  ojson bytes = ojson::array();
  for (auto b : me.bytes) bytes.push_back(b);
  accounts.push_back(miner_with(bytes));                                   // counts (32 bytes)
  EXPECT_EQ(count_referrals(accounts, me), 3u);
  EXPECT_EQ(count_referrals(accounts, other), 1u);
  // With no wallet given nothing counts, not even the accounts whose referrer is empty.
  EXPECT_EQ(count_referrals(accounts, std::nullopt), 0u);
  EXPECT_EQ(count_referrals({}, me), 0u);
}

// The counts as the window shows them.
std::string line(const CountsReport& r) { return miners_line(r.miners, r.referrals); }

TEST(CountsStore, KeepsTheOtherCountAndFollowsTheWallet) {
  AppState s;
  const Pubkey a = key(1), b = key(2);
  EXPECT_EQ(line(store_counts(s, a, 5, 2)), "Miners (registered): 5 | Your referrals: 2");
  // A count given alone leaves the other.
  EXPECT_EQ(line(store_counts(s, a, std::nullopt, 3)), "Miners (registered): 5 | Your referrals: 3");
  EXPECT_EQ(line(store_counts(s, a, 6, std::nullopt)), "Miners (registered): 6 | Your referrals: 3");
  auto known = known_counts(s, a);
  EXPECT_EQ(known.miners, 6u);
  EXPECT_EQ(known.referrals, 3u);

  // Another wallet: the miners are everyone's, the referrals were a's.
  known = known_counts(s, b);
  EXPECT_EQ(known.miners, 6u);
  EXPECT_EQ(known.referrals, std::nullopt);
  // ...and stay cleared for a (they were cleared, not hidden).
  EXPECT_EQ(known_counts(s, a).referrals, std::nullopt);
  // Storing two unset counts changes nothing and returns what is still known: 6 miners, and no
  // referrals since the wallet changed.
  EXPECT_EQ(line(store_counts(s, a, std::nullopt, std::nullopt)), "Miners (registered): 6 | Your referrals: ?");
}

TEST(CountsStore, KnownCountsShownForAnotherWalletAreNotItsReferrals) {
  AppState s;
  const Pubkey a = key(1), b = key(2);
  // Leaves the state holding a's counts, the starting point for the change of wallet below.
  store_counts(s, a, 4, 2);
  // The start procedure read a's counts, then shows them while b is connected.
  EXPECT_EQ(line(render_known_counts(s, b, 4, 2)), "Miners (registered): 4 | Your referrals: 0");
  // The 2 passed in belonged to a, so b is recorded with a known 0, not with an unknown count.
  EXPECT_EQ(known_counts(s, b).referrals, 0u);
  // For the same wallet the counts are shown as given.
  EXPECT_EQ(line(render_known_counts(s, b, 4, 0)), "Miners (registered): 4 | Your referrals: 0");
  // By now the state belongs to b, so a referral count given for b is shown unchanged.
  store_counts(s, b, 4, 1);
  EXPECT_EQ(line(render_known_counts(s, b, 4, 1)), "Miners (registered): 4 | Your referrals: 1");
}

TEST(CountsLine, SaysWhenAnOlderMinersCountWasTaken) {
  // The age is shown in whole minutes, rounded down: 181 s / 60 gives 3, and 59 s is still "under
  // 1 min". An unset age adds no note, unlike an age of 0, and an unknown miner count drops the
  // note even when an age is given.
  struct Case {
    std::optional<std::chrono::seconds> age;
    std::optional<std::uint64_t> miners;
    const char* line;
  };
  using std::chrono::seconds;
  const std::vector<Case> cases = {
      {std::nullopt, 120, "Miners (registered): 120 | Your referrals: 4"},
      {seconds(0), 120, "Miners (registered): 120 (counted under 1 min ago) | Your referrals: 4"},
      {seconds(59), 120, "Miners (registered): 120 (counted under 1 min ago) | Your referrals: 4"},
      {seconds(60), 120, "Miners (registered): 120 (counted 1 min ago) | Your referrals: 4"},
      {seconds(181), 120, "Miners (registered): 120 (counted 3 min ago) | Your referrals: 4"},
      {seconds(181), std::nullopt, "Miners (registered): ? | Your referrals: 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(miners_line(CountsReport{c.miners, 4, c.age}), c.line);
}
