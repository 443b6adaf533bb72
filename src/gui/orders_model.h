// The order grid's model: the rows of the order table's current view, read by position
// through the engine's cursor-free row source, so drawing the grid never moves the row an
// export walks. Rows are fetched as the view scrolls to them (fetchMore), a batch at a time;
// Reset() follows a changed view (filter, sort order, refresh). Marked rows show their mark
// label in the row header and a mark colour.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>

#include "db/table.h"

namespace mrw::gui {

class OrdersModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `mark_label`: the label of a marked row, nullopt when the row is not marked.
  using MarkLabel = std::function<std::optional<std::string>(db::Bookmark)>;
  OrdersModel(db::Table& orders, MarkLabel mark_label, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Rows read per batch.
  static constexpr int kFetchStep = 256;

  // The view changed: forget what was read and start again from the first rows. Only
  // `first_rows` of the first batch are read now (what the grid can show: the view's
  // candidates are checked only as far as those rows need); CompleteFirstBatch() reads
  // the rest of it once they are drawn.
  void Reset(int first_rows = kFetchStep);
  // Reads the first batch whole when Reset read only a part of it (and scrolling has not
  // read it since); nothing otherwise. Errors of the engine end the reading quietly, as
  // in fetchMore.
  void CompleteFirstBatch();
  // The marks changed: redraw row headers and colours.
  void MarksChanged();
  // The bookmark of a row shown (nullopt outside the rows read so far). Throws what the
  // engine throws.
  std::optional<db::Bookmark> BookmarkAt(int row) const;
  // The row showing a bookmark among the rows read so far, -1 when none.
  int RowOf(db::Bookmark bookmark) const;
  // The field name of a column.
  std::string FieldOfColumn(int column) const;

 private:
  const QStringList& RowTexts(int row) const;
  QVariant Data(const QModelIndex& index, int role) const;
  QVariant HeaderData(int section, Qt::Orientation orientation) const;
  int Known() const;
  // Hands the view's rows up to `total` to the grid (fewer when the view has fewer).
  void FetchUpTo(size_t total);

  db::Table& orders_;
  MarkLabel mark_label_;
  std::vector<size_t> field_index_;  // per column; SIZE_MAX when the table lacks the field
  int rows_ = 0;                     // rows handed to the view so far
  bool first_batch_open_ = false;    // Reset read a part of the first batch only
  mutable QHash<int, QStringList> cache_;
  mutable QHash<int, db::Bookmark> bookmarks_;
};

}  // namespace mrw::gui
