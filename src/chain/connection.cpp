// Connect and disconnect: the window's side of the connection. Nothing here
// waits: the funding check, the routine and the shutdown run on the worker
// loop, and each step below reacts to the completion of the one before,
// posted back to the GUI thread. The routine itself and the checks of the
// wallet files live in core/flows/connection.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "app/window_context.h"
#include "chain/chain_panel.h"
#include "core/flows/balances.h"
#include "core/flows/connection.h"
#include "core/flows/report_text.h"
#include "wallet/wallet_password.h"

using velk_chain::ChainPanel;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

using Ended = velk_chain::ChainPanel::StepEnd;

velk::Awaitable<void> check_funding(std::shared_ptr<const velk::FlowConfig> cfg, std::string address,
                                    velk::LogSink log, std::function<void(Ended)> done) {
  Ended out;
  try {
    out.value = co_await velk::_needs_funding(std::move(cfg), std::move(address), std::move(log));
  } catch (const velk::BalanceCheckError& e) {
    out.funding_unknown = true;
    out.error = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    out.funding_unknown = true;
    out.error = QString::fromUtf8(e.what());
  }
  done(out);
}

velk::Awaitable<void> run_routine(velk::FlowEnv env, std::string address, std::string secret,
                                  std::function<void(Ended)> done) {
  Ended out;
  std::exception_ptr failure;
  try {
    out.value = co_await velk::_connect_wallet(env, std::move(address), std::move(secret));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) out.error = QString::fromStdString(velk::error_text(failure));
  done(out);
}

velk::Awaitable<void> shut_down_tasks(velk::FlowEnv env, std::optional<velk::TaskHandleBase> counts,
                                      std::function<void()> done) {
  co_await velk::_graceful_shutdown_tasks(std::move(env), std::move(counts));
  done();
}

}  // namespace

void ChainPanel::_start_balance_loop() { velk::_start_balance_loop(ctx_.flow_env()); }

void ChainPanel::_stop_balance_loop() { velk::_stop_balance_loop(ctx_.flow_env()); }

std::function<void(Ended)> ChainPanel::on_gui_for(std::uint64_t attempt, void (ChainPanel::*step)(std::uint64_t, Ended)) {
  return [this, attempt, step](Ended e) { ctx_.on_gui([this, attempt, step, e] { (this->*step)(attempt, e); }); };
}

void ChainPanel::toggle_wallet_connection() {
  velk::AppState& app = ctx_.state();
  // One attempt at a time: a click while an attempt (or a late routine) still
  // runs changes nothing.
  if (!app.wallet_connected.load() && connect_running()) {
    const bool was_blocked = connectBtn->blockSignals(true);
    connectBtn->setChecked(!connectBtn->isChecked());  // undo the click's toggle
    connectBtn->blockSignals(was_blocked);
    ctx_.log(QStringLiteral("⏳ A connection attempt is still running; please wait."), QStringLiteral("INFO"));
    return;
  }
  if (app.wallet_connected.load())
    disconnect_wallet();
  else
    connect_wallet();
}

// ---------------------------------------------------------------- connect

void ChainPanel::connect_wallet() {
  try {
    if (!ctx_.worker()) ctx_.start_worker();
    auto read = velk::read_sealed_request(velk_wallet::connect_password_prompt(ctx_.window_widget()));
    if (auto* failure = std::get_if<velk::ConnectCheckFailure>(&read)) {
      end_check_failed(*failure);
      return;
    }
    velk::SealedConnectRequest& sealed = std::get<velk::SealedConnectRequest>(read);
    if (!sealed.password) {
      start_attempt(velk::open_connect_request(std::move(sealed)));
      return;
    }
    // A protected wallet: its key is derived off this thread (about half a
    // second), the attempt under way meanwhile.
    stage_ = Stage::Unlocking;
    const std::uint64_t attempt = ++attempt_id_;
    connectBtn->setText(QString::fromUtf8("Connecting\u2026"));
    emit attempt_started();
    auto opened = std::make_shared<OpenedWallet>();
    auto request = std::make_shared<velk::SealedConnectRequest>(std::move(sealed));
    velk_wallet::derive_off_gui(
        ctx_,
        [opened, request] {
          std::lock_guard lock(opened->mutex);
          try {
            opened->result.emplace(velk::open_connect_request(std::move(*request)));
          } catch (...) {
            opened->error = std::current_exception();
          }
        },
        [this, attempt, opened] { _on_wallet_opened(attempt, opened); });
  } catch (const std::exception& e) {
    starting_failed(e);
  }
}

