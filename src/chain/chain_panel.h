#pragma once
// The chain connection: the Connect button with its connect and disconnect
// procedures, and the balance and chain state lines the connection feeds.
// Neither procedure waits on the GUI thread: each step runs on the worker
// loop and the next one starts from its completion.
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/flows/connection.h"
#include "core/worker/worker_loop.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace velk_app {
class WindowContext;
}

namespace velk_chain {

class ChainPanel : public QObject {
  Q_OBJECT

 public:
  // Widgets are made in `content` (objectNames as their names below).
  ChainPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent);
  void add_controls(QHBoxLayout* row);  // the Connect button
  void add_lines(QVBoxLayout* layout);  // the balance and chain state lines

  // ---- what the window sets ----
  // Connect as connected ("Disconnect Wallet", checked) or not, signals held.
  void show_connected(bool connected);
  void set_connect_enabled(bool on);
  // Greyed for as long as a mining run lasts.
  void grey_connect(bool grey);
  void show_balance_line(const QString& text);
  void show_status_line(const QString& text);
  // The text of Connect alone (the routine's own step).
  void set_connect_text(const QString& text);

  // What a task of the connection ended with, handed to the GUI thread.
  struct StepEnd {
    bool value = false;
    bool funding_unknown = false;  // the funding check could not read the balance
    QString error;                 // the failure's text; empty when none
  };

  // ---- handlers ----
  void toggle_wallet_connection();
  // Connect Wallet pressed by the program (the funding dialog's Connect Now);
  // nothing while connected, connecting or disabled.
  void connect_now();
  void _start_balance_loop();
  void _stop_balance_loop();
  // A connect attempt or a disconnect is under way, or the routine of the
  // last attempt still runs (after its time-out): a new attempt is refused.
  bool connect_running() const {
    return stage_ != Stage::Idle || (connect_task && !connect_task->done());
  }
  // A routine was submitted since the last disconnect.
  bool attempt_made() const { return connect_task.has_value(); }
  // A disconnect is under way (the worker has not ended yet).
  bool disconnecting() const { return stage_ == Stage::Disconnecting || stage_ == Stage::Stopping; }

 signals:
  // The outcome of a connect click (the window's connection signals).
  void wallet_connected();
  void wallet_failed(const QString& reason);
  // A disconnect has ended: the worker is gone and the displays are cleared.
  void disconnected();
  // An attempt to connect has begun (the wallet files were read).
  void attempt_started();
  // An attempt to connect has ended, or the routine that outlived its
  // attempt's time-out has.
  void attempt_ended();

 private:
  enum class Stage { Idle, Unlocking, Checking, Routine, Disconnecting, Stopping };
  // A protected wallet opened off the GUI thread, handed back to it.
  struct OpenedWallet {
    std::mutex mutex;
    std::optional<std::variant<velk::ConnectRequest, velk::ConnectCheckFailure>> result;
    std::exception_ptr error;
  };

  void connect_wallet();
  void _on_wallet_opened(std::uint64_t attempt, const std::shared_ptr<OpenedWallet>& opened);
  // The wallet files read: the funding check starts, or the attempt fails.
  void start_attempt(std::variant<velk::ConnectRequest, velk::ConnectCheckFailure> read);
  void end_check_failed(const velk::ConnectCheckFailure& failure);
  void starting_failed(const std::exception& e);
  void disconnect_wallet();
  // The steps, each run on the GUI thread when the one before has ended.
  void _on_funding_checked(std::uint64_t attempt, StepEnd end);
  void _on_routine_ended(std::uint64_t attempt, StepEnd end);
  void _on_connect_timeout();
  void _on_tasks_shut_down(std::uint64_t attempt);
  void _on_worker_ended(std::uint64_t attempt);
  void end_attempt_failed();
  void restart_worker_if_ended();
  void forget_secret();
  // A completion callback (any thread) that runs `step` for `attempt` on the GUI thread.
  std::function<void(StepEnd)> on_gui_for(std::uint64_t attempt, void (ChainPanel::*step)(std::uint64_t, StepEnd));

  velk_app::WindowContext& ctx_;
  QPushButton* connectBtn = nullptr;
  QLabel* balanceLabel = nullptr;
  QLabel* statusLabel = nullptr;
  QTimer* connect_timer_ = nullptr;  // the routine's limit (connect_wait)
  // The routine of the last attempt (GUI thread only).
  std::optional<velk::TaskHandle<void>> connect_task;
  Stage stage_ = Stage::Idle;
  // Numbers the attempts and disconnects: a completion of an older one is ignored.
  std::uint64_t attempt_id_ = 0;
  // The attempt's wallet, between the funding check and the routine.
  QString address_;
  QString friendly_name_;
  std::string secret_;  // never logged; wiped once handed to the routine
};

}  // namespace velk_chain
