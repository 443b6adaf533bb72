#include "gui/type_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "gui/qt_strings.h"

namespace mrw::gui {

TypeGrid::TypeGrid(BoxClick on_click, QWidget* parent) : QTableWidget(parent), on_click_(std::move(on_click)) {
  setObjectName("editgrid");
  setColumnCount(3);
  setRowCount(selection::kTypeRows);
  setHorizontalHeaderLabels({"Grundtyp", "Fertige", "Unfertige"});
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(19);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setFixedHeight(19);
  horizontalHeader()->setHighlightSections(false);
  // The names take what the pane has beyond the two box columns, so the longest
  // ("AUFTRAGSBESTÄTIGUNG") is not cut off.
  QFont small = font();
  small.setPointSize(8);
  setFont(small);
  horizontalHeader()->setFont(small);
  horizontalHeader()->setMinimumSectionSize(20);
  setColumnWidth(0, 100);
  setColumnWidth(1, 40);
  setColumnWidth(2, 48);
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  setTextElideMode(Qt::ElideNone);
  // The user never selects cells; a selection made by an assistive tool's "Toggle" action
  // on a box cell ticks or clears that box (see AccessibleSelection).
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::StrongFocus);
  setTabKeyNavigation(false);
  setAccessibleName("Typen");
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QColor fixed = palette().color(QPalette::Button);
  for (int r = 0; r < selection::kTypeRows; ++r) {
    auto* name = new QTableWidgetItem(Q(selection::DocumentTypeName(selection::TypeCodeOfRow(r + 1))));
    name->setFlags(Qt::ItemIsEnabled);
    name->setBackground(fixed);
    setItem(r, 0, name);
    for (int c = 1; c <= 2; ++c) {
      auto* box = new QTableWidgetItem();
      box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      box->setCheckState(Qt::Unchecked);
      box->setTextAlignment(Qt::AlignCenter);
      setItem(r, c, box);
    }
  }
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (loading_ || item->column() < 1 || !on_click_) return;
    on_click_(item->column(), item->row() + 1, item->checkState() == Qt::Checked);
  });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection&) { AccessibleSelection(selected); });
}

void TypeGrid::showEvent(QShowEvent* event) {
  // The header's style sheet is set when the grid is first shown, before it is drawn: the
  // grid starts hidden, and setting it cost every start of the window a good part of a
  // millisecond for something not yet seen.
  if (!styled_) {
    styled_ = true;
    horizontalHeader()->setStyleSheet("QHeaderView::section { padding: 0px 1px; font-size: 8pt; }");
  }
  QTableWidget::showEvent(event);
}

QItemSelectionModel::SelectionFlags TypeGrid::selectionCommand(const QModelIndex&, const QEvent*) const {
  return QItemSelectionModel::NoUpdate;
}

bool TypeGrid::ToggleBoxAt(const QModelIndex& index) {
  if (!index.isValid() || index.column() < 1) return false;
  QTableWidgetItem* box = item(index.row(), index.column());
  box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);  // reported by itemChanged
  return true;
}

void TypeGrid::AccessibleSelection(const QItemSelection& selected) {
  const QModelIndexList cells = selected.indexes();
  if (cells.isEmpty()) return;
  selectionModel()->clearSelection();
  for (const QModelIndex& cell : cells) ToggleBoxAt(cell);
}

void TypeGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index.isValid() && index.column() >= 1) {
    setFocus(Qt::MouseFocusReason);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    ToggleBoxAt(index);
    event->accept();
    return;
  }
  QTableWidget::mousePressEvent(event);
}

void TypeGrid::mouseReleaseEvent(QMouseEvent* event) {
  // The press toggled the box already; the item view would toggle it again on the indicator.
  if (indexAt(event->position().toPoint()).column() >= 1) {
    event->accept();
    return;
  }
  QTableWidget::mouseReleaseEvent(event);
}

void TypeGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double click toggles the box back, as two single clicks would.
  mousePressEvent(event);
}

void TypeGrid::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && event->modifiers() == Qt::NoModifier) {
    if (ToggleBoxAt(currentIndex())) {
      event->accept();
      return;
    }
  }
  QTableWidget::keyPressEvent(event);
}

void TypeGrid::focusInEvent(QFocusEvent* event) {
  // A keyboard user arrives on the first box rather than nowhere.
  if (!currentIndex().isValid() || currentIndex().column() < 1)
    selectionModel()->setCurrentIndex(model()->index(0, 1), QItemSelectionModel::NoUpdate);
  QTableWidget::focusInEvent(event);
}

void TypeGrid::Load(const selection::TypeFilter& filter) {
  loading_ = true;
  for (int r = 1; r <= selection::kTypeRows; ++r) {
    item(r - 1, 1)->setCheckState(filter.Checked(selection::TypeColumn::Finished, r) ? Qt::Checked : Qt::Unchecked);
    item(r - 1, 2)->setCheckState(filter.Checked(selection::TypeColumn::Unfinished, r) ? Qt::Checked : Qt::Unchecked);
  }
  loading_ = false;
}

bool TypeGrid::Checked(int column, int row) const { return item(row - 1, column)->checkState() == Qt::Checked; }

QRect TypeGrid::BoxRect(int column, int row) const { return visualItemRect(item(row - 1, column)); }

}  // namespace mrw::gui
