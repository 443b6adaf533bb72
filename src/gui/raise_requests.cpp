#include "gui/raise_requests.h"

#include <QApplication>
#include <QWidget>

#include "gui/bring_to_front.h"

namespace mrw::gui {
namespace {

void Restore(QWidget& window) {
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
}

}  // namespace

void RaiseActiveWindow(QWidget& main_window) {
  Restore(main_window);
  // With a modal dialog open, it is the only window that takes input.
  QWidget* target = QApplication::activeModalWidget();
  if (!target) target = &main_window;
  Restore(*target);
  BringToFront(target);
}

RaiseRequests::RaiseRequests(SingleInstance& instance, QWidget& main_window)
    : notifier_(instance.raise_fd(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, [&instance, &main_window] {
    if (instance.AcceptRaiseRequest()) RaiseActiveWindow(main_window);
  });
}

}  // namespace mrw::gui
