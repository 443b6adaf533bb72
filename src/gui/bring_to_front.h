// Raises a window and gives it the input focus, as the dialogs do when they show. The
// offscreen platform (tests) knows no stacking order, so there it only activates.
#pragma once

#include <QWidget>

namespace mrw::gui {

void BringToFront(QWidget* window);

}  // namespace mrw::gui
