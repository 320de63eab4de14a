// Connect and disconnect: the window's side of the connection. The routine
// itself and the checks of the wallet files live in core/flows/connection.
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <utility>
#include <variant>

#include "app/flag_scope.h"
#include "app/window_context.h"
#include "chain/chain_panel.h"
#include "core/flows/report_text.h"
#include "core/flows/balances.h"
#include "core/flows/connection.h"
#include "wallet/wallet_password.h"

using velk_chain::ChainPanel;

namespace {

// The busy cursor while the GUI thread waits on the worker or the network.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void ChainPanel::_start_balance_loop() { velk::_start_balance_loop(ctx_.flow_env()); }

void ChainPanel::_stop_balance_loop() { velk::_stop_balance_loop(ctx_.flow_env()); }

void ChainPanel::toggle_wallet_connection() {
  velk::AppState& app = ctx_.state();
  // One attempt at a time: a click let through by a log call inside this
  // handler, or one made while a late routine still runs, changes nothing.
  if (_toggling_connection || (!app.wallet_connected.load() && connect_running())) {
    const bool was_blocked = connectBtn->blockSignals(true);
    connectBtn->setChecked(!connectBtn->isChecked());  // undo the click's toggle
    connectBtn->blockSignals(was_blocked);
    ctx_.log(QStringLiteral("⏳ A connection attempt is still running; please wait."), QStringLiteral("INFO"));
    return;
  }
  FlagScope toggling(_toggling_connection);

  if (app.wallet_connected.load()) {
    // ---- disconnect ----
    app.wallet_connected.store(false);
    connectBtn->setText(QStringLiteral("Connect Wallet"));
    ctx_.log(QStringLiteral("🔌 Wallet disconnected"), QStringLiteral("INFO"));

    const std::optional<velk::TaskHandleBase> counts = ctx_.before_disconnect();
    if (counts && ctx_.worker()) ctx_.worker()->post([t = *counts] { t.cancel(); });
    if (auto refresh = app.take_refresh_future(); refresh && ctx_.worker())
      ctx_.worker()->post([t = *refresh] { t.cancel(); });

    if (ctx_.worker_running()) {
      BusyCursor busy;
      try {
        (void)ctx_.worker()
            ->submit(velk::_graceful_shutdown_tasks(ctx_.flow_env(), counts))
            .wait_for(ctx_.flow_config()->shutdown_wait);
      } catch (...) {
        // A time-out or failure of the shutdown does not stop the disconnect.
      }
    }
    if (ctx_.worker()) {
      BusyCursor busy;
      try {
        ctx_.stop_worker();
      } catch (const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Error stopping loop: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
      }
      // The worker has ended: its own fields can be reset from here.
      app.balance_task.reset();
      app.balance_retry_pending = false;
      // Deliver what it queued before it ended (a balance line, say) now, so
      // that none of it lands on the cleared displays below.
      QCoreApplication::sendPostedEvents(ctx_.window_widget(), QEvent::MetaCall);
      app.wallet_connected.store(false);
      connectBtn->setText(QStringLiteral("Connect Wallet"));
    }
    connect_task.reset();

    app.chain.clear_connection();
    app.referrer.clear();
    ctx_.after_disconnect();
    balanceLabel->setText(QString::fromUtf8(velk::BALANCE_LINE_ZERO.data(), int(velk::BALANCE_LINE_ZERO.size())));
    connectBtn->setEnabled(true);
    return;
  }

  // ---- connect ----
  try {
    if (!ctx_.worker()) ctx_.start_worker();
    if (!_connect_wallet_clicked()) {
      connectBtn->setChecked(false);
      ctx_.log(QStringLiteral("⚠️ Wallet connection cancelled or failed"), QStringLiteral("WARN"));
      return;
    }
    ctx_.after_connect();
    // Only a search still going greys Connect: one that ended with mining keeps its handle.
    if (ctx_.mining_running()) connectBtn->setEnabled(false);
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Error starting connection: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
    connectBtn->setChecked(false);
  }
}

void ChainPanel::connect_now() {
  if (ctx_.state().wallet_connected.load() || connect_running() || _toggling_connection) return;
  if (connectBtn->isEnabled()) connectBtn->click();
}

bool ChainPanel::_needs_funding(const QString& address) {
  BusyCursor busy;
  return velk::needs_funding(ctx_.flow_config(), address.toStdString(), ctx_.log_sink());
}

bool ChainPanel::_connect_wallet_clicked() {
  auto read = velk::read_connect_request(velk_wallet::connect_password_prompt(ctx_.window_widget()));
  if (auto* failure = std::get_if<velk::ConnectCheckFailure>(&read)) {
    ctx_.log(qs(failure->log_line), failure->cancelled ? QStringLiteral("WARN") : QStringLiteral("ERROR"));
    if (failure->wrong_password) velk_wallet::show_wrong_password(ctx_.window_widget());
    emit wallet_failed(qs(failure->reason));
    return false;
  }
  const velk::ConnectRequest& req = std::get<velk::ConnectRequest>(read);
  const QString address = qs(req.address);

  bool empty = false;
  try {
    empty = _needs_funding(address);
  } catch (const velk::BalanceCheckError& e) {
    // An unreadable balance is not an empty wallet: no funding question.
    ctx_.log(QStringLiteral("❌ Could not check wallet balance: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
    emit wallet_failed(QStringLiteral("Balance check failed: ") + QString::fromUtf8(e.what()));
    return false;
  }
  if (empty) {
    ctx_.log(QStringLiteral("⚠️ Wallet %1... needs funding").arg(address.left(8)), QStringLiteral("WARN"));
    const auto answer = QMessageBox::question(ctx_.window_widget(), QStringLiteral("Wallet Funding Required"),
                                              QStringLiteral("Wallet '%1' has no funds. Fund now?").arg(qs(req.friendly_name)),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
      ctx_.log(QStringLiteral("⚠️ Funding cancelled by user"), QStringLiteral("WARN"));
      emit wallet_failed(QStringLiteral("Funding cancelled by user"));
      return false;
    }
    // Connect Now, after an airdrop the dialog confirmed, goes on with this connection.
    if (!ctx_.open_funding(address)) return false;
  }

  if (!ctx_.worker_running()) {
    ctx_.log(QStringLiteral("⚠️ Event loop not running, restarting"), QStringLiteral("WARN"));
    if (ctx_.worker()) ctx_.stop_worker();
    ctx_.start_worker();
  }

  connect_task = ctx_.worker()->submit(velk::_connect_wallet(ctx_.flow_env(), req.address, req.secret));
  std::exception_ptr failure;
  bool ok = false;
  bool timed_out = false;
  {
    BusyCursor busy;
    try {
      ok = connect_task->get(ctx_.flow_config()->connect_wait);
    } catch (const velk::TimeoutError&) {
      timed_out = true;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (ok) {
    emit wallet_connected();
    return true;
  }
  if (timed_out) {
    // The routine runs on; its own signals still arrive.
    ctx_.log(QStringLiteral("❌ Connection timed out after 15s"), QStringLiteral("ERROR"));
    emit wallet_failed(QStringLiteral("Connection timeout - check network or RPC"));
    return false;
  }
  if (failure) {
    const QString text = QString::fromStdString(velk::error_text(failure));
    ctx_.log(QStringLiteral("❌ Error during wallet connection: ") + text, QStringLiteral("ERROR"));
    emit wallet_failed(QStringLiteral("Connection error: ") + text);
    return false;
  }
  ctx_.log(QStringLiteral("⚠️ Wallet connection failed"), QStringLiteral("WARN"));
  emit wallet_failed(QStringLiteral("Connection failed"));
  return false;
}
