// The ops panel's widgets, the states the window sets on them and the
// referrer row's drawing.
#include "ops/ops_panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window_context.h"
#include "core/flows/claim.h"
#include "core/flows/fees_auto.h"

namespace velk_ops {

namespace {

// Returns the widget with its own type, so that one expression can create it, name it and assign
// it to a typed member.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

OpsPanel::OpsPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent) : QObject(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("opsPanel"));
  // Binds a button to a member function and runs it through the window's guard. The connected
  // lambda copies `this` and `handler` and keeps no reference to this local helper, so the
  // connections outlive the constructor.
  auto on_click = [this](QPushButton* b, void (OpsPanel::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { ctx_.run_guarded([this, handler] { (this->*handler)(); }); });
  };

  refLabel = named(new QLabel(QStringLiteral("Referrer (optional)"), content), "refLabel");
  refInput = named(new QLineEdit(content), "refInput");
  refInput->setPlaceholderText(QStringLiteral("Enter referrer address (Solana pubkey)"));
  refLockBtn = named(new QPushButton(QStringLiteral("Lock Referrer On-Chain"), content), "refLockBtn");
  on_click(refLockBtn, &OpsPanel::lock_referrer_onchain_clicked);
  refStatus = named(new QLabel(QStringLiteral("Referrer: No referrer set"), content), "refStatus");
  refStatus->setWordWrap(true);  // a locked referrer's line is long

  assetDropdown = named(new QComboBox(content), "assetDropdown");
  assetDropdown->addItems({QStringLiteral("SOL"), QStringLiteral("VELK")});
  send_to_address = named(new QLineEdit(content), "send_to_address");
  send_to_address->setPlaceholderText(QStringLiteral("Recipient Address"));
  send_amount = named(new QLineEdit(content), "send_amount");
  send_amount->setPlaceholderText(QStringLiteral("Amount"));
  btn_max_amount = named(new QPushButton(QStringLiteral("Max"), content), "btn_max_amount");
  on_click(btn_max_amount, &OpsPanel::_handle_max_click);
  btn_send = named(new QPushButton(QStringLiteral("Send"), content), "btn_send");
  on_click(btn_send, &OpsPanel::_handle_send_click);

  fee_mode = named(new QComboBox(content), "fee_mode");
  // The order is part of the contract: restore_fee_mode() selects a row by the enum's value, and
  // fee_mode_chosen() turns a row index back into a mode. A new mode needs its place in both the
  // enum and this list.
  for (velk::FeeMode m : {velk::FeeMode::Fixed, velk::FeeMode::Low, velk::FeeMode::Medium, velk::FeeMode::High})
    fee_mode->addItem(QString::fromUtf8(std::string(velk::fee_mode_label(m)).c_str()));
  input_cu_price_cap = named(new QLineEdit(content), "input_cu_price_cap");
  cap_label = named(new QLabel(QString::fromUtf8("Max price (\u03BC-lamports/CU)"), content), "cap_label");
  // Needs both the mode box and the cap field, which it fills, so it cannot move above their
  // creation.
  restore_fee_mode();
  // Unlike currentIndexChanged, activated comes only from the user's choice, so setting the index
  // from code neither logs nor saves.
  connect(fee_mode, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { ctx_.run_guarded([this, index] { fee_mode_chosen(index); }); });
  connect(input_cu_price_cap, &QLineEdit::editingFinished, this,
          [this] { ctx_.run_guarded([this] { cu_price_cap_edited(); }); });
  input_cu_price = named(new QLineEdit(content), "input_cu_price");
  // Empty fields show what a claim pays without settings.
  input_cu_price->setPlaceholderText(QString::number(velk::DEFAULT_CU_PRICE_MICRO));
  input_cu_limit = named(new QLineEdit(content), "input_cu_limit");
  // A placeholder is not the field's text: apply_fee_settings() reads an untouched field as empty,
  // not as this default.
  input_cu_limit->setPlaceholderText(QString::number(velk::DEFAULT_CU_LIMIT));
  btn_set_fee = named(new QPushButton(QStringLiteral("Apply Fee Settings"), content), "btn_set_fee");
  on_click(btn_set_fee, &OpsPanel::apply_fee_settings);

  // Send controls wait for a connection.
  set_send_enabled(false);
}

