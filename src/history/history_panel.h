#pragma once
// The history's part of the window: Wallet > "Transaction History…", the
// explorer choice under Settings, and the explorer pages the log's
// signature links open.
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/window_context.h"
#include "core/history/explorer.h"

class QAction;
class HistoryWindow;

namespace velk_history {

class HistoryPanel : public QObject {
  Q_OBJECT
 public:
  HistoryPanel(velk_app::WindowContext& ctx, QObject* parent);

  // Opens (or raises) the window for the connected wallet, else the active one.
  HistoryWindow* open_history();
  // The explorer page of `signature` on the current cluster.
  QString explorer_url(const QString& signature);
  HistoryWindow* history_window() const;

 private:
  void choose_explorer(velk::Explorer explorer);

  velk_app::WindowContext& ctx_;
  QPointer<HistoryWindow> window_;
  QAction* solana_explorer_ = nullptr;
  QAction* solscan_ = nullptr;
};

}  // namespace velk_history
