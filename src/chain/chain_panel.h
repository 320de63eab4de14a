#pragma once
// The chain connection: the Connect button with its connect and disconnect
// procedures, and the balance and chain state lines the connection feeds.
#include <QObject>
#include <QString>

#include <optional>

#include "core/worker/worker_loop.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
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

  // ---- handlers ----
  void toggle_wallet_connection();
  // Connect Wallet pressed by the program (the funding dialog's Connect Now);
  // nothing while connected, connecting or disabled.
  void connect_now();
  bool _connect_wallet_clicked();
  bool _needs_funding(const QString& address);
  void _start_balance_loop();
  void _stop_balance_loop();
  // A routine was submitted since the last disconnect.
  bool attempt_made() const { return connect_task.has_value(); }
  // The routine of the last attempt is still running.
  bool connect_running() const { return connect_task && !connect_task->done(); }

 signals:
  // The outcome of a connect click (the window's connection signals).
  void wallet_connected();
  void wallet_failed(const QString& reason);

 private:
  velk_app::WindowContext& ctx_;
  QPushButton* connectBtn = nullptr;
  QLabel* balanceLabel = nullptr;
  QLabel* statusLabel = nullptr;
  // The routine of the last attempt (GUI thread only); while it runs, a new
  // attempt is refused.
  std::optional<velk::TaskHandle<bool>> connect_task;
  // toggle_wallet_connection is running (GUI thread only): a click that its
  // log calls let through is refused.
  bool _toggling_connection = false;
};

}  // namespace velk_chain
