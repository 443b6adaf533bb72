// The running wizard's answer to a second start (see foundation/single_instance.h): each
// request brings the window that takes input to the front, the open modal dialog if
// there is one, else the main window; a minimised main window is restored first.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "foundation/single_instance.h"

class QWidget;

namespace mrw::gui {

void RaiseActiveWindow(QWidget& main_window);

// Watches the instance's raise socket for as long as it lives; `instance` and
// `main_window` must outlive it.
class RaiseRequests final : public QObject {
 public:
  RaiseRequests(SingleInstance& instance, QWidget& main_window);

 private:
  QSocketNotifier notifier_;
};

}  // namespace mrw::gui
