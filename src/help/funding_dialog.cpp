// The funding dialog: the wallet's address with a copy button, an airdrop
// button on clusters that give airdrops, and two QR codes, a Solana Pay
// request for 0.1 SOL and the bare address.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QLayout>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <optional>

#include "app/window_context.h"
#include "help/help_panel.h"

using velk_help::HelpPanel;
#include "core/checks/amounts.h"
#include "core/config/config.h"
#include "core/pay/solana_pay.h"
#include "core/wallet/wallet_files.h"
#include "help/airdrop.h"
#include "help/dialog_body.h"
#include "help/help_styles.h"
#include "help/qr_pixmap.h"

namespace {

constexpr double kFundingAmountSol = 0.1;
constexpr int kRequestQrSide = 240;
constexpr int kAddressQrSide = 200;
// The dialog's result when it closes through Connect Now.
constexpr int kConnectNow = 2;

QString funding_dialog_style() {
  return QStringLiteral(
      "QDialog { background-color:#000000; color:#FFFFFF; }"
      "QLabel { color:#FFFFFF; }"
      "QLineEdit { background-color:#1A1A1A; color:#FFFFFF; border:1px solid #444; padding:6px; }"
      "QPushButton { background-color:#333333; color:#FFFFFF; border:1px solid #FF3333; padding:6px; }"
      "QPushButton:hover { background-color:#FF3333; color:#FFFFFF; }");
}

// A centred label with the code of `text`; empty when no code can be made.
QLabel* qr_label(const QString& text, int side, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  if (const auto pixmap = velk::_qr_pixmap_from_text(text, side); pixmap && !pixmap->isNull())
    label->setPixmap(*pixmap);
  return label;
}

// The size that shows all of the dialog's scrolling body: at least `least`,
// wider or taller where the content needs it.
QSize grown_to_content(QDialog* dlg, const QSize& least) {
  QScrollArea* scroll = velk::help::body_scroll(dlg);
  if (!scroll || !scroll->widget()) return least;
  dlg->ensurePolished();
  dlg->layout()->activate();
  const QSize body = scroll->widget()->sizeHint();
  const int frame = 2 * scroll->frameWidth();
  // Everything around the scroll area: the dialog's margins, the button box, the spacing.
  const QSize around = dlg->layout()->sizeHint() - scroll->sizeHint();
  return least.expandedTo(QSize(body.width() + frame + around.width(), body.height() + frame + around.height()));
}

}  // namespace

// Any thread: reads the wallet files and emits; the dialog opens on the GUI thread.
void HelpPanel::_show_unfunded_wallet_message() {
  QString address;
  try {
    address = QString::fromStdString(velk::get_active_wallet_address());
  } catch (const std::exception& e) {
    ctx_.log(QString::fromUtf8("⚠️ Could not resolve wallet address for funding popup: ") + QString::fromUtf8(e.what()),
        QStringLiteral("WARN"));
    address.clear();
  }
  ctx_.show_funding(address);
}

