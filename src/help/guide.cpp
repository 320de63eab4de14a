// The how-to guide (Help > How to Use) and the help topics behind its info buttons.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <optional>

#include "app/window_context.h"
#include "help/help_panel.h"

using velk_help::HelpPanel;
#include "core/config/config.h"
#include "core/config/resources.h"
#include "core/wallet/wallet_files.h"
#include "help/dialog_body.h"
#include "help/help_styles.h"
#include "help/help_topics.h"
#include "help/qr_pixmap.h"

namespace {

constexpr int kTopicQrSide = 240;

void drop_context_help(QDialog& dlg) { dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowContextHelpButtonHint); }

QDialogButtonBox* close_box(QDialog& dlg) {
  // The sheet goes on before the button exists: a button made earlier keeps
  // the dialog's look.
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->setStyleSheet(velk::help::close_box_style());
  buttons->setStandardButtons(QDialogButtonBox::Close);
  // The Close button has the reject role, so a click arrives as rejected() and ends the dialog's
  // exec().
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  return buttons;
}

// Prefers the bundled image and falls back to the style's information icon. The existence check
// matters because a QIcon built from a missing path raises no error and would leave the button
// blank.
QIcon info_icon(const QWidget* widget) {
  try {
    const QString path = QString::fromStdString(velk::resource_path("images/info.PNG"));
    if (QFileInfo::exists(path)) return QIcon(path);
  } catch (const std::exception&) {
    // Falls through to the standard icon.
  }
  return widget->style()->standardIcon(QStyle::SP_MessageBoxInformation);
}

// One row of the guide. The strings are read as UTF-8, and topic_id is what the row's info button
// hands to _show_help_topic().
struct GuideStep {
  const char* heading;
  const char* line;
  const char* topic_id;
};

// The order here is the order on screen, and a row's number is its index, so inserting an entry
// renumbers every row after it.
constexpr GuideStep kSteps[] = {
    {"Quick Start (3 steps)", "Overview of the basic 3 steps to get started quickly.", "quick-start"},
    {"Create Wallet", "Generate a new Solana wallet with a recovery phrase.", "create-wallet"},
    {"Import Wallet", "Load an existing wallet using your public & private keys.", "import-wallet"},
    {"Fund Wallet", "Add SOL to cover network fees and activate your wallet.", "fund-wallet"},
    {"Connect Wallet", "Link your wallet to VELK Miner for mining & transactions.", "connect-wallet"},
    {"Lock Referrer", "Earn +3 VELK per reward and give your referrer +3 VELK too.", "lock-referrer"},
    {"Priority Fees", "Optionally speed up transactions with custom fee settings.", "priority-fees"},
    {"Start Mining", "Begin solving challenges to earn VELK rewards.", "mining"},
    {"Send Tokens", "Transfer SOL or VELK to another wallet securely.", "send-tokens"},
    {"Secrets", "View or copy your recovery phrase and private key (keep safe).", "secrets"},
    {"Delete Wallet", "Permanently remove a wallet file (backup before deleting).", "delete-wallet"},
};

// The active wallet's address, or "" after logging why it could not be read.
QString resolve_address(velk_app::WindowContext& w, const char* purpose) {
  try {
    return QString::fromStdString(velk::get_active_wallet_address());
  } catch (const std::exception& e) {
    w.log(QString::fromUtf8("⚠️ Could not resolve wallet address for ") + QString::fromUtf8(purpose) +
              QStringLiteral(": ") + QString::fromUtf8(e.what()),
          QStringLiteral("WARN"));
    return QString();
  }
}

