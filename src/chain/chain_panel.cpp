// The chain panel's widgets and the states the window sets on them.
#include "chain/chain_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/repolish.h"
#include "app/window_context.h"
#include "core/flows/report_text.h"

namespace velk_chain {

namespace {
const char* const kGreyConnectStyle =
    "QPushButton { background-color: #555555; color: #AAAAAA; border: 1px solid #333333; }";
}

ChainPanel::ChainPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent) : QObject(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("chainPanel"));
  connectBtn = new QPushButton(QStringLiteral("Connect Wallet"), content);
  connectBtn->setObjectName(QStringLiteral("connectBtn"));
  connectBtn->setCheckable(true);
  connect(connectBtn, &QPushButton::clicked, this, [this] { ctx_.run_guarded([this] { toggle_wallet_connection(); }); });
  balanceLabel = new QLabel(QString::fromUtf8(velk::BALANCE_LINE_ZERO.data(), int(velk::BALANCE_LINE_ZERO.size())), content);
  balanceLabel->setObjectName(QStringLiteral("balanceLabel"));
  statusLabel = new QLabel(QString::fromUtf8(velk::STATUS_LINE_UNKNOWN.data(), int(velk::STATUS_LINE_UNKNOWN.size())), content);
  statusLabel->setObjectName(QStringLiteral("statusLabel"));
  // Long lines wrap at their separators rather than widen the window's content.
  for (QLabel* l : {balanceLabel, statusLabel}) l->setWordWrap(true);
  connect_timer_ = new QTimer(this);
  connect_timer_->setSingleShot(true);
  connect(connect_timer_, &QTimer::timeout, this, [this] { ctx_.run_guarded([this] { _on_connect_timeout(); }); });
}

void ChainPanel::add_controls(QHBoxLayout* row) { row->addWidget(connectBtn); }

void ChainPanel::add_lines(QVBoxLayout* layout) {
  layout->addWidget(balanceLabel);
  layout->addWidget(statusLabel);
}

void ChainPanel::show_connected(bool connected) {
  connectBtn->setCheckable(true);
  const bool was_blocked = connectBtn->blockSignals(true);
  connectBtn->setChecked(connected);
  connectBtn->setText(connected ? QStringLiteral("Disconnect Wallet") : QStringLiteral("Connect Wallet"));
  connectBtn->blockSignals(was_blocked);
  velk_app::repolish(connectBtn);
}

void ChainPanel::set_connect_enabled(bool on) { connectBtn->setEnabled(on); }

void ChainPanel::grey_connect(bool grey) {
  connectBtn->setStyleSheet(grey ? QString::fromLatin1(kGreyConnectStyle) : QString());
  velk_app::repolish(connectBtn);
}

void ChainPanel::show_balance_line(const QString& text) { balanceLabel->setText(text); }

void ChainPanel::show_status_line(const QString& text) { statusLabel->setText(text); }

void ChainPanel::set_connect_text(const QString& text) { connectBtn->setText(text); }

}  // namespace velk_chain