// Only arranges widgets the constructor has made. The inner layouts start without a parent and are
// owned by the outer ones once added, so each must be added to its form or to `layout`.
void OpsPanel::add_rows(QVBoxLayout* layout) {
  auto* ref_row = new QHBoxLayout();
  ref_row->addWidget(refLabel);
  ref_row->addWidget(refInput);
  ref_row->addWidget(refLockBtn);
  layout->addLayout(ref_row);
  layout->addWidget(refStatus);

  auto* send_form = new QFormLayout();
  send_form->addRow(QStringLiteral("Asset"), assetDropdown);
  send_form->addRow(QStringLiteral("Recipient"), send_to_address);
  auto* amount_row = new QHBoxLayout();
  amount_row->addWidget(send_amount);
  amount_row->addWidget(btn_max_amount);
  send_form->addRow(QStringLiteral("Amount"), amount_row);
  send_form->addRow(btn_send);
  layout->addLayout(send_form);

  auto* fee_form = new QFormLayout();
  // The mode and its cap share the two rows of the price and the limit: the window keeps its height.
  auto* price_row = new QHBoxLayout();
  // The stretch of 1 gives the spare width to the price field, and the mode box keeps its natural
  // size.
  price_row->addWidget(input_cu_price, 1);
  price_row->addWidget(fee_mode);
  auto* limit_row = new QHBoxLayout();
  limit_row->addWidget(input_cu_limit, 1);
  limit_row->addWidget(cap_label);
  limit_row->addWidget(input_cu_price_cap);
  fee_form->addRow(QString::fromUtf8("Priority Fee (\u03BC-lamports/CU)"), price_row);
  fee_form->addRow(QStringLiteral("Compute Unit Limit"), limit_row);
  fee_form->addRow(btn_set_fee);
  layout->addLayout(fee_form);
}

void OpsPanel::set_send_enabled(bool on) {
  // The casts give the braced list a single element type; with mixed widget pointers the loop
  // would not compile.
  for (QWidget* w : {static_cast<QWidget*>(assetDropdown), static_cast<QWidget*>(send_to_address),
                     static_cast<QWidget*>(send_amount), static_cast<QWidget*>(btn_max_amount),
                     static_cast<QWidget*>(btn_send)})
    w->setEnabled(on);
}

// The fee mode and the price cap are left out on purpose of state: their handlers ask for no
// wallet, while apply_fee_settings() does.
void OpsPanel::set_fee_enabled(bool on) {
  for (QWidget* w : {static_cast<QWidget*>(input_cu_price), static_cast<QWidget*>(input_cu_limit),
                     static_cast<QWidget*>(btn_set_fee)})
    w->setEnabled(on);
}

void OpsPanel::set_ref_enabled(bool on) {
  refInput->setEnabled(on);
  refLockBtn->setEnabled(on);
}

void OpsPanel::show_ref_status(const QString& text) { refStatus->setText(text); }

QWidget* OpsPanel::dialog_parent() const { return ctx_.window_widget(); }

// Switches the referrer row between a single status line, once locked, and the editable controls.
void OpsPanel::_update_ref_ui() {
  // One copy serves the whole check, so the lock flag and the address come from the same reading.
  const velk::ReferrerState ref = ctx_.state().referrer.get();
  // Both parts are needed, as the address is dereferenced below. A lock flag without an address
  // shows the editable row, but _sync_ref_controls() then keeps it disabled.
  if (ref.ref_locked && ref.onchain_referrer) {
    refInput->hide();
    refLockBtn->hide();
    refLabel->hide();
    refStatus->setText(QStringLiteral("Referrer: %1 (🔒 locked on-chain)")
                           .arg(QString::fromStdString(ref.onchain_referrer->to_base58())));
    return;
  }
  refInput->show();
  refLockBtn->show();
  refLabel->show();
  // Goes by what is typed in the field now: spaces alone count as no referrer, and any other text
  // is shown as pending without being checked as an address.
  refStatus->setText(refInput->text().trimmed().isEmpty() ? QStringLiteral("Referrer: No referrer set")
                                                          : QStringLiteral("Referrer (pending): not locked"));
  _sync_ref_controls();
}

void OpsPanel::_sync_ref_controls() {
  velk::AppState& app = ctx_.state();
  // Locking needs all three: no lock yet, a connected wallet and a mining run that is set. A
  // connected wallet with no lock and no run still gets disabled controls.
  const bool on = !app.referrer.get().ref_locked && app.wallet_connected.load() && ctx_.mining_run_set();
  set_ref_enabled(on);
  // Set whether the controls are on or off, so a caption changed in the meantime returns to the
  // normal one.
  refLockBtn->setText(QStringLiteral("Lock Referrer On-Chain"));
}

}  // namespace velk_ops
