#pragma once
// The one long-lived object of the program: the frameless main window. It is
// a composition of panels, one per folder, each owning its widgets and state:
//   src/wallet  WalletPanel   address line, wallet row and the wallet dialogs
//   src/ops     OpsPanel      referrer, transfer and fee rows
//   src/chain   ChainPanel    Connect, the balance and chain state lines
//   src/mining  MiningPanel   Start, the counts and statistics lines
//   src/help    HelpPanel     the guide, help topics, terms and funding
//   src/history HistoryPanel  the transaction history and the explorer choice
//   src/app     LogPanel      the log panel
//   src/chrome  FramelessWindow, the base: title bar and frame behaviour
// Panels reach the rest through velk_app::WindowContext, which the window
// implements; the window keeps the steps that touch several panels (the
// control states) and the worker loop they share.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <tuple>
#include <utility>

#include "app/window_context.h"
#include "chrome/frameless_window.h"
#include "core/config/settings.h"
#include "core/flows/app_state.h"
#include "core/flows/flow_env.h"
#include "core/flows/reporter.h"
#include "core/util/log_sink.h"
#include "core/worker/worker_loop.h"

class QCloseEvent;
class QMenu;
class QMenuBar;
class QMoveEvent;
class QResizeEvent;
class QTimer;

namespace velk_app {
class LogPanel;
}
namespace velk_wallet {
class WalletPanel;
}
namespace velk_chain {
class ChainPanel;
}
namespace velk_mining {
class MiningPanel;
}
namespace velk_ops {
class OpsPanel;
}
namespace velk_help {
class HelpPanel;
}
namespace velk_history {
class HistoryPanel;
}

class SolanaVelkMiner : public velk_chrome::FramelessWindow, public velk_app::WindowContext {
  Q_OBJECT

 public:
  SolanaVelkMiner();
  ~SolanaVelkMiner() override;

  SolanaVelkMiner(const SolanaVelkMiner&) = delete;
  SolanaVelkMiner& operator=(const SolanaVelkMiner&) = delete;

  // The window style sheet, with the combo-box arrow image at arrow_path.
  static QString window_style_sheet(const QString& arrow_path);
  // Log lines the log panel shows at the opening size, and the fewest it
  // shows before the content starts to scroll.
  static constexpr int LOG_OPENING_LINES = 8;
  static constexpr int LOG_FLOOR_LINES = 3;

  // ---- the panels ----
  velk_wallet::WalletPanel& wallet_panel() { return *wallet_; }
  velk_chain::ChainPanel& chain_panel() { return *chain_; }
  velk_mining::MiningPanel& mining_panel() { return *mining_; }
  velk_ops::OpsPanel& ops_panel() { return *ops_; }
  velk_help::HelpPanel& help_panel() { return *help_; }
  velk_history::HistoryPanel& history_panel() { return *history_; }

  // ---- log and GUI-thread bridge (src/app/log_panel.cpp) ----
  using velk_app::WindowContext::log;
  // Any thread. Filters by level, prefixes the UTC time, emits log_signal.
  void log(const QString& message, const QString& level = QStringLiteral("INFO")) override;
  // A sink for core code: logs through this window from any thread.
  velk::LogSink log_sink() override;
  // Any thread. Sets the widget's text on the GUI thread.
  void set_label_text(QWidget* target, const QString& text);
  // Any thread. Runs fn on the GUI thread (at once when already there) and
  // never waits for it; a failure becomes the "UI error: {error}" line.
  void _on_gui(std::function<void()> fn);
  // The same with arguments, copied now and passed to fn when it runs
  // (fn may be a member function pointer with the object as first argument).
  template <class F, class A0, class... Args>
  void _on_gui(F fn, A0&& a0, Args&&... args) {
    _on_gui(std::function<void()>(
        [fn = std::move(fn), call_args = std::make_tuple(std::forward<A0>(a0), std::forward<Args>(args)...)]() mutable {
          std::apply(fn, call_args);
        }));
  }
  void on_gui(std::function<void()> fn) override { _on_gui(std::move(fn)); }
  // Runs fn on this thread, turning a failure into the "UI error: {error}" line.
  void run_guarded(const std::function<void()>& fn) override;
  // Whether the filter lets a line of `level` (already upper case) through at `log_level`.
  static bool level_shown(const QString& level, const QString& log_level);
  QWidget* window_widget() override { return this; }

 public slots:
  // GUI thread only.
  void append_log(const QString& line);
  void _on_label_text(QWidget* target, const QString& text);

