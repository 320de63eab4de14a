// Connect and disconnect: the window's side of the connection. The routine
// itself and the checks of the wallet files live in core/flows/connection.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <exception>
#include <utility>
#include <variant>

#include "app/flag_scope.h"
#include "app/main_window.h"
#include "core/flows/balances.h"
#include "core/flows/connection.h"
#include "core/flows/counts.h"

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

velk::Awaitable<void> first_pass() { co_return; }

}  // namespace

void SolanaVelkMiner::start_worker() {
  loop = std::make_unique<velk::WorkerLoop>(log_sink());
  // Nothing is handed over before the new thread runs its loop: one pass
  // through it proves that.
  BusyCursor busy;
  (void)loop->submit(first_pass()).wait_for(flow_config->worker_start_wait);
}

void SolanaVelkMiner::_start_balance_loop() { velk::_start_balance_loop(flow_env()); }

void SolanaVelkMiner::_stop_balance_loop() { velk::_stop_balance_loop(flow_env()); }

void SolanaVelkMiner::_on_connected_controls() {
  connectBtn->setText(QStringLiteral("Disconnect Wallet"));
  startBtn->setEnabled(!_mining_has_ended());
  copy_address_btn->setEnabled(true);
}

void SolanaVelkMiner::toggle_wallet_connection() {
  // One attempt at a time: a click let through by a log call inside this
  // handler, or one made while a late routine still runs, changes nothing.
  const bool routine_running = connect_task && !connect_task->done();
  if (_toggling_connection || (!wallet_connected.load() && routine_running)) {
    const bool was_blocked = connectBtn->blockSignals(true);
    connectBtn->setChecked(!connectBtn->isChecked());  // undo the click's toggle
    connectBtn->blockSignals(was_blocked);
    log(QStringLiteral("⏳ A connection attempt is still running; please wait."), QStringLiteral("INFO"));
    return;
  }
  FlagScope toggling(_toggling_connection);

  if (wallet_connected.load()) {
    // ---- disconnect ----
    wallet_connected.store(false);
    connectBtn->setText(QStringLiteral("Connect Wallet"));
    startBtn->setEnabled(false);
    log(QStringLiteral("🔌 Wallet disconnected"), QStringLiteral("INFO"));

    if (hashrateTimer && hashrateTimer->isActive()) hashrateTimer->stop();

    std::optional<velk::TaskHandleBase> counts;
    if (miner_count_task) {
      counts = *miner_count_task;
      if (loop) loop->post([t = *miner_count_task] { t.cancel(); });
      miner_count_task.reset();
    }
    if (auto refresh = app->take_refresh_future(); refresh && loop) loop->post([t = *refresh] { t.cancel(); });

    if (loop && loop->running()) {
      BusyCursor busy;
      try {
        (void)loop->submit(velk::_graceful_shutdown_tasks(flow_env(), counts)).wait_for(flow_config->shutdown_wait);
      } catch (...) {
        // A time-out or failure of the shutdown does not stop the disconnect.
      }
    }
    if (loop) {
      BusyCursor busy;
      try {
        loop->stop();
        loop->join();
      } catch (const std::exception& e) {
        log(QStringLiteral("❌ Error stopping loop: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
      }
      loop.reset();
      // The worker has ended: its own fields can be reset from here.
      app->balance_task.reset();
      app->balance_retry_pending = false;
      // Deliver what it queued before it ended (a balance line, say) now, so
      // that none of it lands on the cleared displays below.
      QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
      wallet_connected.store(false);
      connectBtn->setText(QStringLiteral("Connect Wallet"));
    }
    connect_task.reset();

    app->chain.clear_connection();

    set_label_text(minersLabel, QString::fromUtf8(velk::MINERS_LINE_UNKNOWN.data(), int(velk::MINERS_LINE_UNKNOWN.size())));
    app->referrer.clear();
    _update_ref_ui();
    set_label_text(balanceLabel, QStringLiteral("SOL: 0.000000 | VELK: 0.000000"));

    for (QWidget* wdg : {static_cast<QWidget*>(assetDropdown), static_cast<QWidget*>(send_to_address),
                         static_cast<QWidget*>(send_amount), static_cast<QWidget*>(btn_send)})
      wdg->setEnabled(false);
    for (QWidget* wdg : {static_cast<QWidget*>(walletDropdown), static_cast<QWidget*>(btn_new_wallet),
                         static_cast<QWidget*>(btn_delete_wallet), static_cast<QWidget*>(btn_import_wallet),
                         static_cast<QWidget*>(connectBtn)})
      wdg->setEnabled(true);
    return;
  }

  // ---- connect ----
  try {
    if (!loop) start_worker();
    if (!_connect_wallet_clicked()) {
      connectBtn->setChecked(false);
      log(QStringLiteral("⚠️ Wallet connection cancelled or failed"), QStringLiteral("WARN"));
      return;
    }
    for (QWidget* wdg : {static_cast<QWidget*>(assetDropdown), static_cast<QWidget*>(send_to_address),
                         static_cast<QWidget*>(send_amount), static_cast<QWidget*>(btn_send)})
      wdg->setEnabled(true);
    for (QWidget* wdg : {static_cast<QWidget*>(walletDropdown), static_cast<QWidget*>(btn_new_wallet),
                         static_cast<QWidget*>(btn_delete_wallet), static_cast<QWidget*>(btn_import_wallet)})
      wdg->setEnabled(false);
    // Only a search still going greys Connect: one that ended with mining keeps its handle.
    if (_mining_running()) connectBtn->setEnabled(false);
  } catch (const std::exception& e) {
    log(QStringLiteral("❌ Error starting connection: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
    connectBtn->setChecked(false);
  }
}

bool SolanaVelkMiner::_needs_funding(const QString& address) {
  BusyCursor busy;
  return velk::needs_funding(flow_config, address.toStdString(), log_sink());
}

bool SolanaVelkMiner::_connect_wallet_clicked() {
  auto read = velk::read_connect_request();
  if (auto* failure = std::get_if<velk::ConnectCheckFailure>(&read)) {
    log(qs(failure->log_line), QStringLiteral("ERROR"));
    emit wallet_failed_signal(qs(failure->reason));
    return false;
  }
  const velk::ConnectRequest& req = std::get<velk::ConnectRequest>(read);
  const QString address = qs(req.address);

  bool empty = false;
  try {
    empty = _needs_funding(address);
  } catch (const velk::BalanceCheckError& e) {
    // An unreadable balance is not an empty wallet: no funding question.
    log(QStringLiteral("❌ Could not check wallet balance: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
    emit wallet_failed_signal(QStringLiteral("Balance check failed: ") + QString::fromUtf8(e.what()));
    return false;
  }
  if (empty) {
    log(QStringLiteral("⚠️ Wallet %1... needs funding").arg(address.left(8)), QStringLiteral("WARN"));
    const auto answer = QMessageBox::question(this, QStringLiteral("Wallet Funding Required"),
                                              QStringLiteral("Wallet '%1' has no funds. Fund now?").arg(qs(req.friendly_name)),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
      log(QStringLiteral("⚠️ Funding cancelled by user"), QStringLiteral("WARN"));
      emit wallet_failed_signal(QStringLiteral("Funding cancelled by user"));
      return false;
    }
    emit show_unfunded_signal(address);
    return false;
  }

  if (!loop || !loop->running()) {
    log(QStringLiteral("⚠️ Event loop not running, restarting"), QStringLiteral("WARN"));
    if (loop) {
      loop->join();
      loop.reset();
    }
    start_worker();
  }

  connect_task = loop->submit(velk::_connect_wallet(flow_env(), req.address, req.secret));
  std::exception_ptr failure;
  bool ok = false;
  bool timed_out = false;
  {
    BusyCursor busy;
    try {
      ok = connect_task->get(flow_config->connect_wait);
    } catch (const velk::TimeoutError&) {
      timed_out = true;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (ok) {
    emit wallet_connected_signal();
    return true;
  }
  if (timed_out) {
    // The routine runs on; its own signals still arrive.
    log(QStringLiteral("❌ Connection timed out after 15s"), QStringLiteral("ERROR"));
    emit wallet_failed_signal(QStringLiteral("Connection timeout - check network or RPC"));
    return false;
  }
  if (failure) {
    const QString text = QString::fromStdString(velk::error_text(failure));
    log(QStringLiteral("❌ Error during wallet connection: ") + text, QStringLiteral("ERROR"));
    emit wallet_failed_signal(QStringLiteral("Connection error: ") + text);
    return false;
  }
  log(QStringLiteral("⚠️ Wallet connection failed"), QStringLiteral("WARN"));
  emit wallet_failed_signal(QStringLiteral("Connection failed"));
  return false;
}
