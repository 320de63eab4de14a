// The review of a send against what the cluster then charges for it.
#include "ops_fixture.h"

#include "core/flows/transfer_review.h"
#include "core/flows/transfers.h"

namespace velk::testing {
namespace {

class TransferReviewTest : public OpsTest {
 protected:
  // Reads the fee from the cluster's record of the transaction, so the review is compared with a
  // figure it did not compute. An unknown signature makes at() throw and fails the test.
  std::uint64_t charged_fee(const std::string& signature) {
    // Without a supported version in the request, a node answers a versioned transaction with an
    // error.
    const auto tx = cluster_->call("getTransaction", {signature, {{"commitment", "confirmed"},
                                                                  {"maxSupportedTransactionVersion", 0}}});
    return tx.at("meta").at("fee").get<std::uint64_t>();
  }
  // Gives the rent-exempt minimum for an account with len bytes of data: 0 for a plain wallet, 165
  // for a token account.
  std::uint64_t rent(std::uint64_t len) {
    return cluster_->call("getMinimumBalanceForRentExemption", {len}).get<std::uint64_t>();
  }
  // Gives the text of the error a review fails with; the tests take an empty text to mean it was
  // accepted.
  std::string review_refusal(Asset asset, const std::string& to, std::uint64_t units) {
    return failure_text([&] { run(review_transfer(env(), asset, to, units)); });
  }
};

TEST_F(TransferReviewTest, SolFiguresAreWhatTheSendThenCosts) {
  const Keypair& sender = connect_new_wallet(2'000'000'000);
  // Its VELK account exists, so the balance refresh after the send makes none.
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 0});
  const Pubkey recipient = Keypair::generate().pubkey();

  // Reviewed before the send, so that each figure is a forecast to hold against what is charged
  // below.
  const TransferReview r = run(review_transfer(env(), Asset::Sol, recipient.to_base58(), 250'000'000));
  EXPECT_EQ(r.balances.lamports, 2'000'000'000u);
  // SOL goes straight to the address, so there is no token account to pay for, even for a new
  // recipient.
  EXPECT_EQ(r.costs.token_account_rent, 0u);
  EXPECT_TRUE(r.never_used);
  EXPECT_FALSE(r.own_address);
  EXPECT_EQ(review_warnings(r), (std::vector<std::string>{"This address has never been used."}));

  run(_send_sol(env(), recipient.to_base58(), 250'000'000));
  const std::string sig = signature_after("✅ SOL transfer submitted: ");
  ASSERT_FALSE(sig.empty()) << reporter_->dump();
  EXPECT_EQ(r.costs.network_fee, charged_fee(sig));
  // Checks the balance itself, not only the recorded fee: the wallet may lose the amount and the
  // forecast fee, nothing else.
  EXPECT_EQ(2'000'000'000u - lamports(sender.pubkey()), 250'000'000u + r.costs.network_fee);

  const auto rows = review_rows(r);
  // Without rent there are five rows and the total is at index 4. A rent row would take that place
  // and move the total to index 5.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].value, "SOL");
  EXPECT_EQ(rows[1].value, "0.250000000 SOL");
  EXPECT_EQ(rows[2].value, recipient.to_base58());
  EXPECT_EQ(rows[3].label, "Network fee");
  EXPECT_EQ(rows[3].value, exact_sol(charged_fee(sig)) + " SOL");
  EXPECT_EQ(rows[4].value, exact_sol(250'000'000 + charged_fee(sig)) + " SOL");

  // The recipient has an account now: no warning the second time.
  EXPECT_TRUE(review_warnings(run(review_transfer(env(), Asset::Sol, recipient.to_base58(), 1))).empty());
}

TEST_F(TransferReviewTest, VelkToANewAddressShowsTheTokenAccountRentAndBothFees) {
  const Keypair& sender = connect_new_wallet(2'000'000'000);
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 3'000'000});
  // Funding makes the address a used one and so keeps the warning away, while the missing token
  // account still adds rent.
  const Pubkey recipient = funded_wallet(1'000'000'000).pubkey();  // a used address, without VELK yet

  const TransferReview r = run(review_transfer(env(), Asset::Velk, recipient.to_base58(), 1'250'000));
  EXPECT_EQ(r.balances.velk_units, 3'000'000u);
  EXPECT_EQ(r.costs.token_account_rent, rent(165));
  EXPECT_FALSE(r.never_used);
  EXPECT_TRUE(review_warnings(r).empty());
  const auto rows = review_rows(r);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1].value, "1.250000 VELK");
  EXPECT_EQ(rows[4].label, "Token account rent");
  EXPECT_EQ(rows[4].value, exact_sol(rent(165)) + " SOL");

