// SOL and VELK transfers from the connected wallet.
#include "ops_fixture.h"

#include "core/flows/transfers.h"

namespace velk::testing {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Transfers : public OpsTest {};

TEST_F(Transfers, SolTransferMovesLamportsAndRefreshesTheBalanceLine) {
  const Keypair sender = funded_wallet(2'000'000'000);
  // Minting 0 still creates the account, so the balance refresh after the transfer has none to
  // create and the lamport sums below stay exact.
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 0});  // its VELK account, paid by the faucet
  const Pubkey recipient = Keypair::generate().pubkey();
  connect_directly(sender);
  // Fee settings are for claims and the lock, never for transfers.
  state_->user_cu_limit = 300000;
  state_->user_cu_price_micro = 5000;

  run(_send_sol(env(), recipient.to_base58(), 500'000'000));
  // The signature is known only from the reported line, so the text after this prefix is what
  // later lines look up.
  const std::string sig = signature_after("✅ SOL transfer submitted: ");
  ASSERT_FALSE(sig.empty()) << reporter_->dump();
  EXPECT_EQ(reporter_->level_of("🟢 SOL transfer confirmed: " + sig), "INFO") << reporter_->dump();
  EXPECT_EQ(lamports(recipient), 500'000'000u);
  EXPECT_EQ(lamports(sender.pubkey()), 2'000'000'000u - 500'000'000u - 5000u);
  // 2 - 0.5 - 0.000005 SOL: the line is refreshed after confirmation and already includes the fee.
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance), "SOL: 1.499995 | VELK: 0.000000");
  EXPECT_EQ(static_cast<int>(reporter_->reports_of<TransferEnd>().size()), 1);

  const auto ixs = recorded(sig);
  // Exactly one instruction: had the compute settings above been applied, compute budget
  // instructions would stand beside the transfer.
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0].program, std::string(SYSTEM_PROGRAM_ADDRESS));
  // The system program's transfer: instruction number 2 as four little-endian bytes, followed by
  // the lamports as eight.
  Bytes data{2, 0, 0, 0};
  const Bytes amount = u64_le(500'000'000);
  data.insert(data.end(), amount.begin(), amount.end());
  EXPECT_EQ(ixs[0].data, data);
  EXPECT_EQ(ixs[0].accounts, (std::vector<std::string>{sender.pubkey().to_base58(), recipient.to_base58()}));
}

TEST_F(Transfers, VelkToAWalletWithoutTokenAccountCreatesItFirstPaidByTheSender) {
  const Keypair sender = funded_wallet(2'000'000'000);
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 5'000'000});
  const Pubkey recipient = Keypair::generate().pubkey();
  connect_directly(sender);
  const Pubkey source = get_associated_token_address(sender.pubkey(), mint());
  const Pubkey destination = get_associated_token_address(recipient, mint());
  // -1 is how token_amount shows a missing account, as distinct from an existing one that holds 0.
  ASSERT_EQ(token_amount(destination), -1);
  const std::uint64_t before = lamports(sender.pubkey());

  // The amount is parsed from text, since 1.005 has no exact double; six decimals make it
  // 1'005'000 units.
  run(_send_velk(env(), recipient.to_base58(), parse_amount("1.005", 6)));
  EXPECT_TRUE(reporter_->has("🔧 ATA created: " + destination.to_base58())) << reporter_->dump();
  const std::string sig = signature_after("✅ VELK transfer submitted: ");
  ASSERT_FALSE(sig.empty()) << reporter_->dump();
  EXPECT_TRUE(reporter_->has("🟢 VELK transfer confirmed: " + sig));
  EXPECT_EQ(token_amount(destination), 1'005'000);
  EXPECT_EQ(token_amount(source), 5'000'000 - 1'005'000);
  // Two fees and the new account's rent, all the sender's.
  EXPECT_GT(before - lamports(sender.pubkey()), 1'000'000u);
  // The SOL part of the line depends on the rent, so the comparison starts at the word VELK.
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance).substr(reporter_->last_label(UiLabel::Balance).find("VELK")),
            "VELK: 3.995000");

  const auto ixs = recorded(sig);
  // The account was created in a transaction of its own, so the one recorded under this signature
  // holds just the transfer.
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0].program, std::string(TOKEN_PROGRAM_ADDRESS));
  // TransferChecked is number 12, then the amount in eight bytes and the mint's decimals in one.
  // The program compares that last byte with the mint.
  Bytes data{12};
  const Bytes amount = u64_le(1'005'000);
  data.insert(data.end(), amount.begin(), amount.end());
  data.push_back(6);
  EXPECT_EQ(ixs[0].data, data);
  // The token program reads these by position: source, mint, destination, owner.
  EXPECT_EQ(ixs[0].accounts, (std::vector<std::string>{source.to_base58(), mint().to_base58(),
                                                       destination.to_base58(), sender.pubkey().to_base58()}));

  // The account now exists: nothing is created the second time.
  reporter_->clear();
  // The log was cleared first, because the line from the first send would otherwise still be found
  // below.
  run(_send_velk(env(), recipient.to_base58(), 995'000));
  EXPECT_FALSE(reporter_->has("ATA created")) << reporter_->dump();
  // 1'005'000 from the first send and 995'000 from this one.
  EXPECT_EQ(token_amount(destination), 2'000'000);
}

TEST_F(Transfers, RefusedBeforeAnythingIsMade) {
  const Keypair sender = funded_wallet(2'000'000'000);
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 1'000'000});
  const Keypair other = funded_wallet(100'000'000);
  // The owner's address and its token account look alike as text; the mint call returns the
  // second, the one a user might paste by mistake.
  const Pubkey others_account =
      Pubkey::from_base58(cluster_->call("velkTest_mintTo", {other.pubkey().to_base58(), 1}).get<std::string>());
  connect_directly(sender);
  const std::uint64_t before = lamports(sender.pubkey());

  // A pasted token-account address: the tokens would be lost.
  cluster_->reset_stats();
  run(_send_velk(env(), others_account.to_base58(), 1));
  EXPECT_EQ(reporter_->level_of("❌ VELK transfer failed: Recipient " + others_account.to_base58() +
                                " is a token account, not a wallet address"),
            "ERROR")
      << reporter_->dump();
  EXPECT_EQ(sends(), 0);
  // A token account could itself be taken as an owner and get an associated account. That address
  // must still be empty.
  EXPECT_EQ(token_amount(get_associated_token_address(others_account, mint())), -1);

  // More than the wallet holds: no account made for the recipient.
  const Pubkey fresh = Keypair::generate().pubkey();
  // The wallet has 1'000'000 units. The balance has to be checked before the recipient's account
  // is made, or the sender would pay rent for a transfer that cannot happen.
  run(_send_velk(env(), fresh.to_base58(), 2'000'000));
  EXPECT_EQ(reporter_->level_of("❌ VELK transfer failed: Insufficient VELK balance (1.000000 < 2.000000)"), "ERROR")
      << reporter_->dump();
  EXPECT_EQ(sends(), 0);
  EXPECT_EQ(token_amount(get_associated_token_address(fresh, mint())), -1);
  // Not one lamport is gone after both refusals, so neither a fee nor rent was paid.
  EXPECT_EQ(lamports(sender.pubkey()), before);

  // Not valid addresses fail in the task, for either asset.
  run(_send_sol(env(), "not-an-address", 1));
  // These four characters are the ones base58 leaves out, so decoding fails on the text itself.
  run(_send_velk(env(), "0OIl", 1));
  EXPECT_EQ(reporter_->level_of("❌ SOL transfer failed: "), "ERROR");
  // The three are the token account, the amount above the balance and the bad address.
  EXPECT_EQ(reporter_->count("❌ VELK transfer failed: "), 3) << reporter_->dump();
  EXPECT_EQ(sends(), 0);
  // Four sends, four end reports: a refused transfer must still announce its end.
  EXPECT_EQ(static_cast<int>(reporter_->reports_of<TransferEnd>().size()), 4);
}

