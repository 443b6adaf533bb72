/*
 * Serves the order table's current view to the grid by row position. Rows are handed to the view
 * in steps: Reset() sets a first count, fetchMore() and CompleteFirstBatch() grow it through
 * FetchUpTo(), which emits the row insertions. Each row's bookmark and texts are read on first
 * request and kept in two caches that are emptied whole once they outgrow kCacheRows. Public entry
 * points catch the engine's exceptions, except BookmarkAt(), which passes them on.
 */
#include "gui/orders_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <limits>
#include <utility>

#include "db/field.h"
#include "gui/qt_strings.h"
#include "selection/order_marks.h"

namespace mrw::gui {
namespace {

// When a cache holds more than this many rows it is cleared whole, not trimmed, so a row may be
// read again after scrolling back.
constexpr int kCacheRows = 4096;  // drawn rows kept; a full scroll must not keep them all
constexpr int kReadAhead = 64;    // rows read together when a row's texts are first asked for
// Marks a column whose field the table lacks; such a column always shows an empty text.
constexpr size_t kNoField = std::numeric_limits<size_t>::max();

}  // namespace

OrdersModel::OrdersModel(db::Table& orders, MarkLabel mark_label, QObject* parent)
    : QAbstractTableModel(parent), orders_(orders), mark_label_(std::move(mark_label)) {}

int OrdersModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(selection::kGridColumns));
}

int OrdersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int OrdersModel::Known() const {
  // The row count the engine reports for a request of zero rows, capped to int; zero while the
  // table is closed.
  return orders_.IsOpen() ? static_cast<int>(std::min<size_t>(orders_.ViewRows(0), std::numeric_limits<int>::max())) : 0;
}

// The engine's errors (a table gone, a callback failing) must not reach Qt's painting:
// a row that cannot be read shows empty, a view that cannot be read shows no more rows.
bool OrdersModel::canFetchMore(const QModelIndex& parent) const {
  if (parent.isValid() || !orders_.IsOpen()) return false;
  try {
    // More exists while the engine knows rows not yet handed to the view, or while it has not
    // finished building the view.
    return rows_ < Known() || !orders_.ViewComplete();
  } catch (const std::exception&) {
    return false;
  }
}

void OrdersModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || !orders_.IsOpen()) return;
  // E.g. with 256 rows shown this asks for up to 512; a view of 300 rows adds rows 256 to 299.
  FetchUpTo(static_cast<size_t>(rows_) + kFetchStep);
}

void OrdersModel::FetchUpTo(size_t total) {
  int available = rows_;
  try {
    available = static_cast<int>(std::min<size_t>(orders_.ViewRows(total), std::numeric_limits<int>::max()));
  } catch (const std::exception&) {
    // A failing engine leaves rows_ as it was, so the view keeps what it had.
    return;
  }
  if (available <= rows_) return;
  beginInsertRows({}, rows_, available - 1);
  rows_ = available;
  endInsertRows();
}

void OrdersModel::CompleteFirstBatch() {
  // Runs once per Reset: the flag is cleared here, so a second call, or a call after a full first
  // read, does nothing.
  if (!std::exchange(first_batch_open_, false)) return;
  if (rows_ < kFetchStep && orders_.IsOpen()) FetchUpTo(kFetchStep);
}

void OrdersModel::Reset(int first_rows) {
  // E.g. 0 becomes 1 and 1000 becomes 256.
  first_rows = std::clamp(first_rows, 1, kFetchStep);
  beginResetModel();
  cache_.clear();
  bookmarks_.clear();
  rows_ = 0;
  field_index_.clear();
  if (orders_.IsOpen()) {
    for (const auto& column : selection::kGridColumns) {
      const int i = orders_.FieldIndex(column.field);
      // Looked up again on every Reset, so a changed table layout is followed.
      field_index_.push_back(i < 0 ? kNoField : static_cast<size_t>(i));
    }
    try {
      // With first_rows 20 and a view of 12 rows, rows_ becomes 12 and the batch is not left open.
      rows_ = static_cast<int>(std::min<size_t>(orders_.ViewRows(static_cast<size_t>(first_rows)), first_rows));
    } catch (const std::exception&) {
      rows_ = 0;
    }
  }
  // A view that ended within the part read has nothing left for later.
  first_batch_open_ = first_rows < kFetchStep && rows_ == first_rows;
  endResetModel();
}

void OrdersModel::MarksChanged() {
  if (rows_ == 0) return;
  emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
  emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1), {Qt::BackgroundRole});
}

