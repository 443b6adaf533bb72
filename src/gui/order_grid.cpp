#include "gui/order_grid.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <utility>

#include <limits>

#include "gui/orders_model.h"
#include "gui/title_header.h"

namespace mrw::gui {
namespace {

// Pixels a text's kerning may add to the sum of its characters' advances.
constexpr int kKerningRoom = 2;

// The current row is drawn highlighted. The grid's selection is not used for it: a
// selection is what an assistive tool makes to toggle a row's mark.
class CurrentRowDelegate final : public QStyledItemDelegate {
 public:
  explicit CurrentRowDelegate(QTableView* view) : QStyledItemDelegate(view), view_(view) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.row() == view_->currentIndex().row()) option->state |= QStyle::State_Selected;
  }

 private:
  QTableView* view_;
};

}  // namespace

OrderGrid::OrderGrid(OrdersModel& model, GridActions actions, QWidget* parent)
    : QTableView(parent), model_(model), actions_(std::move(actions)) {
  setObjectName("DBGrid_ORDERSMRWX");
  setHorizontalHeader(new TitleHeader(this));
  setModel(&model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setItemDelegate(new CurrentRowDelegate(this));
  setTabKeyNavigation(false);
  // Columns as wide as their texts may not all fit a small window: scroll by pixels.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setAccessibleName(QString::fromUtf8("Aufträge"));
  setWordWrap(false);
  setAlternatingRowColors(false);
  // Keep the current row's colour when the grid loses the focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(p);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setMinimumWidth(22);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  // The last column takes the room left (FillLastColumn), but never less than its texts need.
  horizontalHeader()->setStretchLastSection(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (actions_.title_click) actions_.title_click(model_.FieldOfColumn(section));
  });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { CurrentRowChanged(current); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection&) { AccessibleSelection(selected); });
}

QItemSelectionModel::SelectionFlags OrderGrid::selectionCommand(const QModelIndex&, const QEvent*) const {
  return QItemSelectionModel::NoUpdate;
}

void OrderGrid::AccessibleSelection(const QItemSelection& selected) {
  const QModelIndexList cells = selected.indexes();
  if (cells.isEmpty()) return;
  selectionModel()->clearSelection();
  QSet<int> done;
  for (const QModelIndex& cell : cells) {
    if (done.contains(cell.row())) continue;
    done.insert(cell.row());
    ToggleMark(cell.row());
  }
}

int OrderGrid::RowsBeforeDrawing() const {
  if (!isVisible()) return OrdersModel::kFetchStep;
  const int row_height = std::max(1, verticalHeader()->defaultSectionSize());
  return (viewport()->height() + row_height - 1) / row_height + 1;
}

void OrderGrid::ViewReset() {
  anchor_ = -1;
  ++view_resets_;
  complete_after_drawing_ = true;
}

void OrderGrid::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  if (!std::exchange(complete_after_drawing_, false)) return;
  // After this drawing is on the screen, not before it: the user sees the first rows
  // without waiting for the rest of the batch (the whole view's rows are checked for it).
  // A view read anew meanwhile waits for its own drawing.
  QTimer::singleShot(0, this, [this, drawn = view_resets_] {
    if (drawn == view_resets_) model_.CompleteFirstBatch();
  });
}

void OrderGrid::SetColumnWidths(const std::vector<int>& widths) {
  needed_ = widths;
  needed_.resize(static_cast<size_t>(model_.columnCount()), horizontalHeader()->defaultSectionSize());
  // The titles in the header's font, with its padding and border.
  const QFontMetrics title_metrics(horizontalHeader()->font());
  for (int c = 0; c < model_.columnCount(); ++c) {
    const QString title = model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    int& needed = needed_[static_cast<size_t>(c)];
    needed = std::max(needed, title_metrics.horizontalAdvance(title) + 10);
  }
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { FitColumns(0, model_.rowCount() - 1); });
  connect(&model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { FitColumns(first, last); });
  FitColumns(0, model_.rowCount() - 1);
}

