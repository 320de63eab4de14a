// The send-and-confirm recipe and _confirm_sig_quick against the test cluster.
#include <chrono>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "core/chain/ata.h"
#include "core/chain/confirm.h"
#include "core/chain/send.h"
#include "core/config/config.h"
#include "core/crypto/base58.h"
#include "core/solana/programs.h"
#include "quick_timing.h"

namespace velk::testing {
namespace {

using SendConfirmTest = ChainTest;

// The recipient is a key made on the spot, so it starts with no lamports and its whole balance
// afterwards must be the amount sent.
TEST_F(SendConfirmTest, SolTransferChangesBothBalances) {
  const Keypair wallet = funded_wallet();
  const Pubkey to = Keypair::generate().pubkey();
  const auto out = run(send_and_confirm(ctx(wallet), {system_transfer(wallet.pubkey(), to, 3'000'000)}));
  EXPECT_TRUE(out.confirmed);
  // The signature comes back as base58 text; decoded it has to be the 64 bytes of an Ed25519
  // signature.
  EXPECT_EQ(base58_decode(out.signature).size(), 64u);
  EXPECT_GT(out.last_valid_block_height, 0u);
  EXPECT_EQ(lamports(to), 3'000'000u);
  // The sender also pays the fee: 2'000'000'000 - 3'000'000 - 5000 leaves 1'996'995'000 lamports.
  EXPECT_EQ(lamports(wallet.pubkey()), 2'000'000'000u - 3'000'000u - 5000u);  // one signature's fee
}

TEST_F(SendConfirmTest, TransferCheckedMovesTokens) {
  const Keypair wallet = funded_wallet();
  // The mint call answers with the address of the token account it filled, so the source needs no
  // derivation here.
  const Pubkey source = Pubkey::from_base58(
      cluster_->call("velkTest_mintTo", {wallet.pubkey().to_base58(), 5'000'000}).get<std::string>());
  const Pubkey recipient = Keypair::generate().pubkey();
  // TransferChecked does not create accounts, so the recipient's token account has to exist before
  // the transfer is sent.
  const Pubkey dest = run(_ensure_ata(ctx(wallet), recipient, mint()));
  const auto out = run(send_and_confirm(
      ctx(wallet), {token_transfer_checked(source, mint(), dest, wallet.pubkey(), 1'250'000, VELK_DECIMALS)}));
  EXPECT_TRUE(out.confirmed);
  EXPECT_EQ(token_amount(source), 3'750'000);
  EXPECT_EQ(token_amount(dest), 1'250'000);
  const auto ui = run(client_->get_token_account_balance(dest));
  // Both the answer and its ui_amount are optional. ASSERT stops the test here, because the next
  // line dereferences them.
  ASSERT_TRUE(ui && ui->ui_amount);
  // 1'250'000 units at six decimals are 1.25, a value a double holds exactly.
  EXPECT_DOUBLE_EQ(*ui->ui_amount, 1.25);

  // The token program checks the decimals it is given.
  const std::string err = failure_text([&] {
    // One unit is well within the balance left in the source, so the wrong decimals, 9 instead of
    // 6, are the only reason for a refusal.
    run(send_instructions(ctx(wallet), {token_transfer_checked(source, mint(), dest, wallet.pubkey(), 1, 9)}));
  });
  // Index 0 is the transfer, the one instruction sent; 18 is the token program's own code for
  // mismatched decimals.
  EXPECT_NE(err.find("InstructionError(0, Custom(18))"), std::string::npos) << err;
  EXPECT_EQ(token_amount(dest), 1'250'000);
}

TEST_F(SendConfirmTest, ConfirmedOnTheFirstStatusPollWithoutWaiting) {
  const Keypair wallet = funded_wallet();
  // A transfer of one lamport to oneself needs no second account and costs only the fee, which
  // makes it a cheap transaction to ask about.
  const auto sent = run(send_instructions(ctx(wallet), {system_transfer(wallet.pubkey(), wallet.pubkey(), 1)}));
  // The send makes requests of its own. Clearing the counts after it leaves only those of the
  // confirmation.
  cluster_->reset_stats();
  EXPECT_TRUE(run(_confirm_sig_quick(*client_, sent.signature, sent.last_valid_block_height)));
  EXPECT_EQ(cluster_->requests("getSignatureStatuses"), 1);
  // The block height is needed only to judge expiry, and a status that already confirms leaves
  // nothing to judge.
  EXPECT_EQ(cluster_->requests("getBlockHeight"), 0);
}

TEST_F(SendConfirmTest, ExpiryEndsStageOneWithFalse) {
  const Keypair wallet = funded_wallet();
  // The node still accepts the send and a signature comes back, but the transaction does not reach
  // a block, so its status stays unknown.
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  const auto sent = run(send_instructions(ctx(wallet), {system_transfer(wallet.pubkey(), wallet.pubkey(), 1)}));
  // A blockhash is good for 150 blocks, so 200 more put the height above the last valid one.
  cluster_->call("velkTest_advanceBlocks", {200});
  cluster_->reset_stats();
  EXPECT_FALSE(run(_confirm_sig_quick(*client_, sent.signature, sent.last_valid_block_height)));
  // One poll finds no status, the height then shows expiry, and the remaining polls are dropped.
  EXPECT_EQ(cluster_->requests("getSignatureStatuses"), 1);
  EXPECT_EQ(cluster_->requests("getTransaction"), 0);  // stages 2 and 3 did not run
}

// A transaction can still be processed at its last valid height: only a
// height above it is expiry. Each send lands 300 ms late, with the block
// height held one below, at and one above that height.
TEST_F(SendConfirmTest, ExpiresOnlyAboveTheLastValidHeight) {
  // The offset is added to the last valid height to give the block height at which the transaction
  // lands or expires.
  struct Case {
    int offset;
    bool confirmed;
  };
  ConfirmTiming timing = quick_timing();
  // Twenty polls 100 ms apart cover about two seconds, far more than the 300 ms delay. The first
  // two cases therefore have time to land, and a false in the third comes from expiry, not from
  // polls running out.
  timing.status_polls = 20;
  timing.status_interval = 100ms;
  const Keypair wallet = funded_wallet();
  for (const Case c : {Case{-1, true}, Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.offset);
    // Blocks must not advance by themselves during a case, or the height would drift past the
    // chosen offset before the transaction lands.
    cluster_->call("velkTest_setSlotTime", {0});
    cluster_->fault({{"method", "sendTransaction"}, {"kind", "landAfter"}, {"ms", 300}});
    // A new recipient in each round keeps the transactions different. With the same blockhash,
    // equal contents would give equal signatures, and a later case would find the status of an
    // earlier one.
    const auto sent = run(send_instructions(
        ctx(wallet), {system_transfer(wallet.pubkey(), Keypair::generate().pubkey(), 1'000'000)}));
    const auto height = cluster_->call("getBlockHeight").get<std::int64_t>();
    // With a last valid height of 1150, a current height of 1000 and offset -1, this advances 149
    // blocks to 1149. The cast to a signed type lets the negative offset be added.
    cluster_->call("velkTest_advanceBlocks",
                   {static_cast<std::int64_t>(sent.last_valid_block_height) + c.offset - height});
    EXPECT_EQ(run(_confirm_sig_quick(*client_, sent.signature, sent.last_valid_block_height, timing)), c.confirmed);
    // In the expired case the cluster must know no status either: the false is the transaction's
    // real fate, not just an early end of the wait.
    EXPECT_EQ(run(client_->get_signature_status(sent.signature)).has_value(), c.confirmed);
  }
}

TEST_F(SendConfirmTest, ZeroLastValidHeightNeverExpiresAndRunsAllStages) {
  const Keypair wallet = funded_wallet();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  const auto sent = run(send_instructions(ctx(wallet), {system_transfer(wallet.pubkey(), wallet.pubkey(), 1)}));
  cluster_->call("velkTest_advanceBlocks", {200});
  cluster_->reset_stats();
  // The 200 blocks that would mean expiry have passed here too, but a last valid height of 0 turns
  // that check off, so all stages use up their polls.
  EXPECT_FALSE(run(_confirm_sig_quick(*client_, sent.signature, 0, quick_timing())));
  EXPECT_GE(cluster_->requests("getSignatureStatuses"), 4);  // three polls, then the client's wait
  EXPECT_EQ(cluster_->requests("getTransaction"), 3);
}

TEST_F(SendConfirmTest, LandedWithErrorIsNotConfirmed) {
  const Keypair wallet = funded_wallet(10'000'000);
  // Preflight would refuse it; on a real cluster it can still land when the
  // state changes between preflight and execution.
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "landWithoutPreflight"}});
  // The wallet holds 10'000'000 lamports and the transfer asks for 50'000'000, so it lands in a
  // block and fails there.
  const auto sent = run(send_instructions(
      ctx(wallet), {system_transfer(wallet.pubkey(), Keypair::generate().pubkey(), 50'000'000)}));
  const auto status = run(client_->get_signature_status(sent.signature));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->err_text(), "InstructionError(0, Custom(1))");
  cluster_->reset_stats();
  // A status exists, but it carries an error. Landing alone must not count as confirmation.
  EXPECT_FALSE(run(_confirm_sig_quick(*client_, sent.signature, sent.last_valid_block_height)));
  EXPECT_EQ(cluster_->requests("getTransaction"), 0);  // stage 1 decided
  EXPECT_EQ(lamports(wallet.pubkey()), 10'000'000u - 5000u);  // only the fee was paid
}

