/*
 * Gathers what a history window or an explorer link needs: the cluster from the database and the
 * explorer from the settings, which are loaded afresh on each call.
 */
#include "history/history_opener.h"

#include <QMessageBox>

#include <exception>

#include "core/config/settings.h"
#include "history/history_window.h"

// A saved name that matches no explorer also gives Solana Explorer.
velk::Explorer chosen_explorer() {
  return velk::explorer_from_name(velk::load_settings().explorer).value_or(velk::Explorer::SolanaExplorer);
}

// A failed lookup is swallowed and yields an empty cluster, so the window can still open.
QString history_cluster(const velk::HistoryDb& db, const QString& wallet) {
  std::string cluster = db.cluster();
  if (cluster.empty()) {
    try {
      cluster = db.last_cluster(wallet.toStdString());
    } catch (const std::exception&) {
    }
  }
  return QString::fromStdString(cluster);
}

QString explorer_link(const velk::HistoryDb* db, const QString& signature, const QString& rpc_url) {
  const std::string cluster = db ? db->cluster() : std::string();
  return QString::fromStdString(
      velk::explorer_tx_url(chosen_explorer(), signature.toStdString(), cluster, rpc_url.toStdString()));
}

HistoryWindow* open_transaction_history(QWidget* parent, std::shared_ptr<velk::HistoryDb> db, const QString& wallet,
                                        const QString& rpc_url) {
  if (!db) {
    QMessageBox::warning(parent, QStringLiteral("Transaction History"),
                         QStringLiteral("No transaction history is kept: its database could not be opened."));
    return nullptr;
  }
  // Must come before the std::move below, which empties db.
  const QString cluster = history_cluster(*db, wallet);
  auto* w = new HistoryWindow(std::move(db), HistoryWindow::Scope{wallet, cluster, rpc_url, chosen_explorer()}, parent);
  // The window frees itself on close, so a caller that keeps the pointer must notice the deletion,
  // as a QPointer does.
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  w->raise();
  return w;
}
