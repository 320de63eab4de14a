#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/gui_reporter.h"
#include "app/log_view.h"
#include "chain/chain_panel.h"
#include "chrome/dialog_fit.h"
#include "core/config/config.h"
#include "core/config/resources.h"
#include "core/config/settings.h"
#include "help/help_panel.h"
#include "history/history_panel.h"
#include "mining/mining_panel.h"
#include "ops/ops_panel.h"
#include "wallet/wallet_panel.h"

SolanaVelkMiner::SolanaVelkMiner() {
  // Flows report back here.
  reporter_ = make_window_reporter(this);
  // The saved node list (read quietly here; its warnings come with the full read below).
  flow_config_ = std::make_shared<const velk::FlowConfig>(
      velk::flow_config_from(velk::config(), velk::load_settings({}, false).rpc_urls));

  // Style sheet; Qt's url() wants forward slashes on every platform.
  QString arrow = QString::fromStdString(velk::resource_path("images/arrow-down.png"));
  arrow.replace(QLatin1Char('\\'), QLatin1Char('/'));
  setStyleSheet(window_style_sheet(arrow));

  // Menus, then the panels that fill them and the content, in its order.
  build_menus();
  build_content();

  connect(this, &SolanaVelkMiner::show_unfunded_signal, this, [this](const QString& address) {
    run_guarded([this, address] {
      // Connect Now from a dialog opened outside a connect click: the click follows.
      if (help_->_open_unfunded_dialog(address))
        QTimer::singleShot(0, this, [this] { run_guarded([this] { chain_->connect_now(); }); });
    });
  });
  connect(this, &SolanaVelkMiner::wallet_connected_signal, this,
          [this] { run_guarded([this] { _on_wallet_connected(); }); });
  connect(this, &SolanaVelkMiner::wallet_failed_signal, this,
          [this](const QString& reason) { run_guarded([this, reason] { _on_wallet_failed(reason); }); });
  connect(chain_, &velk_chain::ChainPanel::wallet_connected, this, &SolanaVelkMiner::wallet_connected_signal);
  connect(chain_, &velk_chain::ChainPanel::wallet_failed, this, &SolanaVelkMiner::wallet_failed_signal);
  connect(chain_, &velk_chain::ChainPanel::attempt_started, this, [this] { sync_wallet_row(); });
  connect(chain_, &velk_chain::ChainPanel::attempt_ended, this, [this] { sync_wallet_row(); });
  connect(mining_, &velk_mining::MiningPanel::run_started, this, [this] {
    ops_->_sync_ref_controls();
    chain_->set_connect_enabled(false);
    chain_->grey_connect(true);
  });
  connect(mining_, &velk_mining::MiningPanel::restore_requested, this, [this] {
    _update_mining_ended_ui();
    _refresh_controls(false);
    ops_->_sync_ref_controls();
  });

  // Pointer moves without a pressed button, for the resize cursor.
  setMouseTracking(true);
  for (QWidget* w : findChildren<QWidget*>()) w->setMouseTracking(true);

  // The bridge; lines logged before this point reach no receiver.
  connect(this, &SolanaVelkMiner::log_signal, this, &SolanaVelkMiner::append_log);
  connect(this, &SolanaVelkMiner::label_text_signal, this, &SolanaVelkMiner::_on_label_text);

  // The active wallet's address and its log lines.
  wallet_->_load_wallet_on_start();

  // The saved choices. The thread count: VELK_MINING_THREADS wins over the
  // saved one (which is then not read).
  const auto chosen = velk::config().mining_threads;
  const velk::Settings saved = velk::load_settings(log_sink(), !chosen);
  app_->mining_threads = chosen ? *chosen : saved.mining_threads;
  ops_->restore_saved(saved);

  // The transaction history; the program runs on without one.
  app_->set_history(velk::HistoryDb::open_or_none(velk::HistoryDb::default_path(), log_sink()));

  // The opening size now that the widgets exist: every control and
  // LOG_OPENING_LINES log lines, in the style sheet's fonts and paddings. On a
  // lower screen the log panel gives way first, down to LOG_FLOOR_LINES; only
  // below that does the content scroll.
  ensurePolished();
  const int log_floor = log_->height_for(LOG_FLOOR_LINES);
  log_->set_minimum_height(log_floor);
  // Lines that wrap at the opening width take their wrapped height.
  const QMargins m = content_layout()->contentsMargins();
  const int line_width = default_w() - m.left() - m.right();
  int wrapped = 0;
  for (QLabel* l : content()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    if (l->wordWrap() && !l->isHidden())
      wrapped += std::max(0, l->heightForWidth(line_width) - l->minimumSizeHint().height());
  set_default_h(title_bar_height() + content()->minimumSizeHint().height() + wrapped +
                (log_->height_for(LOG_OPENING_LINES) - log_floor));
  set_normal_geometry(QRect());
  setGeometry(opening_geometry());
  restore_saved_frame(saved.window);

  // Dialogs too open within the screen's available area.
  velk_chrome::keep_dialogs_on_screen(this);
}

SolanaVelkMiner::~SolanaVelkMiner() {
  // A move or resize not saved yet.
  if (frame_save_timer_ && frame_save_timer_->isActive()) run_guarded([this] { save_frame(); });
  // Tasks report to this window: the workers end before the window goes.
  // (At process exit the program never gets here: it _Exits.)
  stop_worker();
  for (Reaper& r : reapers_) r.thread.join();
  help_->end_airdrops();
}

void SolanaVelkMiner::build_menus() {
  menu_bar_ = new QMenuBar(this);
  menu_bar_->setObjectName(QStringLiteral("menu_bar"));
  settings_menu_ = menu_bar_->addMenu(QStringLiteral("Settings"));
  settings_menu_->setObjectName(QStringLiteral("settings_menu"));
  wallet_menu_ = menu_bar_->addMenu(QStringLiteral("Wallet"));
  wallet_menu_->setObjectName(QStringLiteral("walletMenu"));
  help_menu_ = menu_bar_->addMenu(QStringLiteral("Help"));
  help_menu_->setObjectName(QStringLiteral("help_menu"));
  // A menu without entries stays out of the bar until a panel adds one.
  for (QMenu* m : {settings_menu_, wallet_menu_, help_menu_}) m->menuAction()->setVisible(false);
  content_layout()->setMenuBar(menu_bar_);
}

QMenu* SolanaVelkMiner::menu(velk_app::WindowMenu which) const {
  switch (which) {
    case velk_app::WindowMenu::Settings: return settings_menu_;
    case velk_app::WindowMenu::Wallet: return wallet_menu_;
    case velk_app::WindowMenu::Help: return help_menu_;
  }
  return nullptr;
}

QAction* SolanaVelkMiner::add_menu_entry(velk_app::WindowMenu which, const QString& text, const QString& object_name,
                                         std::function<void()> handler) {
  QMenu* m = menu(which);
  QAction* action = m->addAction(text);
  action->setObjectName(object_name);
  m->menuAction()->setVisible(true);
  connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] { run_guarded(handler); });
  return action;
}