void ChainPanel::_on_wallet_opened(std::uint64_t attempt, const std::shared_ptr<OpenedWallet>& opened) {
  if (attempt != attempt_id_ || stage_ != Stage::Unlocking) return;
  stage_ = Stage::Idle;
  try {
    { std::lock_guard lock(opened->mutex); }  // the work's writes are seen from here on
    if (opened->error) std::rethrow_exception(opened->error);
    start_attempt(std::move(*opened->result));
  } catch (const std::exception& e) {
    starting_failed(e);
    connectBtn->setText(QStringLiteral("Connect Wallet"));
    emit attempt_ended();
  }
}

void ChainPanel::start_attempt(std::variant<velk::ConnectRequest, velk::ConnectCheckFailure> read) {
  if (auto* failure = std::get_if<velk::ConnectCheckFailure>(&read)) {
    end_check_failed(*failure);
    return;
  }
  velk::ConnectRequest& req = std::get<velk::ConnectRequest>(read);
  // The funding check runs on the worker: one whose thread has ended is
  // replaced first.
  restart_worker_if_ended();
  stage_ = Stage::Checking;
  const std::uint64_t attempt = ++attempt_id_;
  address_ = qs(req.address);
  friendly_name_ = qs(req.friendly_name);
  secret_ = std::move(req.secret);
  connectBtn->setText(QString::fromUtf8("Connecting\u2026"));
  emit attempt_started();
  ctx_.worker()->spawn(check_funding(ctx_.flow_config(), req.address, ctx_.log_sink(),
                                     on_gui_for(attempt, &ChainPanel::_on_funding_checked)),
                       "Funding check");
}

void ChainPanel::end_check_failed(const velk::ConnectCheckFailure& failure) {
  ctx_.log(qs(failure.log_line), failure.cancelled ? QStringLiteral("WARN") : QStringLiteral("ERROR"));
  if (failure.wrong_password) velk_wallet::show_wrong_password(ctx_.window_widget());
  emit wallet_failed(qs(failure.reason));
  end_attempt_failed();
}

