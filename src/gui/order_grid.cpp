#include "gui/order_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "gui/orders_model.h"

namespace mrw::gui {

OrderGrid::OrderGrid(OrdersModel& model, GridActions actions, QWidget* parent)
    : QTableView(parent), model_(model), actions_(std::move(actions)) {
  setObjectName("DBGrid_ORDERSMRWX");
  setModel(&model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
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
  horizontalHeader()->setStretchLastSection(true);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (actions_.title_click) actions_.title_click(model_.FieldOfColumn(section));
  });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { CurrentRowChanged(current); });
}

void OrderGrid::ViewReset() { anchor_ = -1; }

void OrderGrid::CurrentRowChanged(const QModelIndex& current) {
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
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    MarkRow(next);
    scrollTo(currentIndex());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace mrw::gui
