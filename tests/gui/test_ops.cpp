// The wallet operations' side of the window: the boxes of the fee form and
// the lock button, the send form's checks, one transfer and one lock per
// click, the funding dialog for the connected wallet, the counts line and
// the counts loop's handle.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <thread>

#include "support/panels.h"
#include "core/anchor/program.h"
#include "core/anchor/velk_program.h"
#include "core/config/resources.h"
#include "core/config/settings.h"
#include "core/flows/counts.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_test::find_button;
using velk_test::ModalDriver;

namespace {

// Clicks the window's fee, lock and send buttons without a cluster and checks the resulting
// message boxes, log lines and stored state. A Box collects what a message box showed, filled by a
// ModalDriver step that has to be registered before the click that opens it. Checks made by the
// click itself can be read at once, while the end of a worker task is awaited with a timeout. The
// tasks fail for want of an RPC client, which is enough to follow a button from the click to its
// release. StuckSource keeps a counts loop busy so that its replacement and cancellation can be
// seen.
struct Box {
  QString title, text;
  // Stays NoIcon, with an empty text, when the modal was some other dialog, so a comparison with
  // an expected icon fails.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records the message box and presses OK from the event loop.
ModalDriver::Action take(Box& box) {
  // Holds the box by reference, so the Box has to outlive the driver; callers declare it first.
  return [&box](QWidget* m) {
    auto* mb = qobject_cast<QMessageBox*>(m);
    box.title = m->windowTitle();
    if (mb) {
      box.text = mb->text();
      box.icon = mb->icon();
    }
    wallet_test::click_later(find_button(m, QStringLiteral("OK")));
  };
}

// A program client whose listings never end, so a counts loop stays running.
class StuckSource final : public velk::AccountSource {
 public:
  boost::asio::awaitable<std::optional<velk::Bytes>> account_data(velk::Pubkey) override {
    // A single account read answers at once with "no such account"; the listing below is the one
    // that hangs.
    co_return std::nullopt;
  }
  boost::asio::awaitable<std::vector<velk::KeyedAccountData>> program_accounts(velk::Pubkey, std::size_t,
                                                                              velk::Bytes) override {
    // An hour is far beyond the 30 s the tests wait, so within a test the loop can end only by
    // being cancelled.
    co_await velk::sleep_for(std::chrono::hours(1));
    co_return std::vector<velk::KeyedAccountData>{};
  }
};

}  // namespace

class TestOps : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }
  // A connected-looking window without a cluster: the flag, the wallet's
  // address and a worker loop (tasks fail: no RPC client).
  velk::Keypair pretend_connected() {
    const velk::Keypair kp = velk::Keypair::generate();
    // The window gets a copy of the key pair, and the caller gets the same pair back, so a test
    // can type in the wallet's own address.
    w->state().chain.set_wallet(std::make_shared<const velk::Keypair>(kp), kp.pubkey());
    w->state().wallet_connected = true;
    w->start_worker();
    // Enabled by hand because no real connection does it here, and click() on a disabled button
    // does nothing. The casts give the braced list a single element type, which the loop needs.
    for (QWidget* c : {static_cast<QWidget*>(velk_test::part<QComboBox>(*w, "assetDropdown")), static_cast<QWidget*>(velk_test::part<QLineEdit>(*w, "send_to_address")),
                       static_cast<QWidget*>(velk_test::part<QLineEdit>(*w, "send_amount")), static_cast<QWidget*>(velk_test::part<QPushButton>(*w, "btn_send"))})
      c->setEnabled(true);
    return kp;
  }
  // Gives back what the box showed. Callers read it right after the click, which works because the
  // box is answered before click() returns. If no message box came up, the title stays empty and
  // the caller's comparison fails.
  Box click_expecting_box(QPushButton* button) {
    Box box;
    ModalDriver driver;
    driver.then(take(box), "QMessageBox");
    button->click();
    return box;
  }

 private slots:
  void init() {
    open_window(velk_test::startup_config());
    w->show();
  }
  void cleanup() {
    // A test that failed midway can leave a box open; it is closed before the window goes.
    wallet_test::close_leftover_modals();
    close_window();
  }

  // Takes the fee form through its refusals and its accepted values in one window. The stored
  // price and limit carry over from case to case, so the order of the table matters.
  void fee_form_boxes() {
    // Not connected: the warning and its line, nothing stored.
    velk_test::part<QLineEdit>(*w, "input_cu_price")->setText(QStringLiteral("5000"));
    velk_test::part<QLineEdit>(*w, "input_cu_limit")->setText(QStringLiteral("300000"));
    Box box = click_expecting_box(velk_test::part<QPushButton>(*w, "btn_set_fee"));
    QCOMPARE(box.title, QStringLiteral("Wallet not connected"));
    QCOMPARE(box.text, QStringLiteral("Please connect your wallet before applying fee settings."));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY(messages().contains(QString::fromUtf8("⚠️ Cannot apply fee — wallet not connected.")));
    // Valid numbers were typed, so the 0 shows that the connection is checked before anything is
    // stored.
    QCOMPARE(w->state().user_cu_price_micro.load(), 0u);

    // The flag is enough here: no worker runs, because a fee is checked and stored within the
    // click.
    w->state().wallet_connected = true;
    struct Case {
      const char* price;
      const char* limit;
      const char* title;
      QMessageBox::Icon icon;
      const char* text_start;  // the box's text starts with it
      const char* log_start;   // "" for no line
      // The stored pair after the click. A refused case repeats the pair of the last accepted one.
      std::uint64_t price_after, limit_after;
    };
    // Nothing is stored until " 5000 " is accepted, spaces and all; the refusals after it keep
    // 5000 and 300000 until the last row replaces both. Empty or negative input gets the warning,
    // while "5,000" and "1.5", which are not plain whole numbers, get the error box. 4294967296 is
    // 2^32, one more than 32 bits hold, and the 21-digit price is beyond 64 bits. 1400001 is one
    // over the cap, and 1400000 is still allowed.
    const std::vector<Case> cases = {
        {"", "", "Invalid Fee Settings", QMessageBox::Warning,
         "Both Compute Unit Price and Limit must be positive numbers.", "", 0, 0},
        {"-5", "300000", "Invalid Fee Settings", QMessageBox::Warning,
         "Both Compute Unit Price and Limit must be positive numbers.", "", 0, 0},
        {" 5000 ", "300000", "Priority Fee Applied", QMessageBox::Information,
         "Compute Unit Price: 5000 μ-lamports\nCompute Unit Limit: 300000",
         "✅ Fee settings → price 5000 μ-lamports/CU, limit 300000", 5000, 300000},
        {"5,000", "300000", "Error Applying Fee", QMessageBox::Critical, "Failed to apply fee settings:\n\n",
         "❌ Invalid fee settings: ", 5000, 300000},
        {"1.5", "300000", "Error Applying Fee", QMessageBox::Critical, "Failed to apply fee settings:\n\n",
         "❌ Invalid fee settings: ", 5000, 300000},
        // Values no instruction can carry are refused, the old ones kept.
        {"7000", "4294967296", "Error Applying Fee", QMessageBox::Critical, "Failed to apply fee settings:\n\n",
         "❌ Invalid fee settings: ", 5000, 300000},
        {"123456789012345678901", "300000", "Error Applying Fee", QMessageBox::Critical,
         "Failed to apply fee settings:\n\n", "❌ Invalid fee settings: ", 5000, 300000},
        // The runtime's cap on a transaction's compute units.
        {"7000", "1400001", "Error Applying Fee", QMessageBox::Critical,
         "Failed to apply fee settings:\n\nCompute Unit Limit cannot exceed 1,400,000.",
         "❌ Invalid fee settings: Compute Unit Limit cannot exceed 1,400,000.", 5000, 300000},
        {"7000", "1400000", "Priority Fee Applied", QMessageBox::Information,
         "Compute Unit Price: 7000 μ-lamports\nCompute Unit Limit: 1400000",
         "✅ Fee settings → price 7000 μ-lamports/CU, limit 1400000", 7000, 1400000},
    };
    for (const auto& c : cases) {
      const QString what = QStringLiteral("price '%1', limit '%2'").arg(c.price, c.limit);
      velk_test::part<QLineEdit>(*w, "input_cu_price")->setText(QString::fromUtf8(c.price));
      velk_test::part<QLineEdit>(*w, "input_cu_limit")->setText(QString::fromUtf8(c.limit));
      // The log grows over the whole test, so the lines of this case are those after this count.
      const int lines_before = messages().size();
      box = click_expecting_box(velk_test::part<QPushButton>(*w, "btn_set_fee"));
      QVERIFY2(box.title == QString::fromUtf8(c.title), qPrintable(what + ": " + box.title));
      QVERIFY2(box.icon == c.icon, qPrintable(what));
      QVERIFY2(box.text.startsWith(QString::fromUtf8(c.text_start)), qPrintable(what + ": " + box.text));
      const QStringList added = messages().mid(lines_before);
      // With no expected line the click must add none at all; otherwise it must add exactly one.
      if (*c.log_start) {
        QVERIFY2(added.size() == 1 && added[0].startsWith(QString::fromUtf8(c.log_start)),
                 qPrintable(what + ": " + added.join(" / ")));
        // The box names the same error as the line.
        if (box.icon == QMessageBox::Critical)
          QVERIFY2(added[0].endsWith(box.text.mid(QStringLiteral("Failed to apply fee settings:\n\n").size())),
                   qPrintable(what));
      } else {
        QVERIFY2(added.isEmpty(), qPrintable(what + ": " + added.join(" / ")));
      }
      // Checked after refusals too: a valid price next to a bad limit, as in 7000 with 1400001,
      // must not be stored on its own.
      QVERIFY2(w->state().user_cu_price_micro.load() == c.price_after, qPrintable(what));
      QVERIFY2(w->state().user_cu_limit.load() == c.limit_after, qPrintable(what));
    }
  }

  // The mode list and the cap: stored at once and saved in the settings file.
  void fee_mode_and_cap_are_kept() {
    auto* mode = velk_test::part<QComboBox>(*w, "fee_mode");
    auto* cap = velk_test::part<QLineEdit>(*w, "input_cu_price_cap");
    QCOMPARE(mode->count(), 4);
    QCOMPARE(mode->itemText(0), QStringLiteral("Fixed"));
    QCOMPARE(mode->itemText(2), QString::fromUtf8("Automatic — Medium"));
    QCOMPARE(mode->currentIndex(), 0);
    QCOMPARE(cap->text(), QStringLiteral("100000"));
    QCOMPARE(w->state().fee_mode.load(), 0);
    QCOMPARE(w->state().cu_price_cap.load(), 100'000u);

    mode->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it.
    emit mode->activated(2);
    QCOMPARE(w->state().fee_mode.load(), 2);
    QVERIFY(messages().contains(QString::fromUtf8("✅ Fee mode → Automatic — Medium")));
    struct Case {
      const char* text;
      std::uint64_t cap;
      // What the field reads once editing ends: the cap in force, without spaces, and in place of
      // any refused text.
      const char* shown;
    };
    // 25000 is stored, then "abc" and "0" are refused and leave it. " 30000 " is trimmed and
    // stored. 18446744073709551616 is 2^64, one more than a 64-bit cap can hold, so 30000 stays.
    for (const Case& c : {Case{"25000", 25'000, "25000"}, Case{"abc", 25'000, "25000"}, Case{"0", 25'000, "25000"},
                          Case{" 30000 ", 30'000, "30000"}, Case{"18446744073709551616", 30'000, "30000"}}) {
      cap->setText(QString::fromUtf8(c.text));
      // setText does not emit editingFinished either, and the cap is taken over on that signal.
      emit cap->editingFinished();
      QCOMPARE(w->state().cu_price_cap.load(), c.cap);
      QCOMPARE(cap->text(), QString::fromUtf8(c.shown));
    }
    QVERIFY(messages().contains(QString::fromUtf8("⚠️ Max price must be a whole number of at least 1: 'abc'; keeping 25000")));
    // Read back from the file, not from the window. The mode is kept there as the word "medium",
    // not as the list index 2, and the cap is the last accepted one.
    const velk::Settings saved = velk::load_settings();
    QCOMPARE(QString::fromStdString(saved.fee_mode), QStringLiteral("medium"));
    QCOMPARE(saved.cu_price_cap, 30'000u);
  }

  // Each step meets one more condition, so the next refusal comes up: first an active run, then a
  // referrer that is not locked yet, then some text in the field, and last a usable address.
  void lock_button_boxes() {
    const QString not_mining = QStringLiteral("Locking a referrer is only available while mining is active.");
    // A disabled button would swallow the click and no box would appear.
    velk_test::part<QPushButton>(*w, "refLockBtn")->setEnabled(true);
    Box box = click_expecting_box(velk_test::part<QPushButton>(*w, "refLockBtn"));
    QCOMPARE(box.title, QStringLiteral("Start mining"));
    QCOMPARE(box.text, not_mining);
    QCOMPARE(box.icon, QMessageBox::Information);

    const velk::Keypair kp = pretend_connected();
    box = click_expecting_box(velk_test::part<QPushButton>(*w, "refLockBtn"));  // connected, not mining
    QCOMPARE(box.title, QStringLiteral("Start mining"));

    // An empty handle is enough to count as an active run; no mining is started.
    w->mining_panel().set_run(velk::TaskHandle<void>());
    w->state().referrer.set(velk::ReferrerState{velk::Keypair::generate().pubkey(), true});
    box = click_expecting_box(velk_test::part<QPushButton>(*w, "refLockBtn"));
    QCOMPARE(box.title, QStringLiteral("Already locked"));
    QCOMPARE(box.text, QStringLiteral("Your referrer is already locked on-chain."));
    // With the lock still in the state, the next click would end in the "Already locked" box and
    // not reach the input.
    w->state().referrer.clear();

    // Blanks alone count as no input, so this gets the "No referrer" box and not the one for an
    // invalid address.
    velk_test::part<QLineEdit>(*w, "refInput")->setText(QStringLiteral("   "));
    box = click_expecting_box(velk_test::part<QPushButton>(*w, "refLockBtn"));
    QCOMPARE(box.title, QStringLiteral("No referrer"));
    QCOMPARE(box.text, QStringLiteral("Enter a valid referrer address first (optional)."));

    const QString prefix = QStringLiteral("Not a valid Solana address.\n\n");
    struct Case {
      QString input;
      QString reason;  // empty: the parser's own
    };
    // In Base58 each leading 1 stands for one zero byte, so "111" gives 3 bytes where an address
    // has 32. The last input has spaces around it and still gets its own reason, so the text is
    // trimmed before it is parsed.
    const std::vector<Case> cases = {
        {QStringLiteral("not an address"), QString()},
        {QStringLiteral("111"), QString()},
        {QString::fromStdString(kp.pubkey().to_base58()), QStringLiteral("Referrer cannot be your own address")},
        {QStringLiteral(" 11111111111111111111111111111111 "), QStringLiteral("Referrer cannot be the empty address")},
    };
    for (const auto& c : cases) {
      velk_test::part<QLineEdit>(*w, "refInput")->setText(c.input);
      box = click_expecting_box(velk_test::part<QPushButton>(*w, "refLockBtn"));
      QCOMPARE(box.title, QStringLiteral("Invalid referrer"));
      QCOMPARE(box.icon, QMessageBox::Warning);
      QVERIFY2(box.text.startsWith(prefix), qPrintable(box.text));
      const QString reason = box.text.mid(prefix.size());
      // For the parser's own messages it is enough that some reason follows the prefix, so their
      // wording can change without breaking this test.
      if (c.reason.isEmpty())
        QVERIFY2(!reason.isEmpty(), qPrintable(c.input));
      else
        QCOMPARE(reason, c.reason);
    }
    // None of them reached the worker.
    QVERIFY(!w->ops_panel().lock_in_flight());
    QVERIFY(velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());
  }

  // Confirms the lock and lets its task fail in the worker. The failure matters only as an end of
  // the task, after which _restore decides how the button looks.
  void one_lock_per_click_until_the_restore() {
    pretend_connected();
    w->mining_panel().set_run(velk::TaskHandle<void>());
    velk_test::part<QPushButton>(*w, "refLockBtn")->setEnabled(true);
    velk_test::part<QLineEdit>(*w, "refInput")->setText(QString::fromStdString(velk::Keypair::generate().pubkey().to_base58()));
    ModalDriver yes;
    yes.then([](QWidget* m) { wallet_test::click_later(find_button(m, QStringLiteral("Yes"))); }, "QMessageBox");
    velk_test::part<QPushButton>(*w, "refLockBtn")->click();
    QVERIFY(yes.done());
    // Off as soon as click() returns, before the worker has reported anything; this is what stops
    // a second lock.
    QVERIFY(!velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());
    velk_test::part<QPushButton>(*w, "refLockBtn")->click();  // ignored: disabled
    const QString failed = QString::fromUtf8("❌ set_referrer failed: Wallet not connected");
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(failed), 30000);
    // The restore gives the button back, unlocked.
    QTRY_VERIFY_WITH_TIMEOUT(!w->ops_panel().lock_in_flight(), 30000);
    QCOMPARE(velk_test::part<QPushButton>(*w, "refLockBtn")->text(), QStringLiteral("Lock Referrer On-Chain"));
    // Counted after the lock is no longer in flight, so a second task started by the extra click
    // would have left its own line by now.
    QCOMPARE(messages().count(failed), 1);

    // A restore after a lock: disabled, "Locked".
    w->state().referrer.set(velk::ReferrerState{velk::Keypair::generate().pubkey(), true});
    // Called directly, without a task: the locked referrer in the state alone makes it choose the
    // "Locked" look over giving the button back.
    w->ops_panel()._restore();
    QVERIFY(!velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());
    QCOMPARE(velk_test::part<QPushButton>(*w, "refLockBtn")->text(), QStringLiteral("Locked"));
  }

  void the_lock_tasks_refusal_shows_the_invalid_referrer_box() {
    Box box;
    ModalDriver driver;
    driver.then(take(box), "QMessageBox");
    const std::string reason = "Referrer X is a token account, not a wallet address";
    // Raised from another thread, as a worker task would do it. event() must not wait for the box:
    // the GUI thread is blocked in join() and could neither show it nor press OK. The box opens
    // once the wait below runs the event loop.
    std::thread([r = w->reporter(), reason] { r->event(velk::UiEvent::InvalidReferrer, reason); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 30000);
    QCOMPARE(box.title, QStringLiteral("Invalid referrer"));
    QCOMPARE(box.text, QStringLiteral("Not a valid Solana address.\n\n") + QString::fromStdString(reason));
  }

  // First the refusals, which the click settles alone without starting a task, then a transfer
  // that does start and holds the button until it ends.
  void send_form_checks_and_one_transfer_per_click() {
    pretend_connected();
    struct Case {
      const char* asset;
      const char* to;
      const char* amount;
      const char* line;  // the line the click adds
    };
    // SOL has 9 decimals and VELK 6, so 0.0000000001 SOL and 0.0000001 VELK are each a tenth of
    // the smallest unit. 18446744073709.551616 VELK is 2^64 units, one more than 64 bits hold.
    // "someone" is no valid address, yet these rows get as far as the amount, because the click
    // does not check the recipient beyond it being there.
    const std::vector<Case> cases = {
        {"SOL", "", "1", "❌ Enter recipient and amount"},
        {"VELK", "someone", "   ", "❌ Enter recipient and amount"},
        {"SOL", "someone", "0.0000000001", "❌ Invalid amount: The smallest SOL amount is 0.000000001."},
        {"VELK", "someone", "0.0000001", "❌ Invalid amount: The smallest VELK amount is 0.000001."},
        {"VELK", "someone", "1.1234567891234", "❌ Invalid amount: VELK has 6 decimals."},
        {"SOL", "someone", "0", "❌ Invalid amount: Amount must be positive"},
        {"SOL", "someone", "-1", "❌ Invalid amount: Amount must be positive"},
        {"VELK", "someone", "18446744073709.551616", "❌ Invalid amount: Amount is too large"},
        {"SOL", "someone", "abc", "❌ Invalid amount: "},
        {"SOL", "someone", "nan", "❌ Invalid amount: "},
    };
    for (const auto& c : cases) {
      velk_test::part<QComboBox>(*w, "assetDropdown")->setCurrentText(QString::fromUtf8(c.asset));
      velk_test::part<QLineEdit>(*w, "send_to_address")->setText(QString::fromUtf8(c.to));
      velk_test::part<QLineEdit>(*w, "send_amount")->setText(QString::fromUtf8(c.amount));
      const int before = messages().size();
      velk_test::part<QPushButton>(*w, "btn_send")->click();
      const QStringList added = messages().mid(before);
      QVERIFY2(added.size() == 1 && added[0].startsWith(QString::fromUtf8(c.line)),
               qPrintable(QString::fromUtf8(c.amount) + ": " + added.join(" / ")));
      // A refused click must leave the form usable, or one typing error would block the button for
      // good.
      QVERIFY(!w->ops_panel().send_in_flight());
      QVERIFY(velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
    }

    // A valid form: the button is off from the click until the task has ended.
    velk_test::part<QComboBox>(*w, "assetDropdown")->setCurrentText(QStringLiteral("SOL"));
    // The click accepts this text and starts the task, which then fails in the worker.
    velk_test::part<QLineEdit>(*w, "send_to_address")->setText(QStringLiteral("not-checked-by-the-click"));
    velk_test::part<QLineEdit>(*w, "send_amount")->setText(QStringLiteral("0.5"));
    velk_test::part<QPushButton>(*w, "btn_send")->click();
    QVERIFY(!velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
    QVERIFY(w->ops_panel().send_in_flight());
    velk_test::part<QPushButton>(*w, "btn_send")->click();  // a double click sends once
    const QString failed = QString::fromUtf8("❌ SOL transfer failed: ");
    QTRY_VERIFY_WITH_TIMEOUT(!w->ops_panel().send_in_flight(), 30000);
    QVERIFY(velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
    // One line means one task ran. It is counted after the transfer has ended, so a late second
    // failure is not missed.
    QCOMPARE(velk_test::lines_starting(*w, failed).size(), 1);

    // The form disabled meanwhile (a disconnect): the button stays off.
    velk_test::part<QComboBox>(*w, "assetDropdown")->setCurrentText(QStringLiteral("VELK"));
    // The recipient and the amount are still those of the transfer before, so the form is valid
    // again with only the asset changed.
    velk_test::part<QPushButton>(*w, "btn_send")->click();
    QVERIFY(w->ops_panel().send_in_flight());
    // Done while the transfer is still in flight. Its end may switch the button on only if the
    // form is still enabled, or a disconnected window would offer to send.
    velk_test::part<QLineEdit>(*w, "send_amount")->setEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT(!w->ops_panel().send_in_flight(), 30000);
    QVERIFY(!velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
  }

  // The event carries the address the dialog has to show. Taking the active wallet from the list
  // would ask the user to fund the wrong one.
  void unfunded_lock_opens_the_funding_dialog_for_the_connected_wallet() {
    const velk::Keypair connected = velk::Keypair::generate();
    // The list's active wallet is another one by now.
    write_active_wallet(QString::fromStdString(velk::Keypair::generate().pubkey().to_base58()));
    QString shown;
    ModalDriver driver;
    driver.then(
        [&shown](QWidget* dlg) {
          // Each field found overwrites the one before, so the text of the last one is compared.
          for (auto* edit : dlg->findChildren<QLineEdit*>()) shown = edit->text();
          wallet_test::click_later(find_button(dlg, QStringLiteral("Close")));
        },
        "QDialog");
    // The thread gets its own copies of the reporter and the address, and join() ends it before
    // the dialog is awaited.
    std::thread([r = w->reporter(), a = connected.pubkey().to_base58()] { r->event(velk::UiEvent::ShowUnfunded, a); })
        .join();
    QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 30000);
    QCOMPARE(shown, QString::fromStdString(connected.pubkey().to_base58()));
  }

  void counts_line_and_the_counts_loops_handle() {
    w->mining_panel()._render_miners_label(0u, 0u);
    QCOMPARE(velk_test::part<QLabel>(*w, "minersLabel")->text(), QStringLiteral("Miners (registered): 0 | Your referrals: 0"));
    // A referral count that is not known is shown as 0, the same as a real zero.
    w->mining_panel()._render_miners_label(7u, std::nullopt);
    QCOMPARE(velk_test::part<QLabel>(*w, "minersLabel")->text(), QStringLiteral("Miners (registered): 7 | Your referrals: 0"));

    // No worker loop: the warning, no handle.
    w->mining_panel()._start_counts_loop(nullptr);
    // The program passed in is null, and the answer is still the line about the event loop.
    QVERIFY(messages().contains(QString::fromUtf8("⚠️ Event loop not running; will start counts loop after connect.")));
    QVERIFY(!w->mining_panel().counts_task());

    pretend_connected();
    // The IDL describes just the MinerData account with its referrer. Listings go to StuckSource,
    // which holds the loop in its first read.
    auto program = velk::AnchorProgram::from_idl_text(
        R"({"version":"0.1.0","name":"velk","instructions":[],"accounts":[{"name":"MinerData","type":{"kind":"struct","fields":[{"name":"referrer","type":"publicKey"}]}}]})",
        velk::Keypair::generate().pubkey(), std::make_shared<StuckSource>());
    w->mining_panel()._start_counts_loop(program);
    // Known at once, before the worker has even started the task.
    QVERIFY(w->mining_panel().counts_task());
    // A copy of the first handle, needed because the second start replaces the one the panel
    // keeps.
    const velk::TaskHandle<void> first = *w->mining_panel().counts_task();
    w->mining_panel()._start_counts_loop(program);
    QVERIFY(w->mining_panel().counts_task());
    // Its listing would sleep for an hour, so it can be done by now only because the second start
    // cancelled it.
    QTRY_VERIFY_WITH_TIMEOUT(first.done(), 30000);
    // The new loop is still running, so starting it ended the old loop alone.
    QVERIFY(!w->mining_panel().counts_task()->done());
    w->mining_panel().counts_task()->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(w->mining_panel().counts_task()->done(), 30000);
  }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestOps)
#include "test_ops.moc"
