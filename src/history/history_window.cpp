/*
 * Builds the history dialog with a table of transactions, a tab of earnings figures with an hourly
 * chart, and a status line below. The table draws on a HistoryModel, while the figures come from a
 * separate report over the same database, so refresh has to renew both. Selection changes and
 * model resets lead to update_buttons, and messages from reading, exporting and copying end up in
 * show_status.
 */
#include "history/history_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <ctime>
#include <exception>
#include <utility>

#include "core/history/earnings.h"
#include "core/history/history_text.h"
#include "core/wallet/atomic_file.h"
#include "history/earnings_chart.h"
#include "history/history_model.h"

namespace {

// Black and red, as the main window; set here too so the window looks the
// same wherever it is opened from.
const char* const kStyle =
    "QDialog, QWidget { background-color: #000000; color: #FFFFFF; font-size: 13px; }\n"
    "QTabWidget::pane { border: 1px solid #444444; }\n"
    "QTabBar::tab { background: #1A1A1A; color: #FFFFFF; padding: 6px 14px; border: 1px solid #444444; }\n"
    "QTabBar::tab:selected { background: #FF0000; }\n"
    "QTableView { background-color: #0A0A0A; alternate-background-color: #141414; gridline-color: #333333; "
    "selection-background-color: #FF3333; selection-color: #FFFFFF; }\n"
    "QHeaderView::section { background-color: #1A1A1A; color: #FF3333; font-weight: bold; padding: 4px; "
    "border: 1px solid #333333; }\n"
    "QPushButton { background-color: #333333; color: #FFFFFF; font-weight: bold; padding: 6px 12px; "
    "border: 1px solid #555555; border-radius: 6px; }\n"
    "QPushButton:hover { background-color: #FF3333; border: 1px solid #FF5555; }\n"
    "QPushButton:disabled { background-color: #333333; color: #777777; border: 1px solid #444444; }\n"
    "QComboBox { background-color: #1A1A1A; color: #FFFFFF; border: 1px solid #444444; padding: 4px; }\n"
    "QLabel#figureHead { color: #FF3333; font-weight: bold; }\n";

// 1 SOL is 1e9 lamports, so 5000 lamports read "0.000005000 SOL"; nine decimals show a single
// lamport.
QString sol_text(std::uint64_t lamports) {
  return QString::number(static_cast<double>(lamports) / 1e9, 'f', 9) + QStringLiteral(" SOL");
}
// Six decimals show a single base unit: 2,500,000 units read "2.500000 VELK".
QString velk_text(std::uint64_t units) {
  return QString::number(static_cast<double>(units) / 1e6, 'f', 6) + QStringLiteral(" VELK");
}

}  // namespace

