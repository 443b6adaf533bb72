// The order grid DBGrid_ORDERSMRWX: a read-only table view over the OrdersModel with the
// gestures of a multi-select grid. A click or the arrow keys make a row the current row;
// Ctrl+click and Space mark or unmark a row; Shift+click marks every row from the last
// clicked row to the clicked one; Shift+arrow marks the rows it moves over. A click on a
// column title asks for that column's sort order. What follows from each gesture is the
// controller's; the grid only reports it through GridActions.
#pragma once

#include <QTableView>
#include <functional>
#include <string>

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

  // The view was read anew: no current row until the user picks one.
  void ViewReset();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CurrentRowChanged(const QModelIndex& current);
  void ToggleMark(int row);
  void MarkRow(int row);

  OrdersModel& model_;
  GridActions actions_;
  int anchor_ = -1;
};

}  // namespace mrw::gui
