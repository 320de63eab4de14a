// The funding dialog's airdrop button against the local cluster: it shows
// once the cluster is known not to be mainnet (the dialog does not wait for
// that), gets 1 SOL confirmed, is absent for a node that reports mainnet's
// genesis hash or cannot be asked, and a refused airdrop is logged.
#include <QAbstractButton>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <string>

#include <nlohmann/json.hpp>

#include "support/panels.h"
#include "core/config/config.h"
#include "core/flows/airdrop.h"
#include "core/solana/keypair.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/window_test.h"
#include "test_cluster.h"

using velk::testing::TestCluster;
using velk_test::find_button;
using velk_test::ModalDriver;

namespace {

const QString kButton = QStringLiteral("Request Airdrop (1 SOL)");
const QString kConfirmed = QString::fromUtf8("💧 Airdrop of 1 SOL confirmed: ");
const QString kFailed = QString::fromUtf8("❌ Airdrop failed: ");
constexpr int kChainWait = 60000;  // ms; a loaded machine may be slow

}  // namespace

class TestAirdrop : public velk_test::WindowTest {
  Q_OBJECT

 private:
  TestCluster* cluster = nullptr;
  QString address;

  // A window on the cluster (reset to its start settings), or on `rpc_url`.
  void open_on(const std::string& rpc_url = {}) {
    velk::AppConfig cfg = velk_test::cluster_config();
    if (!rpc_url.empty()) cfg.rpc_url = rpc_url;
    open_window(cfg);
    address = QString::fromStdString(velk::Keypair::generate().pubkey().to_base58());
    write_active_wallet(address);
    w->show();
  }

  QStringList messages() const { return velk_test::log_messages(*w); }
  // The first log message that starts with `start`, "" when none.
  QString line_starting(const QString& start) const { return velk_test::lines_starting(*w, start).value(0); }
  std::uint64_t lamports() const { return velk_test::lamports(address.toStdString()); }

  // Opens the funding dialog and clicks the airdrop button once it shows;
  // the dialog closes when the airdrop has ended (a line starting with `end`).
  void airdrop_through_dialog(const QString& end) {
    ModalDriver driver;
    driver.then([&](QWidget* dlg) {
      const auto close = qScopeGuard([dlg] { find_button(dlg, QStringLiteral("Close"))->click(); });
      QTRY_VERIFY_WITH_TIMEOUT(find_button(dlg, kButton) && find_button(dlg, kButton)->isVisible(), kChainWait);
      QAbstractButton* button = find_button(dlg, kButton);
      button->click();
      // The click only hands the work over: nothing has come back yet.
      QVERIFY(!button->isEnabled());
      QVERIFY(line_starting(end).isEmpty());
      QTRY_VERIFY_WITH_TIMEOUT(!line_starting(end).isEmpty(), kChainWait);
      QTRY_VERIFY(button->isEnabled());
    });
    w->help_panel()._show_unfunded_wallet_message();
    QVERIFY(driver.done());
  }

 private slots:
  void initTestCase() { cluster = &velk_test::cluster(); }
  void cleanup() { close_window(); }

  void button_on_local_cluster_gets_one_sol_confirmed() {
    open_on();
    // The dialog opens at once, while the node is still asked.
    cluster->fault({{"method", "getGenesisHash"}, {"kind", "delay"}, {"ms", 3000}});
    ModalDriver driver;
    bool hidden_at_first = false;
    driver.then([&](QWidget* dlg) {
      const auto close = qScopeGuard([dlg] { find_button(dlg, QStringLiteral("Close"))->click(); });
      hidden_at_first = find_button(dlg, kButton) && !find_button(dlg, kButton)->isVisible();
      QTRY_VERIFY_WITH_TIMEOUT(find_button(dlg, kButton) && find_button(dlg, kButton)->isVisible(), kChainWait);
      velk_test::maybe_shoot("funding_airdrop.png");
    });
    w->help_panel()._show_unfunded_wallet_message();
    QVERIFY(driver.done());
    QVERIFY(hidden_at_first);

    QCOMPARE(lamports(), 0u);
    airdrop_through_dialog(kConfirmed);
    const QString line = line_starting(kConfirmed);
    const std::string signature = line.mid(kConfirmed.size()).toStdString();
    const nlohmann::json status = cluster->call("getSignatureStatuses", {nlohmann::json::array({signature})});
    QVERIFY2(status.at("value").at(0).is_object(), qPrintable(line));
    QVERIFY(status.at("value").at(0).at("err").is_null());
    QCOMPARE(lamports(), velk::AIRDROP_LAMPORTS);
    QVERIFY(line_starting(kFailed).isEmpty());
  }

  void no_button_on_mainnet_or_a_node_that_cannot_tell() {
    struct Case {
      const char* name;
      bool mainnet_hash;
      bool reachable;
    };
    for (const Case& c : {Case{"mainnet genesis", true, true}, Case{"unreachable node", false, false}}) {
      // Port 9 (discard) on loopback: nothing listens there.
      open_on(c.reachable ? std::string() : std::string("http://127.0.0.1:9"));
      if (c.mainnet_hash)
        cluster->call("velkTest_options", {{{"genesisHash", std::string(velk::MAINNET_GENESIS_HASH)}}});
      cluster->reset_stats();
      ModalDriver driver;
      driver.then([&](QWidget* dlg) {
        const auto close = qScopeGuard([dlg] { find_button(dlg, QStringLiteral("Close"))->click(); });
        // The button goes once the answer (or the failure) is in.
        QTRY_VERIFY_WITH_TIMEOUT(find_button(dlg, kButton) == nullptr, kChainWait);
      });
      w->help_panel()._show_unfunded_wallet_message();
      QVERIFY2(driver.done(), c.name);
      if (QTest::currentTestFailed()) return;
      QCOMPARE(cluster->requests("getGenesisHash"), c.reachable ? 1 : 0);
      close_window();
    }
  }

  void refused_airdrop_is_logged_and_the_button_comes_back() {
    struct Case {
      const char* name;
      nlohmann::json fault;
      QString text;
    };
    const Case cases[] = {
        {"faucet refuses",
         {{"method", "requestAirdrop"}, {"kind", "rpcError"}, {"code", -32603},
          {"message", "airdrop request failed. This can happen when the rate limit is reached."}},
         QStringLiteral("airdrop request failed. This can happen when the rate limit is reached.")},
        {"rate limited", {{"method", "requestAirdrop"}, {"kind", "http"}, {"status", 429}, {"count", -1}},
         QStringLiteral("429")},
    };
    for (const Case& c : cases) {
      open_on();
      cluster->fault(c.fault);
      airdrop_through_dialog(kFailed);
      const QString line = line_starting(kFailed);
      QVERIFY2(line.contains(c.text), qPrintable(QString::fromUtf8(c.name) + ": " + line));
      QVERIFY2(line_starting(kConfirmed).isEmpty(), c.name);
      QCOMPARE(lamports(), 0u);
      close_window();
    }
  }
};

QTEST_MAIN(TestAirdrop)
#include "test_airdrop.moc"