HistoryWindow::HistoryWindow(std::shared_ptr<velk::HistoryDb> db, Scope scope, QWidget* parent)
    : QDialog(parent), db_(std::move(db)), scope_(std::move(scope)) {
  setObjectName(QStringLiteral("historyWindow"));
  setWindowTitle(QStringLiteral("Transaction History"));
  setStyleSheet(QString::fromLatin1(kStyle));
  model_ = new HistoryModel(db_, scope_.wallet, scope_.cluster, this);
  connect(model_, &HistoryModel::read_failed, this,
          [this](const QString& text) { show_status(QStringLiteral("Could not read the history: ") + text, true); });

  tabs_ = new QTabWidget(this);
  tabs_->addTab(build_rows_tab(), QStringLiteral("Transactions"));
  tabs_->addTab(build_earnings_tab(), QStringLiteral("Earnings"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("historyStatus"));
  status_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(status_);
  // Fits a 1366 × 768 screen with room for the panel and the title bar.
  resize(1040, 620);
  setMinimumSize(640, 420);
  // Needs both tabs and status_ in place: it fills the figure labels and the chart, and reports a
  // failed read in the status line.
  update_earnings();
  update_buttons();
  // The model's first read happens inside its constructor, before read_failed is connected, so
  // that error has to be fetched by hand.
  if (!model_->error().isEmpty()) show_status(QStringLiteral("Could not read the history: ") + model_->error(), true);
}

QWidget* HistoryWindow::build_rows_tab() {
  auto* page = new QWidget(this);
  kind_filter_ = new QComboBox(page);
  kind_filter_->setObjectName(QStringLiteral("kindFilter"));
  // The item data holds the kind's name, and an empty string stands for no filter.
  kind_filter_->addItem(QStringLiteral("All kinds"), QString());
  for (const velk::TxKind k : velk::kAllTxKinds)
    kind_filter_->addItem(QString::fromStdString(std::string(velk::kind_label(k))),
                          QString::fromStdString(std::string(velk::kind_name(k))));
  // Connected after the items are added: the first addItem moves the current index from -1 to 0,
  // and the handler would then use table_ before it exists.
  connect(kind_filter_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
    const QString name = kind_filter_->currentData().toString();
    model_->set_kind(name.isEmpty() ? std::nullopt : velk::kind_from_name(name.toStdString()));
    update_buttons();
  });

  table_ = new QTableView(page);
  table_->setObjectName(QStringLiteral("historyTable"));
  // Must precede the selectionModel() connection below, as setModel gives the view a new selection
  // model.
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(24);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setColumnWidth(HistoryModel::Time, 150);
  table_->setColumnWidth(HistoryModel::Kind, 110);
  table_->setColumnWidth(HistoryModel::Amount, 150);
  table_->setColumnWidth(HistoryModel::Fee, 130);
  table_->setColumnWidth(HistoryModel::Outcome, 110);
  // Newest first, then whatever header the user clicks.
  table_->horizontalHeader()->setSortIndicator(HistoryModel::Time, Qt::DescendingOrder);
  // Enabling sorting sorts at once by the indicator set above, so the model rereads its first page
  // here, newest first. With the indicator set afterwards, the table would be sorted twice.
  table_->setSortingEnabled(true);
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { open_selected(); });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { update_buttons(); });
  // A reset clears the selection without emitting selectionChanged, so the buttons need this
  // signal too. It is connected after the initial sort, whose reset would otherwise reach
  // update_buttons before the buttons are created.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { update_buttons(); });

  open_button_ = new QPushButton(QStringLiteral("Open in Explorer"), page);
  copy_button_ = new QPushButton(QStringLiteral("Copy Signature"), page);
  auto* export_button = new QPushButton(QStringLiteral("Export CSV…"), page);
  auto* refresh_button = new QPushButton(QStringLiteral("Refresh"), page);
  connect(open_button_, &QPushButton::clicked, this, [this] { open_selected(); });
  connect(copy_button_, &QPushButton::clicked, this, [this] { copy_selected(); });
  connect(export_button, &QPushButton::clicked, this, [this] { choose_export_file(); });
  connect(refresh_button, &QPushButton::clicked, this, [this] { refresh(); });

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Kind:"), page));
  top->addWidget(kind_filter_);
  top->addStretch(1);
  top->addWidget(refresh_button);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(open_button_);
  buttons->addWidget(copy_button_);
  buttons->addStretch(1);
  buttons->addWidget(export_button);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  return page;
}

// Lays out four rows of figures for three periods and leaves the values blank for update_earnings.
// The first index of figures_ is the period and the second the row, an order both methods must
// share.
QWidget* HistoryWindow::build_earnings_tab() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout;
  const QString periods[] = {QStringLiteral("Today"), QStringLiteral("Last 7 days"), QStringLiteral("All time")};
  const QString rows[] = {QStringLiteral("VELK mined"), QStringLiteral("Claims accepted / stale / failed"),
                          QStringLiteral("SOL spent on fees"), QStringLiteral("VELK per SOL of fees")};
  for (int p = 0; p < 3; ++p) {
    auto* head = new QLabel(periods[p], page);
    head->setObjectName(QStringLiteral("figureHead"));
    grid->addWidget(head, 0, p + 1, Qt::AlignRight);
  }
  for (int r = 0; r < 4; ++r) {
    // Grid row 0 holds the period heads and column 0 the row names, hence the + 1 on both
    // positions.
    grid->addWidget(new QLabel(rows[r], page), r + 1, 0);
    for (int p = 0; p < 3; ++p) {
      figures_[p][r] = new QLabel(page);
      // For example, figure_1_2 is the SOL spent on fees in the last 7 days.
      figures_[p][r]->setObjectName(QStringLiteral("figure_%1_%2").arg(p).arg(r));
      figures_[p][r]->setTextInteractionFlags(Qt::TextSelectableByMouse);
      grid->addWidget(figures_[p][r], r + 1, p + 1, Qt::AlignRight);
    }
  }
  grid->setColumnStretch(0, 1);
  chart_ = new EarningsChart(page);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  layout->addWidget(new QLabel(QStringLiteral("VELK mined per hour, last 48 hours"), page));
  layout->addWidget(chart_, 1);
  return page;
}