// Whether the pointer names a path that exists; an unreadable pointer counts as none.
bool active_wallet_file_exists() {
  try {
    const std::optional<std::string> path = velk::get_active_wallet_file();
    // Both an unset pointer and one naming a file that is gone give false, so the funding topic
    // then offers to create a wallet.
    return path && QFileInfo::exists(QString::fromStdString(*path));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void HelpPanel::_show_info_dialog() {
  QDialog dlg(ctx_.window_widget());
  dlg.setWindowTitle(QStringLiteral("How to Use"));
  dlg.resize(760, 600);
  dlg.setStyleSheet(ctx_.window_widget()->styleSheet());
  drop_context_help(dlg);
  auto* layout = new QVBoxLayout(&dlg);

  auto* title = new QLabel(QString::fromUtf8("VELK Miner – How to Use"), &dlg);
  title->setStyleSheet(QStringLiteral("font-size:18px; font-weight:bold; color:#FF3333;"));
  layout->addWidget(title);

  // Eleven rows are taller than the dialog: they scroll between the heading
  // and the Close button.
  QVBoxLayout* steps = velk::help::scrolling_body(&dlg, layout);
  int number = 0;
  for (const GuideStep& step : kSteps)
    add_step(&dlg, steps, number++, QString::fromUtf8(step.heading), QStringList{QString::fromUtf8(step.line)},
             QString::fromUtf8(step.topic_id));

  layout->addWidget(close_box(dlg));
  dlg.exec();
}

void HelpPanel::add_step(QWidget* guide, QVBoxLayout* layout, int number, const QString& heading,
                               const QStringList& lines, const QString& topic_id) {
  auto* row = new QHBoxLayout();

  auto* label = new QLabel(QStringLiteral("<b style='color:#FFFFFF'>%1) %2</b><br>").arg(number).arg(heading) +
                               lines.join(QStringLiteral("<br>")),
                           guide);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  row->addWidget(label, 1);

  auto* info = new QToolButton(guide);
  info->setIcon(info_icon(guide));
  info->setIconSize(QSize(48, 48));
  info->setStyleSheet(
      QStringLiteral("QToolButton { background:transparent; border:none; }"
                     "QToolButton:hover { background-color:#222222; }"));
  info->setToolTip(QStringLiteral("More info"));
  connect(info, &QToolButton::clicked, this, [this, topic_id] { ctx_.run_guarded([this, topic_id] { _show_help_topic(topic_id); }); });
  row->addWidget(info, 0, Qt::AlignTop);

  layout->addLayout(row);
}

void HelpPanel::_show_help_topic(const QString& topic_id) {
  QDialog dlg(ctx_.window_widget());
  dlg.setWindowTitle(velk::help::topic_title(topic_id));
  dlg.resize(760, 600);
  dlg.setStyleSheet(ctx_.window_widget()->styleSheet());
  drop_context_help(dlg);
  auto* layout = new QVBoxLayout(&dlg);

  auto* browser = new QTextBrowser(&dlg);
  browser->setOpenExternalLinks(true);
  browser->setStyleSheet(QStringLiteral("QTextBrowser { background-color:#1E1E1E; border:1px solid #333; color:#FFFFFF; }"));
  layout->addWidget(browser);

  if (topic_id == QLatin1String(velk::help::FUND_WALLET_TOPIC)) {
    const QString address = resolve_address(ctx_, "funding popup");
    browser->setHtml(velk::help::topic_html(topic_id, address.toHtmlEscaped()));

    if (velk::config().has_qr && !address.isEmpty()) {
      auto* qr = new QLabel(&dlg);
      qr->setAlignment(Qt::AlignCenter);
      if (const auto pixmap = velk::_qr_pixmap_from_text(address, kTopicQrSide); pixmap && !pixmap->isNull())
        qr->setPixmap(*pixmap);
      layout->addWidget(qr);
    }

    auto* buttons = new QHBoxLayout();
    auto add_button = [&](const QString& text, auto handler) {
      auto* b = new QPushButton(text, &dlg);
      b->setStyleSheet(velk::help::topic_button_style());
      connect(b, &QPushButton::clicked, &dlg, [this, handler] { ctx_.run_guarded(handler); });
      buttons->addWidget(b);
    };
    QDialog* topic = &dlg;
    if (active_wallet_file_exists()) {
      add_button(QStringLiteral("Copy Address"), [this, topic] { _copy(topic); });
      add_button(QStringLiteral("Open Funding Pop-Up"), [this] { _show_unfunded_wallet_message(); });
    } else {
      add_button(QStringLiteral("Create New Wallet"), [this, topic] { _create(topic); });
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
  } else {
    browser->setHtml(velk::help::topic_html(topic_id));
  }

  layout->addWidget(close_box(dlg));
  dlg.exec();
}

void HelpPanel::_copy(QWidget* topic_dialog) {
  const QString address = resolve_address(ctx_, "copy");
  if (!address.isEmpty()) {
    QApplication::clipboard()->setText(address);
    QMessageBox::information(topic_dialog, QStringLiteral("Copied"), QStringLiteral("Wallet address copied to clipboard."));
  } else {
    QMessageBox::warning(topic_dialog, QStringLiteral("Error"), QStringLiteral("No wallet address available."));
  }
}

void HelpPanel::_create(QWidget* topic_dialog) {
  if (!ctx_.create_wallet()) return;  // cancelled, or failed and logged why
  QMessageBox::information(topic_dialog, QStringLiteral("Wallet Created"),
                           QStringLiteral("A new wallet has been created. You can now fund it."));
  topic_dialog->close();
}
