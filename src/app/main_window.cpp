#include "app/main_window.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/gui_reporter.h"
#include "core/config/config.h"
#include "core/config/resources.h"
#include "core/config/settings.h"
#include "core/flows/counts.h"
#include "core/util/clock.h"
#include "core/geometry/frame_geometry.h"
#include "chrome/dialog_fit.h"

namespace {

QString res(const char* relative) { return QString::fromStdString(velk::resource_path(relative)); }

// Height the log panel needs for `lines` log lines in its own font, emoji
// included (a colour emoji font can make a line taller than the text font).
int log_panel_height(const QTextEdit* box, int lines) {
  QTextDocument doc;
  doc.setDefaultFont(box->font());
  doc.setDocumentMargin(box->document()->documentMargin());
  QStringList sample;
  for (int i = 0; i < lines; ++i) sample << QString::fromUtf8("[00:00:00] \u2705 \u26CF\uFE0F Wg");
  doc.setPlainText(sample.join(QLatin1Char('\n')));
  // The frame holds the style sheet's border and padding around the viewport.
  return static_cast<int>(std::ceil(doc.size().height())) + 2 * box->frameWidth();
}

}  // namespace

SolanaVelkMiner::SolanaVelkMiner() : QWidget(nullptr) {
  // 2. Drag and resize state: the member initialisers (all false or empty).

  // 3. Frameless top-level window; the title is what task bars show.
  setWindowFlags(Qt::FramelessWindowHint);
  setWindowIcon(QIcon(res("images/logo.ico")));
  setWindowTitle(QStringLiteral("VELK Miner & Wallet"));

  // 4. Snap preview: a window of its own, shown only during a drag.
  rubberband = new QRubberBand(QRubberBand::Rectangle, nullptr);
  rubberband->setWindowFlags(rubberband->windowFlags() | Qt::Tool);
  rubberband->hide();
  rb_overlay = new QWidget(rubberband);
  rb_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  rb_overlay->setStyleSheet(QStringLiteral("background: rgba(255,0,0,60); border: 2px solid #FF0000;"));
  rb_overlay->hide();

  // 5. Default size, centred.
  default_w = 750;
  default_h = 600;
  normal_geometry = QRect();
  resize(750, 600);
  center_on_screen();

  // 6. Counts unknown (a fresh app state holds none). Flows report back here.
  reporter = make_window_reporter(this);
  flow_config = std::make_shared<const velk::FlowConfig>(velk::flow_config_from(velk::config()));

  // 7. Style sheet; Qt's url() wants forward slashes on every platform.
  QString arrow = res("images/arrow-down.png");
  arrow.replace(QLatin1Char('\\'), QLatin1Char('/'));
  setStyleSheet(window_style_sheet(arrow));

  // 8.-10. Frame: title bar above the content area.
  main_layout = new QVBoxLayout(this);
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  build_title_bar();
  main_layout->addWidget(title_bar);
  // Below its own size the content scrolls under the title bar, so the window
  // can take any size the frame rules give it and still fit the screen.
  content_scroll = new QScrollArea(this);
  content_scroll->setFrameShape(QFrame::NoFrame);
  content_scroll->setWidgetResizable(true);
  content = new QWidget();
  content_layout = new QVBoxLayout(content);
  content_layout->setContentsMargins(10, 10, 10, 10);
  content_scroll->setWidget(content);
  main_layout->addWidget(content_scroll);
  forward_edge_band(content_scroll->verticalScrollBar());
  forward_edge_band(content_scroll->horizontalScrollBar());

  // 11. Menus and content widgets.
  _build_ui();

  // 12. Send controls wait for a connection.
  assetDropdown->setEnabled(false);
  send_to_address->setEnabled(false);
  send_amount->setEnabled(false);
  btn_send->setEnabled(false);
  walletDropdown->setEnabled(true);

  // 13. Connection outcome.
  connect(this, &SolanaVelkMiner::wallet_connected_signal, this,
          [this] { run_guarded([this] { _on_wallet_connected(); }); });
  connect(this, &SolanaVelkMiner::wallet_failed_signal, this,
          [this](const QString& reason) { run_guarded([this, reason] { _on_wallet_failed(reason); }); });

  // 14. Pointer moves without a pressed button, for the resize cursor.
  setMouseTracking(true);
  for (QWidget* w : findChildren<QWidget*>()) w->setMouseTracking(true);

  // 15. No worker loop yet (declared empty).

  // 16. Hash-rate display timer; started by mining.
  hashrateTimer = new QTimer(this);
  connect(hashrateTimer, &QTimer::timeout, this, [this] { run_guarded([this] { _update_hashrate_ui_tick(); }); });

  // 17. Remaining state: the shared state starts zeroed; the GUI's own fields here.
  start_time.reset();
  _hr_last_attempts = 0;
  _hr_last_time = velk::monotonic_seconds();
  _hr_ema = 0.0;

  // 18. The bridge; lines logged before this point reach no receiver.
  connect(this, &SolanaVelkMiner::log_signal, this, &SolanaVelkMiner::append_log);
  connect(this, &SolanaVelkMiner::label_text_signal, this, &SolanaVelkMiner::_on_label_text);
  connect(this, &SolanaVelkMiner::show_unfunded_signal, this, [this](const QString& address) {
    run_guarded([this, address] { _open_unfunded_dialog(address); });
  });

  // 19. The active wallet's address and its log lines.
  _load_wallet_on_start();

  // The thread count: VELK_MINING_THREADS wins over the saved choice.
  // (The saved file is read only when the variable is absent.)
  if (const auto chosen = velk::config().mining_threads)
    app->mining_threads = *chosen;
  else
    app->mining_threads = velk::load_settings(log_sink()).mining_threads;

  // 20. The opening size now that the widgets exist: every control and
  // LOG_OPENING_LINES log lines, in the style sheet's fonts and paddings. On a
  // lower screen the log panel gives way first, down to LOG_FLOOR_LINES; only
  // below that does the content scroll.
  ensurePolished();
  const int log_floor = log_panel_height(logBox, LOG_FLOOR_LINES);
  logBox->setMinimumHeight(log_floor);
  default_h = title_bar->height() + content->minimumSizeHint().height() +
              (log_panel_height(logBox, LOG_OPENING_LINES) - log_floor);
  normal_geometry = QRect();
  setGeometry(opening_geometry());

  // Dialogs too open within the screen's available area.
  velk_chrome::keep_dialogs_on_screen(this);
}