void SolanaVelkMiner::build_content() {
  QWidget* area = content();
  QVBoxLayout* layout = content_layout();
  log_ = new velk_app::LogPanel(area, this);
  wallet_ = new velk_wallet::WalletPanel(*this, area, this);
  ops_ = new velk_ops::OpsPanel(*this, area, this);
  chain_ = new velk_chain::ChainPanel(*this, area, this);
  mining_ = new velk_mining::MiningPanel(*this, area, this);
  help_ = new velk_help::HelpPanel(*this, this);
  history_ = new velk_history::HistoryPanel(*this, this);
  log_->set_links([this](const QString& signature) { return history_->explorer_url(signature); });

  wallet_->add_rows(layout);
  ops_->add_rows(layout);
  auto* control_row = new QHBoxLayout();
  chain_->add_controls(control_row);
  mining_->add_controls(control_row);
  layout->addLayout(control_row);
  chain_->add_lines(layout);
  mining_->add_lines(layout);
  log_->add_rows(layout);
}

velk::FlowEnv SolanaVelkMiner::flow_env() { return velk::FlowEnv{app_, reporter_, flow_config_, loop_.get()}; }

void SolanaVelkMiner::start_worker() {
  // No wait for the thread: work handed over before it runs its loop is
  // queued, and the loop counts as running from here on.
  loop_ = std::make_unique<velk::WorkerLoop>(log_sink());
}

void SolanaVelkMiner::stop_worker() {
  if (!loop_) return;
  loop_->stop();
  loop_->join();
  loop_.reset();
}

void SolanaVelkMiner::stop_worker_then(std::function<void()> then) {
  std::unique_ptr<velk::WorkerLoop> ending = std::move(loop_);
  if (!ending) {
    if (then) _on_gui(std::move(then));
    return;
  }
  ending->stop();
  // The last owner: resetting it in the thread joins the worker thread there.
  auto last = std::shared_ptr<velk::WorkerLoop>(ending.release());
  off_gui_then([last]() mutable { last.reset(); }, std::move(then));
}

