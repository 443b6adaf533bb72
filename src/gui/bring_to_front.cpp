/*
 * Raises the window except on the offscreen platform, then activates it in every case.
 */
#include "gui/bring_to_front.h"

#include <QGuiApplication>

namespace mrw::gui {

void BringToFront(QWidget* window) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
  window->activateWindow();
}

}  // namespace mrw::gui
