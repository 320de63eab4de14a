// Connect and disconnect as a user does it: the checks of the wallet files,
// the funding question, and the whole cycle of the real window against the
// local cluster, with clicks that come while an attempt still runs.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <functional>

#include "support/panels.h"
#include "core/config/config.h"
#include "core/crypto/base58.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_test::cluster;
using velk_test::ModalDriver;
using velk_test::write_file;

namespace {

// A failed or declined attempt ends with this line, so the tests wait for it to be the last
// message before they check anything else.
const QString kCancelled = QStringLiteral("⚠️ Wallet connection cancelled or failed");
// A successful connection logs this line twice. Tests therefore wait for a count of 2 after the
// first connection and of 4 after a second one in the same window.
const QString kConfirmed = QStringLiteral("✅ Wallet connected and confirmed on-chain");
const QString kBusy = QStringLiteral("⏳ A connection attempt is still running; please wait.");
const QString kZero = QStringLiteral("SOL: 0.000000 | VELK: 0.000000");

}  // namespace

// There is no common init(): a test opens the window it needs, either with open_on_cluster() or,
// for the file checks, without a cluster. The key pair lives as long as one test and names the
// wallet that the helpers look for.
class TestConnect : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }
  // Counts whole lines that match exactly; lines with a variable ending need has_prefix() instead.
  int count(const QString& m) const { return messages().count(m); }
  bool has_prefix(const QString& prefix) const { return !velk_test::lines_starting(*w, prefix).isEmpty(); }
  // Valid only after open_on_cluster(), which creates the key pair.
  QString address() const { return QString::fromStdString(kp_->pubkey().to_base58()); }

  // A window on the cluster (DEBUG lines shown) with a wallet of `lamports`.
  void open_on_cluster(std::uint64_t lamports, const std::function<void(velk::FlowConfig&)>& tweak = {}) {
    // The DEBUG level is needed by the tests that count the lines about a started event loop
    // thread.
    velk::AppConfig cfg = velk_test::cluster_config();
    cfg.log_level = "DEBUG";
    open_window(cfg);
    // The window has to be open by now: opening it sets up the fresh APPDATA that wallets_dir()
    // points into. The wallet file in turn must exist before a test clicks Connect.
    kp_ = std::make_unique<velk::Keypair>(velk_test::funded_keypair(lamports));
    velk_test::write_connectable_wallet(wallets_dir(), *kp_);
    // Hands the flows' settings to the window, changed by `tweak` where a test needs other time
    // limits or another node, before any attempt can use them.
    velk_test::use_cluster(*w, tweak);
    w->show();
  }

  void expect_connected() {
    // Being connected turns the controls round: what picks or changes wallets is locked so that
    // the active wallet cannot change underneath, while sending, copying the address and starting
    // to mine are open.
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Disconnect Wallet"));
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    QVERIFY(!velk_test::part<QComboBox>(*w, "walletDropdown")->isEnabled());
    QVERIFY(!velk_test::part<QPushButton>(*w, "btn_new_wallet")->isEnabled() && !velk_test::part<QPushButton>(*w, "btn_import_wallet")->isEnabled() && !velk_test::part<QPushButton>(*w, "btn_delete_wallet")->isEnabled());
    QVERIFY(velk_test::part<QComboBox>(*w, "assetDropdown")->isEnabled() && velk_test::part<QLineEdit>(*w, "send_to_address")->isEnabled() && velk_test::part<QLineEdit>(*w, "send_amount")->isEnabled() &&
            velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "copy_address_btn")->isEnabled());
    // The referrer fields stay locked too, since a connection alone does not open them.
    QVERIFY(!velk_test::part<QLineEdit>(*w, "refInput")->isEnabled() && !velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());  // not mining
    QCOMPARE(velk_test::part<QLabel>(*w, "address_label")->text(), QStringLiteral("Wallet Address: ") + address());
  }

  // Disconnect clicked; returns once the worker has ended and the displays
  // are cleared. Until then Connect is out of reach.
  void disconnect_and_wait() {
    // The same button connects and disconnects. The log line and the greyed button are checked
    // straight after the click, so the handler has to do both itself; only the end of the worker
    // is waited for.
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QVERIFY(messages().contains(QStringLiteral("🔌 Wallet disconnected")));
    QVERIFY(!velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w->chain_panel().disconnecting(), 30000);
  }

  // Also used after failed attempts, which must leave the window just as a disconnect does, with
  // Connect ready for another try.
  void expect_disconnected() {
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Connect Wallet"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
    QVERIFY(!velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    QVERIFY(velk_test::part<QComboBox>(*w, "walletDropdown")->isEnabled() && velk_test::part<QPushButton>(*w, "btn_new_wallet")->isEnabled());
    QVERIFY(!velk_test::part<QPushButton>(*w, "btn_send")->isEnabled() && !velk_test::part<QLineEdit>(*w, "send_amount")->isEnabled());
    QVERIFY(!w->state().wallet_connected.load());
  }

  std::unique_ptr<velk::Keypair> kp_;

 private slots:
  void cleanup() {
    // `w` can be null here: the funding test calls cleanup() itself after each round, and QtTest
    // calls it once more at the end. A window still connected is disconnected before it is closed.
    if (w && w->state().wallet_connected.load()) velk_test::part<QPushButton>(*w, "connectBtn")->click();
    close_window();
    kp_.reset();
    // Fails the test if a modal box or dialog was still open, which is how an unexpected question
    // shows up.
    QCOMPARE(wallet_test::close_leftover_modals(), 0);
  }

  // ---- the checks of the wallet files, before any chain I/O ----
  void wallet_file_checks_data() {
    QTest::addColumn<QString>("pointer");  // "-": no pointer file
    QTest::addColumn<QString>("record");   // "-": no wallet file
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    // "Abc" need not be a real address: these checks look only at whether the field is there and
    // filled, and the row with the bad secret gets past them with it.
    const QString good_key = QStringLiteral("\"public_key\": \"Abc\"");
    QTest::newRow("no pointer") << "-" << "-" << "❌ active_wallet.json not found" << "No active wallet file found";
    // Where an expected text ends in a colon, the parser's own message follows. The test compares
    // beginnings, so that wording stays open.
    QTest::newRow("pointer not JSON") << "{nope" << "-" << "❌ Failed to read active_wallet.json: "
                                      << "Failed to read active wallet: ";
    QTest::newRow("pointer names nothing") << "{\"active\": \"\"}" << "-" << "❌ No active wallet set"
                                           << "No active wallet selected";
    QTest::newRow("named file missing") << "{\"active\": \"Gone.json\"}" << "-"
                                        << "❌ Wallet file 'Gone.json' not found" << "Wallet file not found: Gone.json";
    QTest::newRow("name outside the folder") << "{\"active\": \"../Main.json\"}" << "-"
                                             << "❌ Wallet file '../Main.json' not found"
                                             << "Wallet file not found: ../Main.json";
    QTest::newRow("record not JSON") << "{\"active\": \"Main.json\"}" << "[1, 2"
                                     << "❌ Failed to read wallet file 'Main.json': " << "Failed to read wallet file: ";
    QTest::newRow("no secret") << "{\"active\": \"Main.json\"}" << "{" + good_key + "}"
                               << "❌ Wallet file 'Main.json' missing public_key or solana field"
                               << "Invalid wallet data: missing public_key or solana";
    // An empty address counts as a missing one, although the field is present, and is found before
    // the secret is looked at.
    QTest::newRow("empty address") << "{\"active\": \"Main.json\"}" << "{\"public_key\": \"\", \"solana\": [1]}"
                                   << "❌ Wallet file 'Main.json' missing public_key or solana field"
                                   << "Invalid wallet data: missing public_key or solana";
    // 300 does not fit into a byte (0 to 255), so both fields are there and the conversion of the
    // key is what fails.
    QTest::newRow("secret not bytes") << "{\"active\": \"Main.json\"}" << "{" + good_key + ", \"solana\": [1, 300]}"
                                      << "❌ Failed to convert secret key: " << "Invalid secret key format: ";
  }

  void wallet_file_checks() {
    QFETCH(QString, pointer);
    QFETCH(QString, record);
    QFETCH(QString, line);
    QFETCH(QString, reason);
    open_window(velk_test::startup_config());
    if (pointer != "-") write_file(wallets_dir() + "/active_wallet.json", pointer.toUtf8());
    if (record != "-") write_file(wallets_dir() + "/Main.json", record.toUtf8());
    // Lines logged while the window opened are left out, so the three lines counted below come
    // from the click alone.
    const int before = messages().size();
    // The handler runs inside click(), and the file checks finish within it; the log can be read
    // at once, without waiting. It must hold the cause, the reason for the failed connection and
    // the closing line, in this order.
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    const QStringList got = messages().mid(before);
    QVERIFY2(got.size() == 3, qPrintable(got.join('\n')));
    QVERIFY2(got[0].startsWith(line), qPrintable(got[0]));
    QVERIFY2(got[1].startsWith(QStringLiteral("⚠️ Wallet connect failed: ") + reason), qPrintable(got[1]));
    QCOMPARE(got[2], kCancelled);
    QVERIFY(w->worker());  // the worker was started all the same
    QVERIFY(!w->chain_panel().attempt_made());  // but nothing was submitted to it
    expect_disconnected();
    QCOMPARE(velk_test::part<QLabel>(*w, "balanceLabel")->text(), kZero);
  }

  // ---- the funding question ----
  void empty_wallet_asks_to_fund_it() {
    // Both answers are tried, each with a window, an APPDATA and an unfunded key pair of its own.
    // Hence the cleanup() at the end of the round.
    for (const bool yes : {false, true}) {
      open_on_cluster(0);
      wallet_test::BoxSeen seen;
      ModalDriver driver;
      // The answers are lined up before the click, because a modal box blocks the code that opened
      // it until something closes it.
      driver.then(wallet_test::answer(seen, yes ? QStringLiteral("Yes") : QStringLiteral("No")), "QMessageBox");
      // Only Yes leads on to a second dialog, the one with the funding help. It is rejected here,
      // since the test does not fund the wallet.
      if (yes)
        driver.then([](QWidget* dlg) { qobject_cast<QDialog*>(dlg)->reject(); }, "QDialog");
      velk_test::part<QPushButton>(*w, "connectBtn")->click();
      QTRY_VERIFY(driver.done());
      QTRY_COMPARE(messages().constLast(), kCancelled);
      QCOMPARE(seen.title, QStringLiteral("Wallet Funding Required"));
      QCOMPARE(seen.text, QStringLiteral("Wallet 'Main' has no funds. Fund now?"));
      QVERIFY(messages().contains(QStringLiteral("🔎 Wallet balance: 0.000000 SOL")));
      QVERIFY(messages().contains(QStringLiteral("⚠️ Wallet %1... needs funding").arg(address().left(8))));
      // The two answers differ in the log: after Yes the attempt ends without a failure line,
      // after No it is reported as failed because the user cancelled. Both end with the same last
      // line and nothing submitted.
      if (yes) {
        QCOMPARE(driver.titles().value(1), QStringLiteral("Fund Your Wallet First"));
        QVERIFY(!has_prefix(QStringLiteral("⚠️ Wallet connect failed")));
      } else {
        QVERIFY(messages().contains(QStringLiteral("⚠️ Funding cancelled by user")));
        QVERIFY(messages().contains(QStringLiteral("⚠️ Wallet connect failed: Funding cancelled by user")));
      }
      QCOMPARE(messages().constLast(), kCancelled);
      QVERIFY(!w->chain_panel().attempt_made());
      expect_disconnected();
      cleanup();
    }
  }

  void unreadable_balance_is_a_failure_not_an_empty_wallet() {
    // The wallet does hold 1 SOL, but the flows are pointed at a loopback port where no node
    // answers. The balance is then unknown, which must not be taken for zero.
    open_on_cluster(1'000'000'000, [](velk::FlowConfig& c) { c.rpc_url = "http://127.0.0.1:1"; });
    ModalDriver driver;  // no box may open: one would be left for cleanup to find
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    // The click returns while the balance is still being asked for, so the button shows the
    // attempt in progress.
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QString::fromUtf8("Connecting\u2026"));
    QTRY_COMPARE_WITH_TIMEOUT(messages().constLast(), kCancelled, 30000);
    QVERIFY(has_prefix(QStringLiteral("⚠️ Balance check failed for ") + address().left(8) + "...: "));
    QVERIFY(has_prefix(QStringLiteral("❌ Could not check wallet balance: ")));
    QVERIFY(has_prefix(QStringLiteral("⚠️ Wallet connect failed: Balance check failed: ")));
    // The line that says a wallet needs funding starts this way, with the first eight characters
    // of the address. Its absence shows that the failed read did not lead to the funding question.
    QVERIFY(!has_prefix(QStringLiteral("⚠️ Wallet ") + address().left(8)));
    QCOMPARE(messages().constLast(), kCancelled);
    QCOMPARE(driver.handled(), 0);
    expect_disconnected();
  }

  // ---- the cycle against the cluster ----
  void connect_disconnect_connect() {
    // A quick balance loop keeps label texts queued while the disconnect runs.
    open_on_cluster(2'000'000'000, [](velk::FlowConfig& c) { c.balance_period = std::chrono::milliseconds(50); });
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    // Generous, because the first connection also registers the user on the chain.
    QTRY_COMPARE_WITH_TIMEOUT(count(kConfirmed), 2, 60000);
    QCOMPARE(count(QStringLiteral("✅ Connected to wallet: ") + address()), 1);
    QCOMPARE(count(QStringLiteral("⏳ Registering user…")), 1);
    expect_connected();
    // The wallet started with 2 SOL; the registration has cost a little, so the label settles just
    // below that, at 1.9 and some decimals.
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "balanceLabel")->text().startsWith(QStringLiteral("SOL: 1.9")), 30000);
    QVERIFY(!QApplication::overrideCursor());

    disconnect_and_wait();
    QVERIFY(!w->worker());
    // Everything tied to the wallet is dropped from the shared state, so that the next connection
    // cannot pick up an old client, key or session.
    QVERIFY(!w->state().chain.client() && !w->state().chain.pubkey() && !w->state().chain.session());
    QVERIFY(w->state().chain.program());  // the program stays
    QCOMPARE(velk_test::part<QLabel>(*w, "balanceLabel")->text(), kZero);
    QCOMPARE(velk_test::part<QLabel>(*w, "minersLabel")->text(), QStringLiteral("Miners (registered): - | Your referrals: -"));
    QCOMPARE(velk_test::part<QLabel>(*w, "refStatus")->text(), QStringLiteral("Referrer: No referrer set"));
    expect_disconnected();
    QVERIFY(!QApplication::overrideCursor());
    // What the old worker queued before it ended changes nothing now.
    QCoreApplication::sendPostedEvents();
    // Delivers what is still queued for the window. A late balance text that got through would
    // replace the zeros, or a late status the Connect caption.
    QCoreApplication::processEvents();
    QCOMPARE(velk_test::part<QLabel>(*w, "balanceLabel")->text(), kZero);
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Connect Wallet"));

    // Again, on a new worker thread: no second registration.
    cluster().reset_stats();
    // The request counters were just reset, while the log goes on: the confirmations must rise
    // from 2 to 4 and the thread starts from 1 to 2, but the registration line must stay at 1. No
    // transaction sent means that the existing registration was recognised.
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(count(kConfirmed), 4, 60000);
    expect_connected();
    QCOMPARE(count(QStringLiteral("DEBUG: Starting event loop thread")), 2);
    QCOMPARE(count(QStringLiteral("⏳ Registering user…")), 1);
    QCOMPARE(cluster().requests("sendTransaction"), 0);
  }

  void ended_mining_stays_ended_after_a_reconnection() {
    open_on_cluster(2'000'000'000);
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(count(kConfirmed), 2, 60000);
    // The chain ends the mining before Start is clicked, so the run itself has to find that out
    // and report it.
    cluster().call("velkTest_finishMining");
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QString::fromUtf8("🏁 Mining has ended on-chain. Final reward paid.")),
                             30000);
    // The handle of the run is kept after it is done. The reconnection below has to cope with it
    // still being there.
    QTRY_VERIFY_WITH_TIMEOUT(w->mining_panel().run() && w->mining_panel().run()->done(), 30000);
    QTRY_VERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());

    disconnect_and_wait();
    expect_disconnected();
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    // Two confirmations from before the disconnect and two new ones. The events are then processed
    // so that late updates of the buttons are in before they are checked.
    QTRY_COMPARE_WITH_TIMEOUT(count(kConfirmed), 4, 60000);
    QCoreApplication::processEvents();
    // The finished search's handle neither greys Connect nor lets Start run again.
    QCOMPARE(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Mining Ended"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Disconnect Wallet"));
    QVERIFY(!velk_test::part<QComboBox>(*w, "walletDropdown")->isEnabled() && velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
  }

  void a_worker_whose_thread_ended_is_replaced() {
    open_on_cluster(2'000'000'000);
    w->start_worker();
    QVERIFY(w->worker()->running());  // counts as running at once: work handed over is queued
    // Ends the thread but leaves the worker object with the window, so the next click finds a
    // worker that exists and does not run.
    w->worker()->stop();
    QTRY_VERIFY(!w->worker()->running());  // not running: its thread has ended
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(count(kConfirmed), 2, 60000);
    // The dead worker is noticed and replaced once. Two thread starts are logged: the one from
    // start_worker() and the one from this click.
    QCOMPARE(count(QStringLiteral("⚠️ Event loop not running, restarting")), 1);
    QCOMPARE(count(QStringLiteral("DEBUG: Starting event loop thread")), 2);
    QVERIFY(w->worker()->running());
    expect_connected();
  }

  void clicks_queued_during_an_attempt_are_refused() {
    open_on_cluster(2'000'000'000);
    cluster().reset_stats();
    // Two clicks queued at once: the second is delivered inside the first's
    // handler (its log lines process events).
    QMetaObject::invokeMethod(velk_test::part<QPushButton>(*w, "connectBtn"), "click", Qt::QueuedConnection);
    QMetaObject::invokeMethod(velk_test::part<QPushButton>(*w, "connectBtn"), "click", Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(count(kConfirmed), 2, 60000);
    QCOMPARE(count(kBusy), 1);
    // One health request means that a single attempt reached the node; the refused click caused no
    // traffic.
    QCOMPARE(cluster().requests("getHealth"), 1);
    QCOMPARE(count(QStringLiteral("✅ Connected to wallet: ") + address()), 1);
    expect_connected();
  }

  void late_success_connects_and_keeps_its_balances_fresh() {
    // The limits are chosen against the two delays of 8 s. The funding check takes 8 s and stays
    // within its 60 s. The routine's own read takes another 8 s, longer than the 3 s that the GUI
    // waits, so the wait ends first, about 11 s after the click.
    open_on_cluster(2'000'000'000, [](velk::FlowConfig& c) {
      c.connect_wait = std::chrono::seconds(3);
      c.balance_check_limit = std::chrono::seconds(60);
      c.balance_period = std::chrono::milliseconds(500);
    });
    // The funding check and the routine's first balance read are slow: the
    // GUI stops waiting while the routine reads.
    cluster().fault({{"method", "getBalance"}, {"kind", "delay"}, {"ms", 8000}, {"count", 2}});
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral("❌ Connection timed out after 15s")), 30000);
    QVERIFY(messages().contains(QStringLiteral("⚠️ Wallet connect failed: Connection timeout - check network or RPC")));
    QCOMPARE(messages().constLast(), kCancelled);
    QVERIFY(!velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    // The window already shows a failed attempt, but the work handed to the worker has not been
    // cancelled.
    QVERIFY(w->chain_panel().connect_running());

    // The routine still runs: a click is refused and changes nothing.
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QCOMPARE(messages().constLast(), kBusy);
    QVERIFY(!velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Connect Wallet"));

    // Its own success arrives later and connects the window.
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(kConfirmed), 60000);
    // The confirmation line can appear before the window's state follows, so the state gets a wait
    // of its own before the controls are checked.
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load(), 10000);
    expect_connected();
    // The balance loop runs: each airdrop shows.
    // (The routine's one delayed re-read may catch the first; not three.)
    for (const char* expected : {"SOL: 2.9", "SOL: 3.9", "SOL: 4.9"}) {
      // Each airdrop adds 1 SOL to a balance just under 2, giving 2.9, 3.9 and 4.9. The next one
      // is sent only after the label has shown the last, so each step needs a fresh reading.
      cluster().call("velkTest_airdrop", {kp_->pubkey().to_base58(), 1'000'000'000ULL});
      QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "balanceLabel")->text().startsWith(QString::fromLatin1(expected)), 30000);
    }
  }
};

QTEST_MAIN(TestConnect)
#include "test_connect.moc"
