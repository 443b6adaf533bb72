// The order grid DBGrid_ORDERSMRWX: a read-only table view over the OrdersModel with the
// gestures of a multi-select grid. A click or the arrow keys make a row the current row;
// Ctrl+click and Space mark or unmark a row; Shift+click marks every row from the last
// clicked row to the clicked one; Shift+arrow marks the rows it moves over. A click on a
// column title asks for that column's sort order. An assistive tool's "Toggle" action on a
// cell marks or unmarks its row. Tab leaves the grid. What follows from each gesture is the
// controller's; the grid only reports it through GridActions.
#pragma once

#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "db/table.h"

namespace mrw::gui {

class OrdersModel;

struct GridActions {
  std::function<void(db::Bookmark)> make_current;
  std::function<bool(db::Bookmark)> is_marked;
  std::function<void(db::Bookmark)> mark;
  std::function<void(db::Bookmark)> unmark;
  std::function<void(const std::string& field)> title_click;
};

class OrderGrid final : public QTableView {
  Q_OBJECT

 public:
  OrderGrid(OrdersModel& model, GridActions actions, QWidget* parent = nullptr);

  // The rows a reset of the model reads before the grid is drawn: as many as the grid
  // shows at its size, and one more; a whole batch while the grid is hidden.
  int RowsBeforeDrawing() const;
  // The view was read anew: no current row until the user picks one. Once the grid has
  // drawn the new view's first rows, the model reads the rest of its first batch.
  void ViewReset();
  // The starting widths of the columns. A column grows wider when a text it shows (or its
  // title) needs more room in the fonts in use; the last one also takes the room left.
  void SetColumnWidths(const std::vector<int>& widths);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;

 private:
  void CurrentRowChanged(const QModelIndex& current);
  void ToggleMark(int row);
  void MarkRow(int row);
  void AccessibleSelection(const QItemSelection& selected);
  void FitColumns(int first_row, int last_row);
  void FillLastColumn();

  OrdersModel& model_;
  GridActions actions_;
  int anchor_ = -1;
  bool complete_after_drawing_ = false;
  unsigned view_resets_ = 0;
  std::vector<int> needed_;  // per column: the width its texts need so far
};

}  // namespace mrw::gui