SolanaVelkMiner::~SolanaVelkMiner() {
  // Tasks report to this window: the worker ends before the window goes.
  // (At process exit the program never gets here: it _Exits.)
  if (loop) {
    loop->stop();
    loop->join();
    loop.reset();
  }
  // The snap preview has no parent; it goes with the window.
  delete rubberband;
}

void SolanaVelkMiner::build_title_bar() {
  title_bar = new QFrame(this);
  title_bar->setFixedHeight(40);
  title_bar->setStyleSheet(QStringLiteral("background-color: #111111;"));
  auto* bar = new QHBoxLayout(title_bar);
  bar->setContentsMargins(8, 0, 8, 0);
  bar->setSpacing(10);

  logo_label = new QLabel(title_bar);
  const QPixmap logo(res("images/logo.png"));
  if (!logo.isNull()) logo_label->setPixmap(logo.scaled(45, 45, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  bar->addWidget(logo_label);
  bar->addStretch(1);

  header_label = new QLabel(QStringLiteral("VELK Miner & Wallet"), title_bar);
  header_label->setObjectName(QStringLiteral("headerLabel"));
  header_label->setAlignment(Qt::AlignCenter);
  // The title gives way first when the window is made narrow.
  header_label->setMinimumWidth(1);
  bar->addWidget(header_label);
  bar->addStretch(1);

  minBtn = new QPushButton(QString::fromUtf8("\u2013"), title_bar);
  maxBtn = new QPushButton(QString::fromUtf8("\u2B1C"), title_bar);
  closeBtn = new QPushButton(QString::fromUtf8("\u2715"), title_bar);
  for (QPushButton* b : {minBtn, maxBtn, closeBtn}) {
    b->setFixedSize(28, 28);
    bar->addWidget(b);
  }
  connect(minBtn, &QPushButton::clicked, this, &QWidget::showMinimized);
  connect(maxBtn, &QPushButton::clicked, this, [this] { run_guarded([this] { toggle_max_restore(); }); });
  connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
}

void SolanaVelkMiner::_build_ui() {
  // Connects a click (never a toggle) to a handler behind the failure guard.
  auto on_click = [this](QPushButton* b, void (SolanaVelkMiner::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { run_guarded([this, handler] { (this->*handler)(); }); });
  };
  auto on_trigger = [this](QAction* a, void (SolanaVelkMiner::*handler)()) {
    connect(a, &QAction::triggered, this, [this, handler] { run_guarded([this, handler] { (this->*handler)(); }); });
  };

  // Menus.
  menu_bar = new QMenuBar(this);
  settings_menu = menu_bar->addMenu(QStringLiteral("Settings"));
  act_show_mnemonic = settings_menu->addAction(QStringLiteral("Show Recovery Phrase"));
  act_show_private_key = settings_menu->addAction(QStringLiteral("Show Private Key"));
  act_mining_threads = settings_menu->addAction(QString::fromUtf8("Mining Threads\u2026"));
  help_menu = menu_bar->addMenu(QStringLiteral("Help"));
  act_how_to_use = help_menu->addAction(QStringLiteral("How to Use"));
  // "&&": a single '&' in an action's text marks a shortcut letter and is not shown.
  act_terms = help_menu->addAction(QStringLiteral("Terms && Conditions"));
  on_trigger(act_show_mnemonic, &SolanaVelkMiner::_reveal_mnemonic);
  on_trigger(act_show_private_key, &SolanaVelkMiner::_reveal_private_key);
  on_trigger(act_mining_threads, &SolanaVelkMiner::show_mining_threads_dialog);
  on_trigger(act_how_to_use, &SolanaVelkMiner::_show_info_dialog);
  on_trigger(act_terms, &SolanaVelkMiner::show_terms);
  content_layout->setMenuBar(menu_bar);

  // Address row.
  auto* address_row = new QHBoxLayout();
  address_label = new QLabel(QStringLiteral("Wallet Address: -"), content);
  copy_address_btn = new QPushButton(content);
  copy_address_btn->setIcon(QIcon(res("images/copy.png")));
  copy_address_btn->setIconSize(QSize(45, 45));
  copy_address_btn->setFixedSize(50, 40);
  copy_address_btn->setToolTip(QStringLiteral("Copy wallet address"));
  copy_address_btn->setEnabled(false);
  on_click(copy_address_btn, &SolanaVelkMiner::copy_address);
  address_row->addWidget(address_label);
  address_row->addWidget(copy_address_btn);
  content_layout->addLayout(address_row);

  // Wallet row: filled before its selection handler is connected, so the
  // first filling selects nothing.
  auto* wallet_row = new QHBoxLayout();
  walletDropdown = new QComboBox(content);
  refresh_wallet_dropdown();
  connect(walletDropdown, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int index) { run_guarded([this, index] { _wallet_selected(index); }); });
  btn_new_wallet = new QPushButton(QStringLiteral("Create New Wallet"), content);
  btn_import_wallet = new QPushButton(QStringLiteral("Import Wallet"), content);
  btn_delete_wallet = new QPushButton(QStringLiteral("Delete"), content);
  on_click(btn_new_wallet, &SolanaVelkMiner::create_new_wallet);
  on_click(btn_import_wallet, &SolanaVelkMiner::import_wallet);
  on_click(btn_delete_wallet, &SolanaVelkMiner::delete_selected_wallet);
  wallet_row->addWidget(walletDropdown);
  wallet_row->addWidget(btn_new_wallet);
  wallet_row->addWidget(btn_import_wallet);
  wallet_row->addWidget(btn_delete_wallet);
  content_layout->addLayout(wallet_row);

  // Referrer row.
  auto* ref_row = new QHBoxLayout();
  refLabel = new QLabel(QStringLiteral("Referrer (optional)"), content);
  refInput = new QLineEdit(content);
  refInput->setPlaceholderText(QStringLiteral("Enter referrer address (Solana pubkey)"));
  refLockBtn = new QPushButton(QStringLiteral("Lock Referrer On-Chain"), content);
  on_click(refLockBtn, &SolanaVelkMiner::lock_referrer_onchain_clicked);
  ref_row->addWidget(refLabel);
  ref_row->addWidget(refInput);
  ref_row->addWidget(refLockBtn);
  content_layout->addLayout(ref_row);

  refStatus = new QLabel(QStringLiteral("Referrer: No referrer set"), content);
  content_layout->addWidget(refStatus);

  // Send form.
  auto* send_form = new QFormLayout();
  assetDropdown = new QComboBox(content);
  assetDropdown->addItems({QStringLiteral("SOL"), QStringLiteral("VELK")});
  send_to_address = new QLineEdit(content);
  send_to_address->setPlaceholderText(QStringLiteral("Recipient Address"));
  send_amount = new QLineEdit(content);
  send_amount->setPlaceholderText(QStringLiteral("Amount"));
  btn_send = new QPushButton(QStringLiteral("Send"), content);
  on_click(btn_send, &SolanaVelkMiner::_handle_send_click);
  send_form->addRow(QStringLiteral("Asset"), assetDropdown);
  send_form->addRow(QStringLiteral("Recipient"), send_to_address);
  send_form->addRow(QStringLiteral("Amount"), send_amount);
  send_form->addRow(btn_send);
  content_layout->addLayout(send_form);

  // Fee form.
  auto* fee_form = new QFormLayout();
  input_cu_price = new QLineEdit(content);
  input_cu_price->setPlaceholderText(QString::fromUtf8("\u03BC-lamports per CU (e.g., 5000)"));
  input_cu_limit = new QLineEdit(content);
  input_cu_limit->setPlaceholderText(QStringLiteral("Compute Unit Limit (e.g., 200000)"));
  btn_set_fee = new QPushButton(QStringLiteral("Apply Fee Settings"), content);
  on_click(btn_set_fee, &SolanaVelkMiner::apply_fee_settings);
  fee_form->addRow(QString::fromUtf8("Priority Fee (\u03BC-lamports/CU)"), input_cu_price);
  fee_form->addRow(QStringLiteral("Compute Unit Limit"), input_cu_limit);
  fee_form->addRow(btn_set_fee);
  content_layout->addLayout(fee_form);

  // Control row.
  auto* control_row = new QHBoxLayout();
  connectBtn = new QPushButton(QStringLiteral("Connect Wallet"), content);
  connectBtn->setCheckable(true);
  startBtn = new QPushButton(QStringLiteral("Start Mining"), content);
  startBtn->setCheckable(true);
  startBtn->setEnabled(false);
  on_click(connectBtn, &SolanaVelkMiner::toggle_wallet_connection);
  on_click(startBtn, &SolanaVelkMiner::toggle_mining);
  control_row->addWidget(connectBtn);
  control_row->addWidget(startBtn);
  content_layout->addLayout(control_row);

  balanceLabel = new QLabel(QStringLiteral("SOL: 0.000000 | VELK: 0.000000"), content);
  statusLabel = new QLabel(QStringLiteral("Block: - | Era: - | Reward: - | Difficulty: -"), content);
  minersLabel = new QLabel(QString::fromUtf8(velk::MINERS_LINE_UNKNOWN.data(), int(velk::MINERS_LINE_UNKNOWN.size())), content);
  shareStats = new QLabel(QString::fromUtf8("\u26CF\uFE0F Elapsed: 0s | Hashrate: 0 H/s | Found: 0 | Submitted: 0 | "
                                            "Accepted: 0 | Stale: 0 | Failed: 0"),
                          content);
  log_caption = new QLabel(QStringLiteral("Miner Log:"), content);
  logBox = new QTextEdit(content);
  logBox->setReadOnly(true);
  for (QWidget* w : {static_cast<QWidget*>(balanceLabel), static_cast<QWidget*>(statusLabel),
                     static_cast<QWidget*>(minersLabel), static_cast<QWidget*>(shareStats),
                     static_cast<QWidget*>(log_caption), static_cast<QWidget*>(logBox)})
    content_layout->addWidget(w);
}

QRect SolanaVelkMiner::centered_geometry(const QRect& available, const QSize& size) {
  const velk::Point origin = velk::centred_origin(
      velk::Rect{available.x(), available.y(), available.width(), available.height()}, size.width(), size.height());
  return QRect(origin.x, origin.y, size.width(), size.height());
}

QRect SolanaVelkMiner::opening_geometry() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect a = screen ? screen->availableGeometry() : QRect();
  const velk::Rect r = velk::opening_geometry(velk::Rect{a.x(), a.y(), a.width(), a.height()}, default_w, default_h);
  return QRect(r.x, r.y, r.w, r.h);
}

void SolanaVelkMiner::center_on_screen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  setGeometry(centered_geometry(screen->availableGeometry(), size()));
}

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
