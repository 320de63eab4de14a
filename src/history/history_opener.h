#pragma once
// How the window opens the history and explorer pages: the active wallet on
// the cluster of the connection (or of the wallet's newest row before one),
// with the explorer chosen in the settings.
#include <QString>

#include <memory>

#include "core/history/explorer.h"
#include "core/history/history_db.h"

class QWidget;
class HistoryWindow;

// The explorer of the settings (Solana Explorer when none is saved).
velk::Explorer chosen_explorer();

// The cluster the history of `wallet` is shown for.
QString history_cluster(const velk::HistoryDb& db, const QString& wallet);

// The explorer page of `signature` on the history's current cluster.
QString explorer_link(const velk::HistoryDb* db, const QString& signature, const QString& rpc_url);

// A non-modal "Transaction History" window over `parent`, deleted on close;
// a message instead when no history is kept.
HistoryWindow* open_transaction_history(QWidget* parent, std::shared_ptr<velk::HistoryDb> db, const QString& wallet,
                                        const QString& rpc_url);
