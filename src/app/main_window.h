#pragma once
// The one long-lived object of the program: the frameless main window. It owns
// every widget and the state of every subsystem; each subsystem implements its
// methods in its own folder (see the section markers below).
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/flows/app_state.h"
#include "core/flows/flow_env.h"
#include "core/flows/reporter.h"
#include "core/geometry/frame_geometry.h"
#include "core/solana/pubkey.h"
#include "core/util/log_sink.h"
#include "core/worker/worker_loop.h"

class QAction;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QPushButton;
class QRubberBand;
class QScrollArea;
class QTextEdit;
class QTimer;
class QVBoxLayout;
namespace velk {
class AnchorProgram;
}

class SolanaVelkMiner : public QWidget {
  Q_OBJECT

 public:
  SolanaVelkMiner();
  ~SolanaVelkMiner() override;

  SolanaVelkMiner(const SolanaVelkMiner&) = delete;
  SolanaVelkMiner& operator=(const SolanaVelkMiner&) = delete;

  // ---- shell: layout (src/app/main_window.cpp) ----
  // Places the window in the middle of the primary screen's available area.
  void center_on_screen();
  // The geometry center_on_screen gives a window of `size` on `available`:
  // integer division rounding toward negative infinity.
  static QRect centered_geometry(const QRect& available, const QSize& size);
  // The window style sheet, with the combo-box arrow image at arrow_path.
  static QString window_style_sheet(const QString& arrow_path);
  // Where the window opens and where a restore with nothing remembered puts
  // it: default_w x default_h cut to the primary screen's available area, centred.
  QRect opening_geometry() const;
  // Log lines the log panel shows at the opening size, and the fewest it
  // shows before the content starts to scroll.
  static constexpr int LOG_OPENING_LINES = 8;
  static constexpr int LOG_FLOOR_LINES = 3;

  // ---- shell: log panel and GUI-thread bridge (src/app/log_panel.cpp) ----
  // Any thread. Filters by level, prefixes the UTC time, emits log_signal.
  void log(const QString& message, const QString& level = QStringLiteral("INFO"));
  void log(const std::string& message, std::string_view level = "INFO");
  void log(const char* message, const char* level = "INFO");
  // A sink for core code: logs through this window from any thread.
  velk::LogSink log_sink();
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
  // Runs fn on this thread, turning a failure into the "UI error: {error}" line.
  void run_guarded(const std::function<void()>& fn);
  // Whether the filter lets a line of `level` (already upper case) through at `log_level`.
  static bool level_shown(const QString& level, const QString& log_level);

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
  // ---- state shared with the worker's flows (src/core/flows/app_state.h) ----
  // Declared first: the fields below that keep their own names refer into it.
  std::shared_ptr<velk::AppState> app = std::make_shared<velk::AppState>();
  // Where flows report: queues to this window's GUI thread (src/app/gui_reporter.cpp).
  std::shared_ptr<velk::Reporter> reporter;
  // The environment of a task on the current worker loop.
  velk::FlowEnv flow_env();
  // Configuration of the flows; tests may replace it before connecting.
  std::shared_ptr<const velk::FlowConfig> flow_config;

  // ---- shell: window frame (src/app) ----
  QVBoxLayout* main_layout = nullptr;
  QFrame* title_bar = nullptr;
  QLabel* logo_label = nullptr;
  QLabel* header_label = nullptr;   // object name "headerLabel"
  QPushButton* minBtn = nullptr;
  QPushButton* maxBtn = nullptr;
  QPushButton* closeBtn = nullptr;
  QScrollArea* content_scroll = nullptr;  // holds `content`; scrolls it when the window is smaller
  QWidget* content = nullptr;
  QVBoxLayout* content_layout = nullptr;

  // ---- shell: menus and content widgets (src/app, created by _build_ui) ----
  QMenuBar* menu_bar = nullptr;
  QMenu* settings_menu = nullptr;
  QMenu* help_menu = nullptr;
  QAction* act_show_mnemonic = nullptr;     // "Show Recovery Phrase"
  QAction* act_show_private_key = nullptr;  // "Show Private Key"
  QAction* act_how_to_use = nullptr;        // "How to Use"
  QAction* act_terms = nullptr;             // "Terms & Conditions"