// With the status unreadable, the lookups of stage 3 decide by meta.err.
TEST_F(SendConfirmTest, LookupStageJudgesTheRecordedOutcome) {
  const Keypair wallet = funded_wallet(10'000'000);
  const Pubkey to = Keypair::generate().pubkey();
  // This one is sent before the fault is set, so it takes the normal path and is recorded without
  // an error.
  const auto good = run(send_instructions(ctx(wallet), {system_transfer(wallet.pubkey(), to, 1'000'000)}));
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "landWithoutPreflight"}});
  const auto bad = run(send_instructions(ctx(wallet), {system_transfer(wallet.pubkey(), to, 50'000'000)}));
  // Set only after both sends, with count -1 so that it does not run out. The polls and the
  // client's wait both read this method, which leaves getTransaction as the only source of an
  // answer.
  cluster_->fault({{"method", "getSignatureStatuses"}, {"kind", "http"}, {"status", 500}, {"count", -1}});
  EXPECT_TRUE(run(_confirm_sig_quick(*client_, good.signature, good.last_valid_block_height, quick_timing())));
  // The lookup does find this transaction; the error in its record is what makes the answer false.
  EXPECT_FALSE(run(_confirm_sig_quick(*client_, bad.signature, bad.last_valid_block_height, quick_timing())));
}