 signals:
  void log_signal(const QString& line);
  void label_text_signal(QWidget* target, const QString& text);
  void show_unfunded_signal(const QString& address);
  void wallet_connected_signal();
  void wallet_failed_signal(const QString& reason);

 public:
  // ---- state and worker shared with the flows ----
  velk::AppState& state() override { return *app_; }
  const velk::AppState& state() const { return *app_; }
  std::shared_ptr<velk::AppState> shared_state() const { return app_; }
  // Where flows report: queues to this window's GUI thread (src/app/gui_reporter.cpp).
  std::shared_ptr<velk::Reporter> reporter() const { return reporter_; }
  velk::FlowEnv flow_env() override;
  std::shared_ptr<const velk::FlowConfig> flow_config() const override { return flow_config_; }
  // Configuration of the flows; tests may replace it before connecting.
  void set_flow_config(std::shared_ptr<const velk::FlowConfig> cfg) { flow_config_ = std::move(cfg); }
  velk::WorkerLoop* worker() override { return loop_.get(); }
  // Starts the worker thread and its loop without waiting for it.
  void start_worker() override;
  // Stops the worker loop and joins its thread (GUI thread only).
  void stop_worker() override;
  void stop_worker_then(std::function<void()> then) override;
  void off_gui_then(std::function<void()> work, std::function<void()> then) override;

  // ---- menus ----
  QAction* add_menu_entry(velk_app::WindowMenu menu, const QString& text, const QString& object_name,
                          std::function<void()> handler) override;
  QMenu* menu(velk_app::WindowMenu which) const;

  // ---- control states (src/app/control_states.cpp) ----
  void _on_wallet_connected();
  void _on_wallet_failed(const QString& reason);
  // Any thread; runs on the GUI thread.
  void _refresh_controls(bool force_all_enabled = false);
  void _update_mining_ended_ui();
  // Removes the widget's style, applies it again and schedules a repaint.
  static void repolish(QWidget* w);

  // ---- the rest of WindowContext ----
  void refresh_controls(bool force_all_enabled) override { _refresh_controls(force_all_enabled); }
  bool wallet_row_locked() override;
  // The wallet list and its buttons usable exactly when the row is not locked.
  void sync_wallet_row();
  bool mining_run_set() const override;
  bool mining_running() const override;
  void update_ref_ui() override;
  bool create_wallet() override;
  void show_funding(const QString& address) override { emit show_unfunded_signal(address); }
  bool open_funding(const QString& address) override;
  std::optional<velk::TaskHandleBase> before_disconnect() override;
  void after_disconnect() override;
  void after_connect() override;

  // A report of a flow, on the GUI thread (src/app/gui_reporter.cpp).
  void report(const velk::FlowReport& r);
  void report_event(velk::UiEvent what, const QString& arg);

 protected:
  // The frame is saved a moment after it last moved or changed size, and on
  // close; the close also stops the worker without waiting for its thread.
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menus();
  void build_content();
  // Where the window was when it was last closed, if that is still on a screen
  // (src/app/saved_frame.cpp).
  void restore_saved_frame(const std::optional<velk::WindowPlacement>& saved);
  void save_frame();

  std::shared_ptr<velk::AppState> app_ = std::make_shared<velk::AppState>();
  std::shared_ptr<velk::Reporter> reporter_;
  std::shared_ptr<const velk::FlowConfig> flow_config_;
  // The worker: loop and thread in one object.
  std::unique_ptr<velk::WorkerLoop> loop_;
  // Threads that join stopped workers (and run other work) off the GUI
  // thread; each is joined once it has ended, the last ones before the
  // window goes.
  struct Reaper {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Reaper> reapers_;

  QMenuBar* menu_bar_ = nullptr;
  QMenu* settings_menu_ = nullptr;
  QMenu* wallet_menu_ = nullptr;
  QMenu* help_menu_ = nullptr;

  // Owned by Qt (children of this window).
  velk_app::LogPanel* log_ = nullptr;
  velk_wallet::WalletPanel* wallet_ = nullptr;
  velk_ops::OpsPanel* ops_ = nullptr;
  velk_chain::ChainPanel* chain_ = nullptr;
  velk_mining::MiningPanel* mining_ = nullptr;
  velk_help::HelpPanel* help_ = nullptr;
  velk_history::HistoryPanel* history_ = nullptr;

  QTimer* frame_save_timer_ = nullptr;
  std::optional<velk::WindowPlacement> saved_frame_;  // as the file holds it
};
