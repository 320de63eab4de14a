/*
 * Serves journal rows to a Qt table view, holding the pages loaded so far in rows_ and the full
 * match count in total_. The filter and order live in query_, so sort and set_kind change it and
 * then start again from the first page through refresh. As the view nears the end it calls
 * canFetchMore and fetchMore, which append the next page until rows_ reaches total_. Read errors
 * are kept in error_ and announced by read_failed.
 */
#include "history/history_model.h"

#include <QBrush>
#include <QColor>

#include <exception>
#include <utility>

#include "core/history/history_text.h"

namespace {

// Time falls under the default, together with column numbers outside the table such as -1.
velk::HistoryColumn column_of(int c) {
  switch (c) {
    case HistoryModel::Kind: return velk::HistoryColumn::Kind;
    case HistoryModel::Amount: return velk::HistoryColumn::Amount;
    case HistoryModel::Fee: return velk::HistoryColumn::Fee;
    case HistoryModel::Outcome: return velk::HistoryColumn::Outcome;
    case HistoryModel::Signature: return velk::HistoryColumn::Signature;
    default: return velk::HistoryColumn::Time;
  }
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

HistoryModel::HistoryModel(std::shared_ptr<velk::HistoryDb> db, QString wallet, QString cluster, QObject* parent)
    : QAbstractTableModel(parent), db_(std::move(db)) {
  query_.wallet = wallet.toStdString();
  query_.cluster = cluster.toStdString();
  reload();
}

// Sends no model signals of its own, so once a view is attached it must run between the reset
// calls in refresh. A failed read leaves no rows and a zero total, which also stops further
// fetching.
void HistoryModel::reload() {
  rows_.clear();
  total_ = 0;
  error_.clear();
  if (!db_) return;
  try {
    total_ = db_->count(query_);
    rows_ = db_->page(query_, 0, kPageRows);
  } catch (const std::exception& e) {
    rows_.clear();
    total_ = 0;
    error_ = QString::fromUtf8(e.what());
    emit read_failed(error_);
  }
}

void HistoryModel::refresh() {
  beginResetModel();
  reload();
  endResetModel();
}

// Counts the loaded rows, not total_; the view learns of the rest through canFetchMore.
int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// The pointer refers into rows_ and is good until the next reload or fetch.
const velk::TxEntry* HistoryModel::entry(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  const velk::TxEntry* e = index.isValid() ? entry(index.row()) : nullptr;
  if (!e) return {};
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case Time: return qs(velk::history_time_text(e->time_ms));
      case Kind: return qs(std::string(velk::kind_label(e->kind)));
      case Amount: return qs(velk::history_amount_text(*e));
      case Fee: return qs(velk::history_fee_text(*e));
      case Outcome: return qs(std::string(velk::outcome_label(e->outcome)));
      case Signature: return qs(e->signature);
      default: return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    // An outcome without an error text falls through to the recipient tooltip.
    if (index.column() == Outcome && !e->error.empty()) return qs(velk::history_outcome_text(*e));
    if (index.column() == Signature) return qs(e->signature);
    if (!e->recipient.empty()) return QStringLiteral("To: ") + qs(e->recipient);
    return {};
  }
  if (role == Qt::ForegroundRole && index.column() == Outcome) {
    switch (e->outcome) {
      case velk::TxOutcome::Confirmed: return QBrush(QColor(0x55, 0xDD, 0x77));
      case velk::TxOutcome::Failed:
      case velk::TxOutcome::NotConfirmed: return QBrush(QColor(0xFF, 0x33, 0x33));
      case velk::TxOutcome::Stale: return QBrush(QColor(0xFF, 0xAA, 0x33));
      case velk::TxOutcome::Sent: return QBrush(QColor(0xAA, 0xAA, 0xAA));
    }
  }
  if (role == Qt::TextAlignmentRole && (index.column() == Amount || index.column() == Fee))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // The names must stay in the order of the Column enum, which indexes them.
  static const char* const names[] = {"Time", "Kind", "Amount", "Fee", "Outcome", "Signature"};
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && static_cast<std::int64_t>(rows_.size()) < total_;
}

// With 450 matches the offsets read are 200 and then 400, the last page bringing 50 rows. A null
// db_ is never reached here, since total_ is then 0.
void HistoryModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  std::vector<velk::TxEntry> more;
  // Read before beginInsertRows, which needs the row count, and so that a throw cannot leave an
  // insertion half announced. Rows already loaded stay on failure.
  try {
    more = db_->page(query_, static_cast<std::int64_t>(rows_.size()), kPageRows);
  } catch (const std::exception& e) {
    error_ = QString::fromUtf8(e.what());
    emit read_failed(error_);
    return;
  }
  if (more.empty()) {
    // Lowering the total makes canFetchMore false; otherwise the view would keep asking for rows
    // that are gone.
    total_ = static_cast<std::int64_t>(rows_.size());  // rows went away meanwhile
    return;
  }
  const int first = static_cast<int>(rows_.size());
  // Qt takes an inclusive range: 50 rows after 400 are announced as 400 to 449.
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  for (auto& e : more) rows_.push_back(std::move(e));
  endInsertRows();
}

// The database does the ordering, because sorting just the loaded pages would misplace rows not
// yet fetched.
void HistoryModel::sort(int column, Qt::SortOrder order) {
  query_.sort = column_of(column);
  query_.descending = order == Qt::DescendingOrder;
  refresh();
}

void HistoryModel::set_kind(std::optional<velk::TxKind> kind) {
  query_.kind = kind;
  refresh();
}

// Leaves rows_ and total_ alone. Unlike reload, it lets a read error reach the caller.
std::vector<velk::TxEntry> HistoryModel::all_rows() const {
  if (!db_) return {};
  return db_->page(query_, 0, -1);  // SQLite reads a negative limit as none
}