void OrderGrid::FitColumns(int first_row, int last_row) {
  if (needed_.empty()) return;
  // The cell's text margins as the item delegate draws them, and a pixel to spare.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
  const QFontMetrics metrics(font());
  // Laying out a text costs far more than adding up its characters' advances, and most
  // texts are no wider than their column already is: a text is laid out only when the sum
  // of its characters' advances (with room for kerning) could be wider.
  QHash<QChar, int> advance;
  auto at_most = [&](const QString& text) {
    int sum = kKerningRoom;
    for (QChar ch : text) {
      if (ch.isSurrogate()) return std::numeric_limits<int>::max() / 2;  // measured whole
      auto it = advance.constFind(ch);
      if (it == advance.constEnd()) it = advance.insert(ch, metrics.horizontalAdvance(ch));
      sum += *it;
    }
    return sum;
  };
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = 0; c < model_.columnCount(); ++c) {
      const QString text = model_.index(r, c).data().toString();
      int& needed = needed_[static_cast<size_t>(c)];
      if (at_most(text) + margin <= needed) continue;
      needed = std::max(needed, metrics.horizontalAdvance(text) + margin);
    }
  }
  for (int c = 0; c + 1 < model_.columnCount(); ++c) {
    if (columnWidth(c) != needed_[static_cast<size_t>(c)]) setColumnWidth(c, needed_[static_cast<size_t>(c)]);
  }
  FillLastColumn();
}

void OrderGrid::FillLastColumn() {
  const int last = model_.columnCount() - 1;
  if (last < 0 || needed_.empty()) return;
  int used = 0;
  for (int c = 0; c < last; ++c) used += columnWidth(c);
  setColumnWidth(last, std::max(needed_[static_cast<size_t>(last)], viewport()->width() - used));
}

void OrderGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  FillLastColumn();
}

void OrderGrid::CurrentRowChanged(const QModelIndex& current) {
  viewport()->update();  // the highlight moves with the current row
  if (!current.isValid() || !actions_.make_current) return;
  if (auto b = model_.BookmarkAt(current.row())) actions_.make_current(*b);
}

void OrderGrid::ToggleMark(int row) {
  const auto b = model_.BookmarkAt(row);
  if (!b) return;
  if (actions_.is_marked(*b)) {
    actions_.unmark(*b);
  } else {
    actions_.mark(*b);
  }
}

void OrderGrid::MarkRow(int row) {
  const auto b = model_.BookmarkAt(row);
  if (b && !actions_.is_marked(*b)) actions_.mark(*b);
}

void OrderGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || !index.isValid()) {
    QTableView::mousePressEvent(event);
    return;
  }
  const int row = index.row();
  const auto mods = event->modifiers();
  setFocus(Qt::MouseFocusReason);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  if (mods & Qt::ShiftModifier) {
    const int from = anchor_ < 0 ? row : anchor_;
    const int step = from <= row ? 1 : -1;
    for (int r = from;; r += step) {
      MarkRow(r);
      if (r == row) break;
    }
  } else if (mods & Qt::ControlModifier) {
    ToggleMark(row);
  }
  if (!(mods & Qt::ShiftModifier)) anchor_ = row;
  event->accept();
}

void OrderGrid::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if (event->key() == Qt::Key_Space && current.isValid()) {
    ToggleMark(current.row());
    anchor_ = current.row();
    event->accept();
    return;
  }
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  if (shift && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    if (!current.isValid()) return;
    const int next = current.row() + (event->key() == Qt::Key_Down ? 1 : -1);
    if (next >= model_.rowCount() && model_.canFetchMore({})) model_.fetchMore({});
    if (next < 0 || next >= model_.rowCount()) return;
    MarkRow(current.row());
    selectionModel()->setCurrentIndex(model_.index(next, current.column() < 0 ? 0 : current.column()),
                                      QItemSelectionModel::NoUpdate);
    MarkRow(next);
    scrollTo(currentIndex());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace mrw::gui
