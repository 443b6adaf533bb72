// The type grid editgrid: one row per document type with the boxes "Fertige" and
// "Unfertige". Load() shows the boxes of a TypeFilter without reporting them; a change of a
// box by the user is reported as (column 1 or 2, row 1..10, new state).
//
// A box changes by a click anywhere in its cell, by Space on the current cell (the arrow
// keys move between the cells; Tab leaves the grid) and by its accessible "Toggle" action,
// which exposes the box's checked state as well.
#pragma once

#include <QTableWidget>
#include <functional>

#include "selection/type_filter.h"

namespace mrw::gui {

class TypeGrid final : public QTableWidget {
  Q_OBJECT

 public:
  using BoxClick = std::function<void(int column, int row, bool checked)>;
  explicit TypeGrid(BoxClick on_click, QWidget* parent = nullptr);

  void Load(const selection::TypeFilter& filter);
  // The box of grid row 1..10, column 1 ("Fertige") or 2 ("Unfertige").
  bool Checked(int column, int row) const;
  // The rectangle of a box's cell (for tests and clicks).
  QRect BoxRect(int column, int row) const;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool ToggleBoxAt(const QModelIndex& index);
  void AccessibleSelection(const QItemSelection& selected);

  BoxClick on_click_;
  bool loading_ = false;
  bool styled_ = false;  // the header's style sheet is set
};

}  // namespace mrw::gui