  QLabel* address_label = nullptr;
  QPushButton* copy_address_btn = nullptr;
  QComboBox* walletDropdown = nullptr;
  QPushButton* btn_new_wallet = nullptr;
  QPushButton* btn_import_wallet = nullptr;
  QPushButton* btn_delete_wallet = nullptr;
  QLabel* refLabel = nullptr;
  QLineEdit* refInput = nullptr;
  QPushButton* refLockBtn = nullptr;
  QLabel* refStatus = nullptr;
  QComboBox* assetDropdown = nullptr;
  QLineEdit* send_to_address = nullptr;
  QLineEdit* send_amount = nullptr;
  QPushButton* btn_send = nullptr;
  QLineEdit* input_cu_price = nullptr;
  QLineEdit* input_cu_limit = nullptr;
  QPushButton* btn_set_fee = nullptr;
  QPushButton* connectBtn = nullptr;
  QPushButton* startBtn = nullptr;
  QLabel* balanceLabel = nullptr;
  QLabel* statusLabel = nullptr;
  QLabel* minersLabel = nullptr;
  QLabel* shareStats = nullptr;
  QLabel* log_caption = nullptr;  // "Miner Log:"
  QTextEdit* logBox = nullptr;

  // ---- shell: control states (src/app/control_states.cpp) ----
  void _on_wallet_connected();
  void _on_wallet_failed(const QString& reason);
  // Any thread; runs on the GUI thread.
  void _refresh_controls(bool force_all_enabled = false);
  void _update_mining_ended_ui();
  void _update_ref_ui();
  void _sync_ref_controls();
  // Removes the widget's style, applies it again and schedules a repaint.
  static void repolish(QWidget* w);

  // ---- chrome: move, resize, snap (src/chrome) ----
  void toggle_max_restore();
 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
 public:
  bool resizing = false;
  velk::Edge resize_edge = velk::Edge::None;  // None: no edge being dragged
  bool dragging = false;
  bool is_snapped = false;
  QRect snap_target;    // null: no snap target
  QRect restore_geom;   // null: nothing to restore
  QRubberBand* rubberband = nullptr;  // snap preview, a window of its own
  QWidget* rb_overlay = nullptr;      // its tinted overlay
  std::optional<QPoint> offset;
  int default_w = 750;
  int default_h = 600;    // then the height every control and LOG_OPENING_LINES log lines need
  QRect normal_geometry;  // null: none
  QPoint resize_start_pos;
  QRect resize_start_geom;
  // Edge or corner under a point in window coordinates.
  velk::Edge edge_under(const QPoint& window_pos) const;
  void hide_snap_preview();
  // Presses and moves over `widget` (an interactive widget that reaches into
  // the edge bands, such as the content's scroll bars) resize the window
  // there, as anywhere else along its border.
  void forward_edge_band(QWidget* widget);

  // ---- wallets (src/wallet) ----
  void copy_address();
  void create_new_wallet();
  void import_wallet();
  void delete_selected_wallet();
  void refresh_wallet_dropdown();
  void _wallet_selected(int index);
  void _reveal_mnemonic();
  void _reveal_private_key();
  void _load_wallet_on_start();
  // The creation itself; true when it ran to its end (the help topic's create
  // button needs the result, the button's click ignores it).
  bool _create_new_wallet();
  // Yes/No question before a secret is shown; No is the default.
  bool _confirm_secret_reveal(const QString& title);
  // Modal dialog showing `secret`, masked until the user asks to see it.
  void _show_secret_dialog_maskable(const QString& title, const QString& secret_label, const QString& secret);

  // ---- chain connection (src/chain) ----
  void toggle_wallet_connection();
  bool _connect_wallet_clicked();
  bool _needs_funding(const QString& address);
  // Starts the worker thread and its loop; returns once the loop runs.
  void start_worker();
  void _start_balance_loop();
  void _stop_balance_loop();
  // The posted step of a successful routine (connectBtn, startBtn, copy button).
  void _on_connected_controls();
  // The worker: loop and thread in one object (loop_thread is its thread).
  std::unique_ptr<velk::WorkerLoop> loop;
  // The routine of the last attempt (GUI thread only); while it runs, a new
  // attempt is refused.
  std::optional<velk::TaskHandle<bool>> connect_task;
  // toggle_wallet_connection is running (GUI thread only): a click that its
  // log calls let through is refused.
  bool _toggling_connection = false;
  // Fields of the chain connection and the referrer live in app->chain and
  // app->referrer; wallet_connected keeps its name.
  std::atomic<bool>& wallet_connected = app->wallet_connected;
  // Helpers that read the shared fields under their locks.
  std::optional<velk::Pubkey> pubkey() const { return app->chain.pubkey(); }
  std::optional<velk::Pubkey> onchain_referrer() const { return app->referrer.get().onchain_referrer; }
  bool ref_locked() const { return app->referrer.get().ref_locked; }

