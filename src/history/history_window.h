#pragma once
// The "Transaction History" window: the journal's rows for the active wallet
// on the current cluster, and what mining earned against what it cost.
#include <QDialog>
#include <QString>

#include <memory>

#include "core/history/explorer.h"
#include "core/history/history_db.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class EarningsChart;
class HistoryModel;

class HistoryWindow : public QDialog {
  Q_OBJECT
 public:
  struct Scope {
    QString wallet;   // base58 address of the active wallet
    QString cluster;  // genesis hash of the current cluster
    QString rpc_url;  // the node, for explorers of a custom cluster
    velk::Explorer explorer = velk::Explorer::SolanaExplorer;
  };
  HistoryWindow(std::shared_ptr<velk::HistoryDb> db, Scope scope, QWidget* parent = nullptr);

  HistoryModel* model() const { return model_; }
  QTableView* table() const { return table_; }
  // The explorer page of a row's transaction; empty for a row without a signature.
  QString explorer_url(int row) const;
  // Opens the selected row in the explorer (the user's browser); false when none.
  bool open_selected();
  // Copies the selected row's signature; false when none.
  bool copy_selected();
  // Writes the shown rows (the filter and order of the table) to `path`; the
  // failure's text, or "" when written.
  QString export_csv(const QString& path);
  // Reads the journal afresh: rows and earnings.
  void refresh();
  void set_explorer(velk::Explorer explorer) { scope_.explorer = explorer; }

 private:
  QWidget* build_rows_tab();
  QWidget* build_earnings_tab();
  void update_earnings();
  void update_buttons();
  void show_status(const QString& text, bool error);
  void choose_export_file();

  std::shared_ptr<velk::HistoryDb> db_;
  Scope scope_;
  HistoryModel* model_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTableView* table_ = nullptr;
  QComboBox* kind_filter_ = nullptr;
  QPushButton* open_button_ = nullptr;
  QPushButton* copy_button_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* figures_[3][4] = {};  // today, 7 days, all time × the four figures
  EarningsChart* chart_ = nullptr;
};
