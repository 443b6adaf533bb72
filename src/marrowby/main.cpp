// Marrowby, the export wizard: the window and its controller on the command line the host
// passes (database folder, server kind, release, order number, a fifth value, "AUTOMODE",
// or "INSTALL"). One wizard runs per user: a second start brings the first one's active
// window to the front and ends without a window.
#include <QApplication>
#include <QSocketNotifier>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "gui/app_hooks.h"
#include "gui/bring_to_front.h"
#include "gui/main_window.h"
#include "shell/clock.h"
#include "shell/controller.h"
#include "shell/program_start.h"

namespace {

// What a second start asks for: the open modal dialog if there is one (it is the only
// window that takes input then), else the main window; a minimised main window is
// restored first.
void RaiseActiveWindow(QWidget& main_window) {
  if (main_window.isMinimized()) main_window.setWindowState(main_window.windowState() & ~Qt::WindowMinimized);
  QWidget* target = QApplication::activeModalWidget();
  if (!target) target = &main_window;
  if (target->isMinimized()) target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
  mrw::gui::BringToFront(target);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt took its own options out of argv; the rest is the host's command line.
  const std::vector<std::string> args(argv + 1, argv + argc);

  mrw::shell::WizardProcessStart start = mrw::shell::StartWizardProcess(args, std::cerr);
  if (!start.run_window) return start.exit_code;

  mrw::gui::InstallApplicationHooks();
  mrw::gui::MainWindow window;
  QSocketNotifier raise_requests(start.instance->raise_fd(), QSocketNotifier::Read);
  QObject::connect(&raise_requests, &QSocketNotifier::activated, &window, [&start, &window] {
    if (start.instance->AcceptRaiseRequest()) RaiseActiveWindow(window);
  });

  mrw::shell::SystemClock clock;
  mrw::shell::ControllerOptions options;
  options.program_file = mrw::GetExePath();  // "INSTALL" registers this program
  {
    mrw::shell::Controller controller(window, clock, args, options);
    window.Attach(controller);
    window.show();
    QApplication::exec();
    // The controller (and with it the export database and the work folder) goes only after
    // the event loop has returned: nothing can call a handler any more.
  }
  return 0;
}