void ChainPanel::starting_failed(const std::exception& e) {
  ctx_.log(QStringLiteral("❌ Error starting connection: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  forget_secret();
  stage_ = Stage::Idle;
  connectBtn->setChecked(false);
}

void ChainPanel::connect_now() {
  if (ctx_.state().wallet_connected.load() || connect_running()) return;
  if (connectBtn->isEnabled()) connectBtn->click();
}

void ChainPanel::_on_funding_checked(std::uint64_t attempt, Ended e) {
  if (attempt != attempt_id_ || stage_ != Stage::Checking) return;
  if (e.funding_unknown) {
    // An unreadable balance is not an empty wallet: no funding question.
    ctx_.log(QStringLiteral("❌ Could not check wallet balance: ") + e.error, QStringLiteral("ERROR"));
    emit wallet_failed(QStringLiteral("Balance check failed: ") + e.error);
    end_attempt_failed();
    return;
  }
  if (e.value) {
    ctx_.log(QStringLiteral("⚠️ Wallet %1... needs funding").arg(address_.left(8)), QStringLiteral("WARN"));
    const auto answer = QMessageBox::question(ctx_.window_widget(), QStringLiteral("Wallet Funding Required"),
                                              QStringLiteral("Wallet '%1' has no funds. Fund now?").arg(friendly_name_),
                                              QMessageBox::Yes | QMessageBox::No);
    const bool yes = answer == QMessageBox::Yes;
    if (!yes) {
      ctx_.log(QStringLiteral("⚠️ Funding cancelled by user"), QStringLiteral("WARN"));
      emit wallet_failed(QStringLiteral("Funding cancelled by user"));
    }
    // Connect Now, after an airdrop the dialog confirmed, goes on with this connection.
    if (!yes || !ctx_.open_funding(address_)) {
      end_attempt_failed();
      return;
    }
  }

  restart_worker_if_ended();
  stage_ = Stage::Routine;
  connect_task = ctx_.worker()->submit(
      run_routine(ctx_.flow_env(), address_.toStdString(), std::move(secret_), on_gui_for(attempt, &ChainPanel::_on_routine_ended)));
  forget_secret();
  // The routine's limit: past it the attempt fails, the routine runs on and
  // its own signals still arrive.
  connect_timer_->start(static_cast<int>(ctx_.flow_config()->connect_wait.count()));
}

void ChainPanel::restart_worker_if_ended() {
  if (ctx_.worker_running()) return;
  ctx_.log(QStringLiteral("⚠️ Event loop not running, restarting"), QStringLiteral("WARN"));
  if (ctx_.worker()) ctx_.stop_worker();  // its thread has ended: no wait
  ctx_.start_worker();
}

void ChainPanel::_on_connect_timeout() {
  if (stage_ != Stage::Routine) return;
  ctx_.log(QStringLiteral("❌ Connection timed out after 15s"), QStringLiteral("ERROR"));
  emit wallet_failed(QStringLiteral("Connection timeout - check network or RPC"));
  end_attempt_failed();
}

void ChainPanel::_on_routine_ended(std::uint64_t attempt, Ended e) {
  if (attempt != attempt_id_ || stage_ != Stage::Routine) {
    // A routine that outlived its attempt's time-out: its own signals have
    // told the outcome; the wallet row may follow it now.
    if (attempt == attempt_id_ && stage_ == Stage::Idle) emit attempt_ended();
    return;
  }
  connect_timer_->stop();
  if (e.value) {
    stage_ = Stage::Idle;
    emit wallet_connected();
    ctx_.after_connect();
    emit attempt_ended();
    // Only a search still going greys Connect: one that ended with mining keeps its handle.
    if (ctx_.mining_running()) connectBtn->setEnabled(false);
    return;
  }
  if (!e.error.isEmpty()) {
    ctx_.log(QStringLiteral("❌ Error during wallet connection: ") + e.error, QStringLiteral("ERROR"));
    emit wallet_failed(QStringLiteral("Connection error: ") + e.error);
  } else {
    ctx_.log(QStringLiteral("⚠️ Wallet connection failed"), QStringLiteral("WARN"));
    emit wallet_failed(QStringLiteral("Connection failed"));
  }
  end_attempt_failed();
}

void ChainPanel::end_attempt_failed() {
  stage_ = Stage::Idle;
  forget_secret();
  connectBtn->setChecked(false);
  connectBtn->setText(QStringLiteral("Connect Wallet"));
  ctx_.log(QStringLiteral("⚠️ Wallet connection cancelled or failed"), QStringLiteral("WARN"));
  emit attempt_ended();
}

void ChainPanel::forget_secret() { velk::secure_wipe(secret_); }

// ---------------------------------------------------------------- disconnect

void ChainPanel::disconnect_wallet() {
  velk::AppState& app = ctx_.state();
  app.wallet_connected.store(false);
  connectBtn->setText(QStringLiteral("Connect Wallet"));
  // Out of reach until the worker has ended: a new attempt needs a new worker.
  connectBtn->setEnabled(false);
  stage_ = Stage::Disconnecting;
  const std::uint64_t attempt = ++attempt_id_;
  ctx_.log(QStringLiteral("🔌 Wallet disconnected"), QStringLiteral("INFO"));

  const std::optional<velk::TaskHandleBase> counts = ctx_.before_disconnect();
  if (counts && ctx_.worker()) ctx_.worker()->post([t = *counts] { t.cancel(); });
  if (auto refresh = app.take_refresh_future(); refresh && ctx_.worker())
    ctx_.worker()->post([t = *refresh] { t.cancel(); });

  if (!ctx_.worker_running()) {
    _on_tasks_shut_down(attempt);
    return;
  }
  // The shutdown's limit: past it the worker is stopped all the same.
  QTimer::singleShot(static_cast<int>(ctx_.flow_config()->shutdown_wait.count()), this,
                     [this, attempt] { _on_tasks_shut_down(attempt); });
  ctx_.worker()->spawn(shut_down_tasks(ctx_.flow_env(), counts,
                                       [this, attempt] { ctx_.on_gui([this, attempt] { _on_tasks_shut_down(attempt); }); }),
                       "Shutdown");
}

void ChainPanel::_on_tasks_shut_down(std::uint64_t attempt) {
  if (attempt != attempt_id_ || stage_ != Stage::Disconnecting) return;
  stage_ = Stage::Stopping;
  try {
    // The worker ends off this thread; _on_worker_ended follows every line
    // it queued before it ended, so none of them lands on the cleared displays.
    ctx_.stop_worker_then([this, attempt] { _on_worker_ended(attempt); });
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Error stopping loop: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
    _on_worker_ended(attempt);
  }
}

void ChainPanel::_on_worker_ended(std::uint64_t attempt) {
  if (attempt != attempt_id_ || stage_ != Stage::Stopping) return;
  stage_ = Stage::Idle;
  velk::AppState& app = ctx_.state();
  // The worker has ended: its own fields can be reset from here.
  app.balance_task.reset();
  app.balance_retry_pending = false;
  app.wallet_connected.store(false);
  connectBtn->setText(QStringLiteral("Connect Wallet"));
  connect_task.reset();

  app.chain.clear_connection();
  app.referrer.clear();
  ctx_.after_disconnect();
  balanceLabel->setText(QString::fromUtf8(velk::BALANCE_LINE_ZERO.data(), int(velk::BALANCE_LINE_ZERO.size())));
  connectBtn->setEnabled(true);
  emit disconnected();
}
