// The ops panel's saved choices: the fee settings and the send form's asset,
// restored at start and saved when they change.
#include <QComboBox>
#include <QLineEdit>

#include <exception>
#include <string>

#include "app/window_context.h"
#include "core/config/settings.h"
#include "ops/ops_panel.h"

using velk_ops::OpsPanel;

void OpsPanel::restore_saved(const velk::Settings& saved) {
  velk::AppState& app = ctx_.state();
  // load_settings kept only valid values; each applies as if applied again.
  if (saved.cu_price_micro != 0) {
    app.user_cu_price_micro.store(saved.cu_price_micro);
    input_cu_price->setText(QString::number(saved.cu_price_micro));
  }
  if (saved.cu_limit != 0) {
    app.user_cu_limit.store(saved.cu_limit);
    input_cu_limit->setText(QString::number(saved.cu_limit));
  }
  if (saved.cu_price_micro != 0 || saved.cu_limit != 0)
    ctx_.log(QString::fromUtf8("ℹ️ Saved fee settings → price %1 μ-lamports/CU, limit %2")
                 .arg(saved.cu_price_micro != 0 ? QString::number(saved.cu_price_micro) : QStringLiteral("not set"),
                      saved.cu_limit != 0 ? QString::number(saved.cu_limit) : QStringLiteral("not set")),
             QStringLiteral("INFO"));
  if (!saved.asset.empty()) assetDropdown->setCurrentText(QString::fromStdString(saved.asset));
  // Connected only now: choosing the saved asset above is no change to save.
  connect(assetDropdown, &QComboBox::currentTextChanged, this,
          [this](const QString& asset) { ctx_.run_guarded([this, asset] { save_asset(asset); }); });
}

void OpsPanel::save_asset(const QString& asset) {
  try {
    velk::update_settings([&asset](velk::Settings& s) { s.asset = asset.toStdString(); });
  } catch (const std::exception& e) {
    ctx_.log(std::string("⚠️ Could not save settings: ") + e.what(), "WARN");
  }
}