void SolanaVelkMiner::off_gui_then(std::function<void()> work, std::function<void()> then) {
  std::erase_if(reapers_, [](Reaper& r) {
    if (!r.ended->load()) return false;
    r.thread.join();  // it has returned already: no wait
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread t([this, work = std::move(work), then = std::move(then), ended]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      log(QStringLiteral("UI error: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
    } catch (...) {
      log(QStringLiteral("UI error: unknown error"), QStringLiteral("ERROR"));
    }
    work = nullptr;  // what it holds goes here, off the GUI thread
    if (then) _on_gui(std::move(then));
    ended->store(true);
  });
  reapers_.push_back(Reaper{std::move(t), std::move(ended)});
}

bool SolanaVelkMiner::wallet_row_locked() {
  return app_->wallet_connected.load() || chain_->connect_running() || wallet_->password_change_running();
}

void SolanaVelkMiner::sync_wallet_row() { wallet_->set_row_enabled(!wallet_row_locked()); }

bool SolanaVelkMiner::mining_run_set() const { return mining_->run_set(); }

bool SolanaVelkMiner::mining_running() const { return mining_->running(); }

void SolanaVelkMiner::update_ref_ui() { ops_->_update_ref_ui(); }

bool SolanaVelkMiner::open_funding(const QString& address) { return help_->_open_unfunded_dialog(address); }

bool SolanaVelkMiner::create_wallet() { return wallet_->_create_new_wallet(); }

QString SolanaVelkMiner::window_style_sheet(const QString& arrow_path) {
  QString css = QStringLiteral(
      "QWidget { background-color: #000000; color: #FFFFFF; font-size: 14px; }\n"
      "QPushButton { background-color: #333333; color: #FFFFFF; font-weight: bold; padding: 8px; "
      "border: 1px solid #555555; border-radius: 6px; }\n"
      "QPushButton:hover { background-color: #FF3333; border: 1px solid #FF5555; }\n"
      "QPushButton:pressed { background-color: #800000; border: 1px solid #FF0000; }\n"
      "QPushButton:checked { background-color: #FF0000; color: #FFFFFF; border: 1px solid #FF5555; }\n"
      "QPushButton:disabled { background-color: #333333; color: #777777; border: 1px solid #444444; }\n"
      "QPushButton:disabled:hover { background-color: #333333; border: 1px solid #444444; }\n"
      "QLineEdit, QTextEdit { background-color: #1A1A1A; color: #FFFFFF; border: 1px solid #444444; "
      "padding: 6px; border-radius: 4px; }\n"
      "QComboBox { background-color: #1A1A1A; color: #FFFFFF; border: 1px solid #444444; padding: 6px; "
      "border-radius: 4px; }\n"
      "QComboBox:hover, QComboBox:focus { border: 1px solid #FF3333; }\n"
      "QComboBox::drop-down { border-left: 1px solid #444444; background-color: #333333; width: 20px; }\n"
      "QComboBox::down-arrow { image: url(\"%1\"); width: 25px; height: 25px; }\n"
      "QComboBox QAbstractItemView { background-color: #1A1A1A; border: 1px solid #444444; "
      "selection-background-color: #FF3333; selection-color: #FFFFFF; }\n"
      "QLabel#headerLabel { font-size: 24px; font-weight: bold; color: #FF3333; }\n"
      "QMenuBar { background-color: #000000; color: #FFFFFF; }\n"
      "QMenuBar::item { background: transparent; padding: 6px 12px; }\n"
      "QMenuBar::item:selected { background: #FF0000; color: #FFFFFF; }\n"
      "QMenu { background-color: #1A1A1A; color: #FFFFFF; border: 1px solid #FF0000; }\n"
      "QMenu::item { padding: 6px 20px; }\n"
      "QMenu::item:selected { background-color: #FF0000; color: #FFFFFF; }\n"
      // A check box shows its box on black: grey frame unticked, red filled ticked.
      "QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid #AAAAAA; border-radius: 3px; "
      "background-color: #1A1A1A; }\n"
      "QCheckBox::indicator:hover { border: 2px solid #FF3333; }\n"
      "QCheckBox::indicator:checked { background-color: #FF0000; border: 2px solid #FFFFFF; }\n"
      "QCheckBox::indicator:disabled { border: 2px solid #555555; background-color: #111111; }\n"
      // Scroll bars of the content and the log panel, visible on black.
      "QScrollBar:vertical { background-color: #111111; width: 12px; margin: 0; }\n"
      "QScrollBar:horizontal { background-color: #111111; height: 12px; margin: 0; }\n"
      "QScrollBar::handle { background-color: #555555; border-radius: 4px; }\n"
      "QScrollBar::handle:vertical { min-height: 30px; }\n"
      "QScrollBar::handle:horizontal { min-width: 30px; }\n"
      "QScrollBar::handle:hover { background-color: #FF3333; }\n"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
      "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"
      // The style's standard button icons are black on the dark buttons: none.
      "QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }\n");
  return css.arg(arrow_path);
}