// Reads the report in full before touching a label, so a failed read leaves the former figures and
// chart standing beside the error message.
void HistoryWindow::update_earnings() {
  velk::EarningsReport report;
  try {
    report = velk::earnings_report(*db_, scope_.wallet.toStdString(), scope_.cluster.toStdString(), std::time(nullptr));
  } catch (const std::exception& e) {
    show_status(QStringLiteral("Could not read the history: ") + QString::fromUtf8(e.what()), true);
    return;
  }
  // Same order as the period heads in build_earnings_tab; swapping entries would put figures under
  // the wrong head.
  const velk::EarningsTotals* totals[] = {&report.today, &report.week, &report.all_time};
  for (int p = 0; p < 3; ++p) {
    const velk::EarningsTotals& t = *totals[p];
    figures_[p][0]->setText(velk_text(t.velk_mined));
    figures_[p][1]->setText(QStringLiteral("%1 / %2 / %3").arg(t.accepted).arg(t.stale).arg(t.failed));
    figures_[p][2]->setText(sol_text(t.fee_lamports));
    // The ratio may be absent, in which case a dash is shown instead of a number.
    const auto ratio = velk::velk_per_sol(t);
    figures_[p][3]->setText(ratio ? QString::number(*ratio, 'f', 2) : QStringLiteral("—"));
  }
  chart_->set_hours(report.hourly, report.chart_from_ms);
}

// The two reads fail independently: the model reports through read_failed, the earnings through
// their own catch. The reset in the model also drops the selection and updates the buttons.
void HistoryWindow::refresh() {
  model_->refresh();
  update_earnings();
}

// Enables the two signature buttons when the selected row has a signature. The table selects whole
// single rows, so the first selected row is the one that counts.
void HistoryWindow::update_buttons() {
  const auto rows = table_->selectionModel()->selectedRows();
  const velk::TxEntry* e = rows.isEmpty() ? nullptr : model_->entry(rows.first().row());
  const bool has_signature = e && !e->signature.empty();
  open_button_->setEnabled(has_signature);
  copy_button_->setEnabled(has_signature);
}

// The text stays until another message replaces it; red marks an error and grey a plain notice.
void HistoryWindow::show_status(const QString& text, bool error) {
  status_->setStyleSheet(error ? QStringLiteral("color: #FF3333;") : QStringLiteral("color: #AAAAAA;"));
  status_->setText(text);
}

// Takes the cluster from the row itself, not from scope_, along with the window's explorer and
// endpoint. A row out of range or without a signature gives an empty string, which open_selected
// treats as nothing to open.
QString HistoryWindow::explorer_url(int row) const {
  const velk::TxEntry* e = model_->entry(row);
  if (!e || e->signature.empty()) return {};
  return QString::fromStdString(
      velk::explorer_tx_url(scope_.explorer, e->signature, e->cluster, scope_.rpc_url.toStdString()));
}

// Also runs on a double click, which works even while the button is disabled, so the selection and
// signature are checked again here. Of the cases that return false, a failed launch is the one
// that shows a message.
bool HistoryWindow::open_selected() {
  const auto rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return false;
  const QString url = explorer_url(rows.first().row());
  if (url.isEmpty()) return false;
  if (!QDesktopServices::openUrl(QUrl(url))) {
    show_status(QStringLiteral("Could not open ") + url, true);
    return false;
  }
  return true;
}

// Returns false and leaves the clipboard untouched when no row is selected or the row has no
// signature.
bool HistoryWindow::copy_selected() {
  const auto rows = table_->selectionModel()->selectedRows();
  const velk::TxEntry* e = rows.isEmpty() ? nullptr : model_->entry(rows.first().row());
  if (!e || e->signature.empty()) return false;
  QApplication::clipboard()->setText(QString::fromStdString(e->signature));
  show_status(QStringLiteral("Signature copied"), false);
  return true;
}

// Returns an empty string on success and the error text on failure, after showing either result in
// the status line.
QString HistoryWindow::export_csv(const QString& path) {
  try {
    // Covers everything the current filter matches, in the table's order: with 200 of 450 rows
    // loaded, 450 are exported. A failed read throws before anything is written to the path.
    const auto rows = model_->all_rows();
    velk::write_file_atomic(path.toStdString(), velk::history_csv(rows));
    // The path goes in last, so a "%1" inside a file name is not taken for a placeholder.
    show_status(QStringLiteral("Exported %1 rows to %2").arg(rows.size()).arg(path), false);
    return {};
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    show_status(QStringLiteral("Export failed: ") + text, true);
    return text;
  }
}

void HistoryWindow::choose_export_file() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV…"),
                                                    QStringLiteral("velk-history.csv"),
                                                    QStringLiteral("CSV files (*.csv)"));
  // The path is empty when the user cancels. The returned error text can be ignored, since
  // export_csv has already shown it.
  if (!path.isEmpty()) export_csv(path);
}