  // ---- mining (src/mining) ----
  void toggle_mining();
  void _update_hashrate_ui_tick();
  void _refresh_stats_ui();
  void _start_mining();
  void _stop_mining();
  void _cancel_on_loop(std::optional<velk::TaskHandleBase> task);
  void _restore_ui();
  // The search crashed (posted by the search): stop when a run is still set.
  void _on_miner_crashed();
  // The end of mining on-chain (posted by the refresh loop).
  void _on_mining_ended_onchain();
  // Settings > Mining Threads…
  void show_mining_threads_dialog();
  QTimer* hashrateTimer = nullptr;
  QAction* act_mining_threads = nullptr;
  std::optional<velk::TaskHandle<void>> mining_future;  // GUI thread only
  bool _stopping_mining = false;
  bool _starting_mining = false;  // the start procedure runs (its log lines process events)
  std::uint64_t _last_run_id = 0;  // the id of the latest run (app->current_run while it is active)
  // A run's search is still going: mining_future set and its task not finished.
  // A search that ended by itself at the end of mining keeps its handle set.
  bool _mining_running() const { return mining_future && !mining_future->done(); }
  // Mining has ended on-chain: Start stays "Mining Ended", also after a reconnection.
  bool _mining_has_ended() const { return app->cur_state_finished.load() || app->force_stop_active.load(); }
  std::optional<double> start_time;  // monotonic seconds
  std::uint64_t _hr_last_attempts = 0;
  double _hr_last_time = 0.0;  // monotonic seconds
  double _hr_ema = 0.0;
  std::atomic<std::uint64_t>& attempts = app->counters.attempts;
  std::atomic<std::uint64_t>& found = app->counters.found;
  std::atomic<std::uint64_t>& submitted = app->counters.submitted;
  std::atomic<std::uint64_t>& accepted = app->counters.accepted;
  std::atomic<std::uint64_t>& stale = app->counters.stale;
  std::atomic<std::uint64_t>& failed = app->counters.failed;
  std::atomic<bool>& in_flight = app->in_flight;
  std::atomic<bool>& cur_state_finished = app->cur_state_finished;
  std::atomic<bool>& force_stop_active = app->force_stop_active;

  // ---- wallet operations (src/ops) ----
  void _handle_send_click();
  void apply_fee_settings();
  void lock_referrer_onchain_clicked();
  // The lock's restore of the referrer row (posted by the lock task).
  void _restore();
  // A transfer task ended (posted by it): btn_send may be enabled again.
  void _on_send_finished();
  // The "Invalid referrer" box with its reason (the click's checks and the lock task's).
  void _show_invalid_referrer(const QString& reason);
  // The transfer and the lock in flight, one of each at a time (GUI thread only).
  std::optional<velk::TaskHandle<void>> send_task;
  std::optional<velk::TaskHandle<void>> lock_task;
  std::atomic<std::uint64_t>& user_cu_price_micro = app->user_cu_price_micro;  // 0: not set
  std::atomic<std::uint64_t>& user_cu_limit = app->user_cu_limit;              // 0: not set
  // Counts (app->_miners_registered, app->_last_referral_count under app->counts_mutex).
  void _start_counts_loop(std::shared_ptr<velk::AnchorProgram> program);
  void _render_miners_label(std::optional<std::uint64_t> miners, std::optional<std::uint64_t> referrals);
  std::optional<velk::TaskHandle<void>> miner_count_task;  // GUI thread only

  // ---- help and funding (src/help) ----
  void _show_info_dialog();
  void show_terms();
  void _open_unfunded_dialog(const QString& address);
  void _show_unfunded_wallet_message();
  // The funding dialog's chain work (the cluster check, airdrops) runs here,
  // off the GUI thread; made on first use, ended with the window.
  std::unique_ptr<velk::WorkerLoop> _airdrop_loop;
  // One row of the guide: "{number}) {heading}" over the lines, and an info
  // button that opens topic_id.
  void add_step(QWidget* guide, QVBoxLayout* layout, int number, const QString& heading, const QStringList& lines,
                const QString& topic_id);
  void _show_help_topic(const QString& topic_id);
  // The fund-wallet topic's buttons; their message boxes belong to topic_dialog.
  void _copy(QWidget* topic_dialog);
  void _create(QWidget* topic_dialog);
  // The folder whose docs/ holds the terms document: the executable's.
  static QString _get_base_dir();
  // Looked in instead of _get_base_dir() when not empty (tests).
  QString terms_base_dir;

 private:
  void _build_ui();
  void build_title_bar();

  bool in_log_event_pass_ = false;  // append_log is processing events
};