std::optional<db::Bookmark> OrdersModel::BookmarkAt(int row) const {
  if (row < 0 || row >= rows_) return std::nullopt;
  if (auto it = bookmarks_.constFind(row); it != bookmarks_.constEnd()) return *it;
  // A row beyond the view's end yields nullopt instead of asking the engine for its bookmark.
  if (orders_.ViewRows(static_cast<size_t>(row) + 1) <= static_cast<size_t>(row)) return std::nullopt;
  const db::Bookmark b = orders_.ViewBookmark(static_cast<size_t>(row));
  if (bookmarks_.size() > kCacheRows) bookmarks_.clear();
  bookmarks_.insert(row, b);
  return b;
}

int OrdersModel::RowOf(db::Bookmark bookmark) const {
  try {
    // Linear scan: it may read the bookmark of every row handed out so far.
    for (int row = 0; row < rows_; ++row)
      if (BookmarkAt(row) == bookmark) return row;
  } catch (const std::exception&) {
  }
  return -1;
}

std::string OrdersModel::FieldOfColumn(int column) const {
  if (column < 0 || column >= columnCount()) return {};
  return selection::kGridColumns[column].field;
}

const QStringList& OrdersModel::RowTexts(int row) const {
  if (auto it = cache_.constFind(row); it != cache_.constEnd()) return *it;
  if (cache_.size() > kCacheRows) cache_.clear();
  // The rows below are drawn or measured next: read them with this one, in one go.
  std::vector<int> rows;
  std::vector<db::Bookmark> bookmarks;
  // Reads up to kReadAhead rows from this one on, skipping rows already cached, so they cost one
  // ReadRows call.
  for (int r = row; r < std::min(rows_, row + kReadAhead); ++r) {
    if (r != row && cache_.contains(r)) continue;
    const auto bookmark = BookmarkAt(r);
    if (!bookmark) {
      // When the asked row itself has no bookmark, nothing is read and it is cached as empty
      // below.
      if (r == row) break;
      continue;
    }
    rows.push_back(r);
    bookmarks.push_back(*bookmark);
  }
  std::vector<size_t> wanted;
  for (size_t f : field_index_)
    if (f != kNoField) wanted.push_back(f);
  std::vector<std::optional<std::vector<db::Value>>> values;
  if (!bookmarks.empty()) values = orders_.ReadRows(bookmarks, wanted);
  for (size_t i = 0; i < rows.size(); ++i) {
    QStringList texts;
    // values hold only the wanted fields, so k advances only for columns whose field exists.
    size_t k = 0;
    for (size_t f : field_index_) {
      // A row the engine could not return shows all its cells empty.
      if (f == kNoField || !values[i]) {
        texts << QString();
        continue;
      }
      texts << Q(db::ValueAsString(orders_.Fields()[f].type, (*values[i])[k++]));
    }
    cache_.insert(rows[i], texts);
  }
  // A row without a bookmark shows empty cells.
  if (auto it = cache_.constFind(row); it != cache_.constEnd()) return *it;
  return *cache_.insert(row, QStringList(static_cast<int>(field_index_.size()), QString()));
}

QVariant OrdersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  try {
    return Data(index, role);
  } catch (const std::exception&) {
    return {};
  }
}

QVariant OrdersModel::Data(const QModelIndex& index, int role) const {
  if (role == Qt::DisplayRole) {
    const QStringList& texts = RowTexts(index.row());
    return index.column() < texts.size() ? texts[index.column()] : QString();
  }
  if (role == Qt::BackgroundRole) {
    const auto bookmark = BookmarkAt(index.row());
    // Marked rows are those whose mark label is set.
    if (bookmark && mark_label_(*bookmark)) return QBrush(QColor(255, 236, 160));
  }
  if (role == Qt::TextAlignmentRole && index.column() == 0) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant OrdersModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  try {
    return HeaderData(section, orientation);
  } catch (const std::exception&) {
    return {};
  }
}

QVariant OrdersModel::HeaderData(int section, Qt::Orientation orientation) const {
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= columnCount()) return {};
    return QString::fromUtf8(selection::kGridColumns[section].title);
  }
  // The vertical header shows the row's mark label, or nothing for an unmarked row.
  const auto bookmark = BookmarkAt(section);
  if (!bookmark) return QString();
  const auto label = mark_label_(*bookmark);
  return label ? Q(*label) : QString();
}

}  // namespace mrw::gui
