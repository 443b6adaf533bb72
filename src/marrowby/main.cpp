// Marrowby, the export wizard: the window and its controller on the command line the host
// passes (database folder, server kind, release, order number, a fifth value, "AUTOMODE").
#include <QApplication>
#include <string>
#include <vector>

#include "gui/app_hooks.h"
#include "gui/main_window.h"
#include "shell/clock.h"
#include "shell/controller.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  mrw::gui::InstallApplicationHooks();
  // Qt took its own options out of argv; the rest is the host's command line.
  const std::vector<std::string> args(argv + 1, argv + argc);

  mrw::gui::MainWindow window;
  mrw::shell::SystemClock clock;
  {
    mrw::shell::Controller controller(window, clock, args);
    window.Attach(controller);
    window.show();
    QApplication::exec();
    // The controller (and with it the export database and the work folder) goes only after
    // the event loop has returned: nothing can call a handler any more.
  }
  return 0;
}