bool HelpPanel::_open_unfunded_dialog(const QString& address) {
  QString request;
  if (!address.isEmpty()) {
    const QByteArray addr = address.toUtf8();
    request = QString::fromStdString(
        velk::_solana_pay_uri(std::string_view(addr.constData(), static_cast<std::size_t>(addr.size())),
                              kFundingAmountSol, velk::DEFAULT_PAY_LABEL, velk::DEFAULT_PAY_MESSAGE));
  }

  QDialog dlg(ctx_.window_widget());
  dlg.setWindowTitle(QStringLiteral("Fund Your Wallet First"));
  dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  dlg.setStyleSheet(funding_dialog_style());

  auto* outer = new QVBoxLayout(&dlg);
  // The content scrolls above the Close button rather than growing the dialog.
  QVBoxLayout* layout = velk::help::scrolling_body(&dlg, outer);

  auto* heading = new QLabel(QString::fromUtf8("Your wallet hasn’t been funded yet."), &dlg);
  heading->setStyleSheet(QStringLiteral("font-size:16px; font-weight:bold; color:#FF3333;"));
  layout->addWidget(heading);

  auto* body = new QLabel(QStringLiteral("Please send a small amount of SOL (e.g., 0.1 SOL) to your wallet address to "
                                         "activate it, then try connecting again."),
                          &dlg);
  body->setWordWrap(true);
  layout->addWidget(body);

  layout->addWidget(new QLabel(QStringLiteral("Wallet Address:"), &dlg));

  auto* row = new QHBoxLayout();
  auto* address_edit = new QLineEdit(address, &dlg);
  address_edit->setReadOnly(true);
  address_edit->setCursorPosition(0);
  auto* copy_btn = new QPushButton(QStringLiteral("Copy Address"), &dlg);
  connect(copy_btn, &QPushButton::clicked, &dlg, [this, &dlg, address] {
    ctx_.run_guarded([&dlg, address] {
      QApplication::clipboard()->setText(address);
      QMessageBox::information(&dlg, QStringLiteral("Copied"), QStringLiteral("Wallet address copied to clipboard."));
    });
  });
  row->addWidget(address_edit);
  row->addWidget(copy_btn);
  layout->addLayout(row);

  // After a confirmed airdrop: the new balance below the heading, and
  // Connect Now while no wallet is connected (made only then).
  const auto funded = std::make_shared<bool>(false);
  auto on_funded = [this, &dlg, layout, heading](std::optional<std::uint64_t> lamports) {
    heading->setText(QString::fromUtf8("✅ Wallet funded"));
    heading->setStyleSheet(QStringLiteral("font-size:16px; font-weight:bold; color:#33CC66;"));
    auto* balance = dlg.findChild<QLabel*>(QStringLiteral("funding_balance"));
    if (!balance) {
      balance = new QLabel(&dlg);
      balance->setObjectName(QStringLiteral("funding_balance"));
      layout->insertWidget(layout->indexOf(heading) + 1, balance);
    }
    balance->setText(lamports ? QStringLiteral("Balance: %1 SOL").arg(QString::fromStdString(velk::exact_sol(*lamports)))
                              : QStringLiteral("Balance: could not be read"));
    if (!ctx_.state().wallet_connected.load() && !dlg.findChild<QPushButton*>(QStringLiteral("funding_connect_now"))) {
      auto* connect_now = new QPushButton(QStringLiteral("Connect Now"), &dlg);
      connect_now->setObjectName(QStringLiteral("funding_connect_now"));
      connect(connect_now, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(kConnectNow); });
      layout->insertWidget(layout->indexOf(balance) + 1, connect_now);
    }
  };

  // Shows only when the connected cluster is not mainnet.
  layout->addWidget(velk::help::airdrop_button(ctx_, airdrop_worker(), address, &dlg,
                                               [funded, on_funded](std::optional<std::uint64_t> lamports) {
                                                 *funded = true;
                                                 on_funded(lamports);
                                               }));

  if (velk::config().has_qr) {
    if (!address.isEmpty()) {
      layout->addWidget(new QLabel(QStringLiteral("Scan to fund (Solana Pay):"), &dlg));
      layout->addWidget(qr_label(request, kRequestQrSide, &dlg));
      layout->addWidget(new QLabel(QStringLiteral("Or scan raw address:"), &dlg));
      layout->addWidget(qr_label(address, kAddressQrSide, &dlg));
    }
  } else {
    auto* hint = new QLabel(
        QStringLiteral("QR codes are unavailable: the QR encoder library (libqrencode) was not found. "
                       "Install libqrencode and restart VELK Miner to show scannable codes."),
        &dlg);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#AAAAAA; font-size:12px;"));
    layout->addWidget(hint);
  }

  // Spare height goes below the content, not between its lines.
  layout->addStretch(1);

  // Sheet first: a button made before it would keep the dialog's look.
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->setStyleSheet(velk::help::close_box_style());
  buttons->setStandardButtons(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  outer->addWidget(buttons);

  // As tall as the content, both codes in view; the dialog fit cuts it to
  // the available height, where the content then scrolls.
  dlg.resize(grown_to_content(&dlg, QSize(640, 520)));
  const int result = dlg.exec();
  if (!*funded)
    ctx_.log(QString::fromUtf8("ℹ️ Wallet needs a small SOL deposit before it can send transactions or create accounts."),
             QStringLiteral("INFO"));
  return result == kConnectNow;
}
