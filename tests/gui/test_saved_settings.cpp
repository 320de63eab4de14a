// The settings that stay: the fee form's values (applied again at start),
// the send form's asset and the window's frame survive a restart; the
// expensive-fee question; a damaged file or value is ignored with a line.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <string>

#include "core/config/settings.h"
#include "support/gui_support.h"
#include "support/panels.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using velk_test::part;

class TestSavedSettings : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }

  // The same APPDATA, a new window: what a restart of the program sees;
  // `file`, when given, is the settings file the new window finds (written
  // after the old window saved its frame on closing).
  void restart(const QByteArray& file = {}) {
    w->close();
    w.reset();
    if (!file.isEmpty()) velk_test::write_file(QString::fromStdString(velk::settings_path()), file);
    w = std::make_unique<SolanaVelkMiner>();
    w->show();
  }

  // Applies the fee form, answering the boxes it shows with `answers` in turn.
  QStringList apply_fee(const QString& price, const QString& limit, const QStringList& answers) {
    part<QLineEdit>(*w, "input_cu_price")->setText(price);
    part<QLineEdit>(*w, "input_cu_limit")->setText(limit);
    QStringList texts;
    ModalDriver driver;
    for (const QString& answer : answers)
      driver.then(
          [&texts, answer](QWidget* m) {
            texts << qobject_cast<QMessageBox*>(m)->text();
            wallet_test::click_later(find_button(m, answer));
          },
          "QMessageBox");
    part<QPushButton>(*w, "btn_set_fee")->click();
    [&] { QVERIFY(driver.done()); }();
    return texts;
  }

 private slots:
  void init() {
    use_screen(QSize(1600, 1000));
    open_window(velk_test::startup_config());
    w->show();
    w->state().wallet_connected = true;  // the fee form applies only while connected
  }
  void cleanup() {
    wallet_test::close_leftover_modals();
    close_window();
  }

  void fee_asset_and_frame_survive_a_restart() {
    QCOMPARE(apply_fee(QStringLiteral("5000"), QStringLiteral("300000"), {QStringLiteral("OK")}).value(0),
             QString::fromUtf8("Compute Unit Price: 5000 μ-lamports\nCompute Unit Limit: 300000"));
    part<QComboBox>(*w, "assetDropdown")->setCurrentText(QStringLiteral("VELK"));
    const QRect frame(120, 80, 900, 760);
    w->setGeometry(frame);
    QTRY_COMPARE(w->geometry(), frame);

    restart();
    QCOMPARE(part<QLineEdit>(*w, "input_cu_price")->text(), QStringLiteral("5000"));
    QCOMPARE(part<QLineEdit>(*w, "input_cu_limit")->text(), QStringLiteral("300000"));
    // Applied as if applied again: the next claim and lock use them.
    QCOMPARE(w->state().user_cu_price_micro.load(), 5000u);
    QCOMPARE(w->state().user_cu_limit.load(), 300000u);
    QVERIFY(messages().contains(QString::fromUtf8("ℹ️ Saved fee settings → price 5000 μ-lamports/CU, limit 300000")));
    QCOMPARE(part<QComboBox>(*w, "assetDropdown")->currentText(), QStringLiteral("VELK"));
    QCOMPARE(w->geometry(), frame);
  }

  void the_limit_bound_and_the_expensive_fee_question() {
    // 1,400,001 is refused and 1,400,000 taken.
    QCOMPARE(apply_fee(QStringLiteral("50"), QStringLiteral("1400001"), {QStringLiteral("OK")}).value(0),
             QStringLiteral("Failed to apply fee settings:\n\nCompute Unit Limit cannot exceed 1,400,000."));
    QCOMPARE(w->state().user_cu_limit.load(), 0u);
    apply_fee(QStringLiteral("50"), QStringLiteral("1400000"), {QStringLiteral("OK")});
    QCOMPARE(w->state().user_cu_limit.load(), 1'400'000u);

    // 10^12 μ-lamports at 200,000 units is 200 SOL a transaction: No keeps the old settings.
    const QStringList asked = apply_fee(QStringLiteral("1000000000000"), QStringLiteral("200000"), {QStringLiteral("No")});
    QCOMPARE(asked, QStringList{"This fee is 200 SOL per transaction. Apply it?"});
    QCOMPARE(w->state().user_cu_price_micro.load(), 50u);
    QCOMPARE(w->state().user_cu_limit.load(), 1'400'000u);
    QCOMPARE(velk::load_settings().cu_price_micro, 50u);

    // Yes applies and saves it.
    const QStringList applied = apply_fee(QStringLiteral("1000000000000"), QStringLiteral("200000"),
                                          {QStringLiteral("Yes"), QStringLiteral("OK")});
    QCOMPARE(applied.size(), 2);
    QCOMPARE(w->state().user_cu_price_micro.load(), 1'000'000'000'000u);
    QCOMPARE(velk::load_settings().cu_limit, 200'000u);

    // Exactly 0.01 SOL is not asked about.
    QCOMPARE(apply_fee(QStringLiteral("50000000"), QStringLiteral("200000"), {QStringLiteral("OK")}).size(), 1);
  }

  void a_damaged_file_or_value_is_ignored_with_a_line() {
    restart("{\"cu_price_micro\": 5000, \"cu_li");
    const QStringList lines = messages();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& m) {
      return m.startsWith(QString::fromUtf8("⚠️ Settings file ")) && m.endsWith(QStringLiteral("is damaged; using the defaults"));
    }));
    QVERIFY(part<QLineEdit>(*w, "input_cu_price")->text().isEmpty());
    QCOMPARE(part<QLineEdit>(*w, "input_cu_price")->placeholderText(), QStringLiteral("50"));
    QCOMPARE(part<QLineEdit>(*w, "input_cu_limit")->placeholderText(), QStringLiteral("200000"));
    QCOMPARE(w->state().user_cu_price_micro.load(), 0u);

    restart("{\"cu_price_micro\": 7, \"cu_limit\": 2000000, \"asset\": \"BTC\"}");
    QVERIFY(messages().contains(QString::fromUtf8(
        "⚠️ Saved compute unit limit 2000000 is invalid; ignored: Compute Unit Limit cannot exceed 1,400,000.")));
    QVERIFY(messages().contains(QString::fromUtf8("⚠️ Saved asset \"BTC\" is invalid; ignored")));
    // The valid value still applies; the invalid ones leave their defaults.
    QCOMPARE(w->state().user_cu_price_micro.load(), 7u);
    QCOMPARE(part<QLineEdit>(*w, "input_cu_price")->text(), QStringLiteral("7"));
    QCOMPARE(w->state().user_cu_limit.load(), 0u);
    QVERIFY(part<QLineEdit>(*w, "input_cu_limit")->text().isEmpty());
    QCOMPARE(part<QComboBox>(*w, "assetDropdown")->currentText(), QStringLiteral("SOL"));
  }

  void a_frame_on_no_screen_opens_centred() {
    restart("{\"window\": {\"x\": 9000, \"y\": 9000, \"width\": 800, \"height\": 700}}");
    QVERIFY(messages().contains(QString::fromUtf8("ℹ️ Saved window position is on no screen; opening centred")));
    QCOMPARE(w->geometry(), w->opening_geometry());
  }
};

QTEST_MAIN(TestSavedSettings)
#include "test_saved_settings.moc"