TEST_F(SendConfirmTest, UnparsableSignatureSkipsStatusPolls) {
  // The same unknown transaction asked about with a text that parses and one that does not.
  const std::string unknown(64, '1');  // base58 of 64 zero bytes
  EXPECT_FALSE(run(_confirm_sig_quick(*client_, unknown, 0, quick_timing())));
  const int parsable = cluster_->requests("getSignatureStatuses");
  cluster_->reset_stats();
  EXPECT_FALSE(run(_confirm_sig_quick(*client_, "not-a-signature", 0, quick_timing())));
  const int unparsable = cluster_->requests("getSignatureStatuses");
  // Both calls go through the client's wait, but only the parsable text is polled in stage one, so
  // the counts differ by at least that stage's polls.
  EXPECT_GE(parsable - unparsable, quick_timing().status_polls);
  // The lookups still run for a text that does not parse, since a signature is only passed on as
  // text there.
  EXPECT_EQ(cluster_->requests("getTransaction"), quick_timing().lookup_polls);
}

TEST_F(SendConfirmTest, EveryCallFailingEndsFalseInsteadOfFailing) {
  cluster_->fault({{"method", "*"}, {"kind", "http"}, {"status", 500}, {"count", -1}});
  const std::string sig(64, '1');  // base58 of 64 zero bytes
  const auto start = std::chrono::steady_clock::now();
  // The height cannot be read either, so expiry is unknowable and the function has to end by its
  // own poll limits.
  EXPECT_FALSE(run(_confirm_sig_quick(*client_, sig, 5, quick_timing())));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST_F(SendConfirmTest, WaitForAccountSeesAnAccountAndGivesUpOnAMissingOne) {
  const Keypair wallet = funded_wallet();
  EXPECT_TRUE(run(_wait_for_account(*client_, wallet.pubkey(), 2s, 50ms)));
  cluster_->reset_stats();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(_wait_for_account(*client_, Keypair::generate().pubkey(), 500ms, 100ms)));
  // Only a lower bound: giving up before the limit would report an account missing that could
  // still appear.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_GE(cluster_->requests("getAccountInfo"), 1);
}

TEST_F(SendConfirmTest, WaitForAccountIgnoresFailedChecks) {
  const Keypair wallet = funded_wallet();
  // The fault covers two requests and then ends, so a wait that carries on after an error reaches
  // a good answer.
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "http"}, {"status", 500}, {"count", 2}});
  // The limit is wide compared with the 50 ms interval, so the failed requests cannot use it up.
  EXPECT_TRUE(run(_wait_for_account(*client_, wallet.pubkey(), 20s, 50ms)));
}

}  // namespace
}  // namespace velk::testing