  // Taken after the mint and right before the send, so the difference holds only what the send
  // costs.
  const std::uint64_t before = lamports(sender.pubkey());
  run(_send_velk(env(), recipient.to_base58(), 1'250'000));
  const std::string sig = signature_after("✅ VELK transfer submitted: ");
  ASSERT_FALSE(sig.empty()) << reporter_->dump();
  // Everything the send took from the wallet: the account's creation, its rent and the transfer.
  EXPECT_EQ(before - lamports(sender.pubkey()), r.costs.network_fee + r.costs.token_account_rent);
  EXPECT_EQ(rows[5].value, exact_sol(before - lamports(sender.pubkey())) + " SOL");

  // Now the account exists: one fee, no rent.
  const TransferReview again = run(review_transfer(env(), Asset::Velk, recipient.to_base58(), 1));
  EXPECT_EQ(again.costs.token_account_rent, 0u);
  // The transfer's fee alone, which shows that the first review's figure included the creation as
  // well.
  EXPECT_EQ(again.costs.network_fee, charged_fee(sig));
  EXPECT_EQ(review_rows(again).size(), 5u);
}

TEST_F(TransferReviewTest, SelfSendWarnsAndWhatTheWalletCannotPayIsRefused) {
  const Keypair& sender = connect_new_wallet(1'000'000'000);
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 2'000'000});

  const TransferReview self = run(review_transfer(env(), Asset::Sol, sender.pubkey().to_base58(), 1000));
  EXPECT_TRUE(self.own_address);
  EXPECT_EQ(review_warnings(self), (std::vector<std::string>{"This is your own address."}));

  const std::string to = Keypair::generate().pubkey().to_base58();
  // 10^18 lamports are 1'000'000'000 SOL, and the fee of 5000 shows up in the last digits. A
  // double could not keep them at this size, so the text also proves integer arithmetic.
  EXPECT_EQ(review_refusal(Asset::Sol, to, 1'000'000'000'000'000'000ull),
            "Insufficient SOL: you have 1.000000000, this needs 1000000000.000005000.");
  // 999'995'001 + 5000 is 1'000'000'001, one lamport more than the wallet has. The amount alone
  // would fit, so the fee must be part of the check.
  EXPECT_EQ(review_refusal(Asset::Sol, to, 999'995'001),
            "Insufficient SOL: you have 1.000000000, this needs 1.000000001.");
  EXPECT_EQ(review_refusal(Asset::Velk, to, 2'000'001), "Insufficient VELK: you have 2.000000, this needs 2.000001.");
  EXPECT_EQ(review_refusal(Asset::Sol, "not-an-address", 1).empty(), false);

  // A token account is no wallet: VELK sent there would be lost.
  const std::string token_account = get_associated_token_address(sender.pubkey(), mint()).to_base58();
  // The mint above created this account, so the review can recognise it on the cluster as a token
  // account.
  EXPECT_EQ(review_refusal(Asset::Velk, token_account, 1),
            "Recipient " + token_account + " is a token account, not a wallet address");
  // A review only reads: neither the accepted one nor the refused ones may send a transaction.
  EXPECT_EQ(sends(), 0);
}

TEST_F(TransferReviewTest, MaxIsTheWholeVelkOrTheSolLessFeeAndRent) {
  const Keypair& sender = connect_new_wallet(1'500'000'000);
  cluster_->call("velkTest_mintTo", {sender.pubkey().to_base58(), 4'321'000});
  const std::string to = Keypair::generate().pubkey().to_base58();

  // Fees and rent are paid in SOL, so nothing has to be held back from the VELK balance.
  EXPECT_EQ(run(max_transfer_units(env(), Asset::Velk, to)), 4'321'000u);
  const std::uint64_t sol_max = run(max_transfer_units(env(), Asset::Sol, to));
  // The same Max while the recipient field holds no address yet.
  EXPECT_EQ(run(max_transfer_units(env(), Asset::Sol, "")), sol_max);
  EXPECT_NO_THROW(run(review_transfer(env(), Asset::Sol, to, sol_max)));
  // The Max leaves out the fee and rent(0). Adding rent(0) back makes amount and fee equal the
  // balance, and the extra 1 goes one lamport over it.
  EXPECT_NE(review_refusal(Asset::Sol, to, sol_max + rent(0) + 1), "");

  run(_send_sol(env(), to, sol_max));
  // The balance below means something only once the transfer has landed, hence ASSERT.
  ASSERT_TRUE(reporter_->has("🟢 SOL transfer confirmed: ")) << reporter_->dump();
  // What stays is the wallet's own rent-exempt minimum.
  EXPECT_EQ(lamports(sender.pubkey()), rent(0));
}

}  // namespace
}  // namespace velk::testing
