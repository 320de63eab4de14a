#pragma once
// What a panel of the main window may reach: the log, the GUI thread, the
// shared state, the worker loop, the menus, and the few window-wide steps
// that touch more than one panel. Panels hold a reference to this and never
// to the window class, so a panel can be read (and changed) from its folder.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/flows/app_state.h"
#include "core/flows/flow_env.h"
#include "core/solana/pubkey.h"
#include "core/util/log_sink.h"
#include "core/worker/worker_loop.h"

class QAction;
class QWidget;

namespace velk_app {

// The menus of the menu bar, in their order.
enum class WindowMenu { Settings, Wallet, Help };

class WindowContext {
 public:
  virtual ~WindowContext() = default;

  // ---- services ----
  // Any thread. Filters by level, prefixes the UTC time, appends to the log panel.
  virtual void log(const QString& message, const QString& level = QStringLiteral("INFO")) = 0;
  void log(const std::string& message, std::string_view level = "INFO") {
    log(QString::fromStdString(message), QString::fromUtf8(level.data(), static_cast<int>(level.size())));
  }
  void log(const char* message, const char* level = "INFO") { log(QString::fromUtf8(message), QString::fromUtf8(level)); }
  virtual velk::LogSink log_sink() = 0;
  // Any thread. Runs fn on the GUI thread (at once when already there), never waits.
  virtual void on_gui(std::function<void()> fn) = 0;
  // Runs fn here, turning a failure into the "UI error: {error}" line.
  virtual void run_guarded(const std::function<void()>& fn) = 0;
  // The main window: parent of dialogs and source of the style sheet they copy.
  virtual QWidget* window_widget() = 0;

  // ---- shared state and the worker ----
  virtual velk::AppState& state() = 0;
  // The environment of a task on the current worker loop.
  virtual velk::FlowEnv flow_env() = 0;
  virtual std::shared_ptr<const velk::FlowConfig> flow_config() const = 0;
  // The worker loop, or null when none runs (before a connection, after a disconnect).
  virtual velk::WorkerLoop* worker() = 0;
  // Starts the worker thread and its loop without waiting for it.
  virtual void start_worker() = 0;
  // Stops the worker loop and joins its thread (GUI thread only).
  virtual void stop_worker() = 0;
  // Stops the worker loop without waiting for it: its thread is joined off
  // the GUI thread, then `then` runs on the GUI thread, after everything the
  // worker queued before it ended. worker() is null from the call on.
  virtual void stop_worker_then(std::function<void()> then) = 0;
  // Runs `work` on a thread of its own (a failure of it becomes the "UI
  // error: {error}" line), then `then` on the GUI thread; never waits. For
  // work that would hold up the worker loop too (a key derivation). The
  // window's end waits for `work`.
  virtual void off_gui_then(std::function<void()> work, std::function<void()> then) = 0;
  bool worker_running() {
    velk::WorkerLoop* l = worker();
    return l && l->running();
  }
  // The connected wallet's address, or none.
  std::optional<velk::Pubkey> connected_wallet() {
    if (!state().wallet_connected.load()) return std::nullopt;
    return state().chain.pubkey();
  }

  // ---- menus ----
  // Adds an entry to `menu` (objectName `object_name`); a click runs `handler`
  // behind the failure guard. A menu shows once it has an entry.
  virtual QAction* add_menu_entry(WindowMenu menu, const QString& text, const QString& object_name,
                                  std::function<void()> handler) = 0;

  // ---- window-wide steps (they touch several panels) ----
  // Every control recomputed from the connection and mining state.
  virtual void refresh_controls(bool force_all_enabled = false) = 0;
  // The wallet row may change nothing while a wallet is connected or an
  // attempt to connect one runs (the wallet shown must be the one that
  // signs), or while a password change rewrites the active wallet's file.
  virtual bool wallet_row_locked() = 0;
  // A mining run is set (its search may have ended with mining).
  virtual bool mining_run_set() const = 0;
  // A run's search is still going.
  virtual bool mining_running() const = 0;
  // The referrer row redrawn from the referrer state.
  virtual void update_ref_ui() = 0;
  // The wallet creation of the wallet row; true when it ran to its end.
  virtual bool create_wallet() = 0;
  // Any thread: the funding dialog for `address` (opened on the GUI thread).
  virtual void show_funding(const QString& address) = 0;
  // GUI thread: the funding dialog for `address`, run here; true when the
  // user chose Connect Now after an airdrop.
  virtual bool open_funding(const QString& address) = 0;
  // The disconnect's steps in the other panels: before it, the statistics
  // timer stops and the counts task is handed over (to be shut down with the
  // others); after it, the lines are cleared and the rows set for no wallet.
  virtual std::optional<velk::TaskHandleBase> before_disconnect() = 0;
  virtual void after_disconnect() = 0;
  // After a connect click whose routine succeeded.
  virtual void after_connect() = 0;
};

}  // namespace velk_app