TEST_F(Transfers, InsufficientVelkWithoutAnyTokenAccountCountsAsZero) {
  const Keypair sender = funded_wallet(2'000'000'000);
  connect_directly(sender);
  // No VELK was minted to this wallet, so its token account does not exist. The smallest amount,
  // one unit, is already more than the zero that this counts as.
  run(_send_velk(env(), Keypair::generate().pubkey().to_base58(), 1));
  EXPECT_TRUE(reporter_->has("❌ VELK transfer failed: Insufficient VELK balance (0.000000 < 0.000001)"))
      << reporter_->dump();
}

TEST_F(Transfers, SendingToTheOwnAddressIsNotRefused) {
  const Keypair sender = funded_wallet(2'000'000'000);
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 3'000'000});
  connect_directly(sender);
  run(_send_sol(env(), sender.pubkey().to_base58(), 100'000'000));
  ASSERT_TRUE(reporter_->has("🟢 SOL transfer confirmed: ")) << reporter_->dump();
  run(_send_velk(env(), sender.pubkey().to_base58(), 1'000'000));
  ASSERT_TRUE(reporter_->has("🟢 VELK transfer confirmed: ")) << reporter_->dump();
  // Source and destination are the same account, so the balance has to come out unchanged.
  EXPECT_EQ(token_amount(get_associated_token_address(sender.pubkey(), mint())), 3'000'000);
  // The amounts return to the wallet and its token account already exists, so two fees are the
  // whole cost.
  EXPECT_EQ(lamports(sender.pubkey()), 2'000'000'000u - 2 * 5000u);
}

TEST_F(Transfers, AnUnconfirmedTransferIsOnlyReported) {
  const Keypair sender = funded_wallet(2'000'000'000);
  const Pubkey recipient = Keypair::generate().pubkey();
  connect_directly(sender);
  // Has to come before the send; it shortens the confirmation wait, which here runs without a
  // result.
  quick_confirm();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  run(_send_sol(env(), recipient.to_base58(), 1'000'000));
  // Submission is reported as soon as the node takes the transaction, before anything is known
  // about landing.
  EXPECT_TRUE(reporter_->has("✅ SOL transfer submitted: ")) << reporter_->dump();
  EXPECT_EQ(reporter_->level_of("⚠️ SOL transfer may not have confirmed in time"), "ERROR") << reporter_->dump();
  EXPECT_FALSE(reporter_->has("🟢"));
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance), "");  // no refresh
  EXPECT_EQ(lamports(recipient), 0u);
  // The end is reported even though the outcome is unknown.
  EXPECT_EQ(static_cast<int>(reporter_->reports_of<TransferEnd>().size()), 1);
}

TEST_F(Transfers, WithoutAConnectionTheTaskFails) {
  // The address is valid and no wallet was connected, so the missing connection is the only cause
  // of failure.
  run(_send_sol(env(), Keypair::generate().pubkey().to_base58(), 1));
  EXPECT_TRUE(reporter_->has("❌ SOL transfer failed: Wallet not connected")) << reporter_->dump();
  EXPECT_EQ(static_cast<int>(reporter_->reports_of<TransferEnd>().size()), 1);
}

}  // namespace
}  // namespace velk::testing
