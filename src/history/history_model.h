#pragma once
// The rows of the history for one wallet on one cluster, fetched from the
// journal a page at a time as the view scrolls, so a long history opens at once.
#include <QAbstractTableModel>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/history/history_db.h"

class HistoryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kPageRows = 200;
  enum Column { Time, Kind, Amount, Fee, Outcome, Signature, ColumnCount };

  HistoryModel(std::shared_ptr<velk::HistoryDb> db, QString wallet, QString cluster, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Only rows of `kind`; all rows without one.
  void set_kind(std::optional<velk::TxKind> kind);
  // Reads the journal afresh (new rows, new outcomes and fees).
  void refresh();

  const velk::TxEntry* entry(int row) const;
  // Every row the current filter and order give, not only those fetched yet.
  std::vector<velk::TxEntry> all_rows() const;
  std::int64_t total() const { return total_; }
  const velk::HistoryQuery& query() const { return query_; }
  // The last failure to read the journal, "" when none.
  const QString& error() const { return error_; }

 signals:
  void read_failed(const QString& text);

 private:
  void reload();

  std::shared_ptr<velk::HistoryDb> db_;
  velk::HistoryQuery query_;
  std::vector<velk::TxEntry> rows_;
  std::int64_t total_ = 0;
  QString error_;
};
