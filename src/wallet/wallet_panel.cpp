// The wallet panel's widgets and the states the window sets on them.
#include "wallet/wallet_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window_context.h"
#include "core/flows/report_text.h"
#include "core/config/resources.h"
#include "core/wallet/wallet_files.h"
#include "wallet/wallet_dialogs.h"

namespace velk_wallet {

// Builds the widgets inside `content` but places none of them; add_rows() does that later. The
// panel itself is a QObject, not a widget, and serves as the context object of the connections, so
// they end when it is destroyed.
WalletPanel::WalletPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent) : QObject(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("walletPanel"));
  auto on_click = [this](QPushButton* b, void (WalletPanel::*handler)()) {
    // Binds a button to a member function through run_guarded(), so button handlers share one
    // wrapper. The inner closure copies `handler`, as the helper's own parameters are gone by the
    // time of a click.
    connect(b, &QPushButton::clicked, this, [this, handler] { ctx_.run_guarded([this, handler] { (this->*handler)(); }); });
  };

  // Pointer and length are passed together, so the text does not depend on a terminating zero.
  address_label = new QLabel(QString::fromUtf8(velk::ADDRESS_LINE_UNKNOWN.data(), int(velk::ADDRESS_LINE_UNKNOWN.size())), content);
  address_label->setObjectName(QStringLiteral("address_label"));
  address_label->setWordWrap(true);
  copy_address_btn = new QPushButton(content);
  copy_address_btn->setObjectName(QStringLiteral("copy_address_btn"));
  copy_address_btn->setIcon(QIcon(QString::fromStdString(velk::resource_path("images/copy.png"))));
  copy_address_btn->setIconSize(QSize(45, 45));
  copy_address_btn->setFixedSize(50, 40);
  copy_address_btn->setToolTip(QStringLiteral("Copy wallet address"));
  // Stays disabled until a load callback delivers an address, or the window calls
  // set_copy_enabled().
  copy_address_btn->setEnabled(false);
  on_click(copy_address_btn, &WalletPanel::copy_address);

  // Filled before its selection handler is connected, so the first filling
  // selects nothing.
  walletDropdown = new QComboBox(content);
  walletDropdown->setObjectName(QStringLiteral("walletDropdown"));
  // A long wallet name is elided in the row, never widens it.
  walletDropdown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With the policy above, the width hint comes from this count of 12 characters plus the icon,
  // not from the longest item.
  walletDropdown->setMinimumContentsLength(12);
  refresh_wallet_dropdown();
  // qOverload picks the int version of a signal that is overloaded in Qt 5. The signal also fires
  // when code changes the current index, not only when the user does.
  connect(walletDropdown, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int index) { ctx_.run_guarded([this, index] { _wallet_selected(index); }); });
  btn_new_wallet = new QPushButton(QStringLiteral("Create New Wallet"), content);
  btn_new_wallet->setObjectName(QStringLiteral("btn_new_wallet"));
  btn_import_wallet = new QPushButton(QStringLiteral("Import Wallet"), content);
  btn_import_wallet->setObjectName(QStringLiteral("btn_import_wallet"));
  btn_delete_wallet = new QPushButton(QStringLiteral("Delete"), content);
  btn_delete_wallet->setObjectName(QStringLiteral("btn_delete_wallet"));
  on_click(btn_new_wallet, &WalletPanel::create_new_wallet);
  on_click(btn_import_wallet, &WalletPanel::import_wallet);
  on_click(btn_delete_wallet, &WalletPanel::delete_selected_wallet);

  // The menu actions are registered with the window context and do not pass through on_click().
  ctx_.add_menu_entry(velk_app::WindowMenu::Settings, QStringLiteral("Show Recovery Phrase"),
                      QStringLiteral("act_show_mnemonic"), [this] { _reveal_mnemonic(); });
  ctx_.add_menu_entry(velk_app::WindowMenu::Settings, QStringLiteral("Show Private Key"),
                      QStringLiteral("act_show_private_key"), [this] { _reveal_private_key(); });
  ctx_.add_menu_entry(velk_app::WindowMenu::Wallet, QStringLiteral("Export Key File…"),
                      QStringLiteral("act_export_key_file"), [this] { export_key_file(); });
  ctx_.add_menu_entry(velk_app::WindowMenu::Wallet, QStringLiteral("Set Password…"), QStringLiteral("act_set_password"),
                      [this] { set_password(); });
  ctx_.add_menu_entry(velk_app::WindowMenu::Wallet, QStringLiteral("Change Password…"),
                      QStringLiteral("act_change_password"), [this] { change_password(); });
  ctx_.add_menu_entry(velk_app::WindowMenu::Wallet, QStringLiteral("Remove Password…"),
                      QStringLiteral("act_remove_password"), [this] { remove_password(); });
}

// addLayout() hands each row to `layout`, which then owns it, so the bare `new` needs no matching
// delete.
void WalletPanel::add_rows(QVBoxLayout* layout) {
  auto* address_row = new QHBoxLayout();
  address_row->addWidget(address_label);
  address_row->addWidget(copy_address_btn);
  layout->addLayout(address_row);

  auto* wallet_row = new QHBoxLayout();
  wallet_row->addWidget(walletDropdown);
  wallet_row->addWidget(btn_new_wallet);
  wallet_row->addWidget(btn_import_wallet);
  wallet_row->addWidget(btn_delete_wallet);
  layout->addLayout(wallet_row);
}

void WalletPanel::set_row_enabled(bool on) {
  // The casts give the braced list a single element type, without which the loop would not
  // compile. The copy button is left out on purpose of the list's scope: it has its own switch in
  // set_copy_enabled().
  for (QWidget* w : {static_cast<QWidget*>(walletDropdown), static_cast<QWidget*>(btn_new_wallet),
                     static_cast<QWidget*>(btn_import_wallet), static_cast<QWidget*>(btn_delete_wallet)})
    w->setEnabled(on);
}

void WalletPanel::set_copy_enabled(bool on) { copy_address_btn->setEnabled(on); }

// Changes the text only. The copy button keeps its state, so a caller that shows a line without an
// address has to set that separately.
void WalletPanel::show_address_line(const QString& text) { address_label->setText(text); }

// The panel cannot parent a dialog, not being a widget, so its dialogs are attached to the window.
QWidget* WalletPanel::dialog_parent() const { return ctx_.window_widget(); }

// The label and button change only inside the callback: if the load ends without calling it, the
// previous address stays on display.
void WalletPanel::load_wallet_into(const QString& file_name) {
  velk::load_wallet(file_name.toStdString(), ctx_.log_sink(), [this](const std::string& address) {
    address_label->setText(QString::fromStdString(velk::address_line(address)));
    copy_address_btn->setEnabled(true);
  });
}

}  // namespace velk_wallet
