// Marrowby, the export wizard: the window and its controller on the command line the host
// passes (database folder, server kind, release, order number, a fifth value, "AUTOMODE",
// or "INSTALL"). One wizard runs per user: a second start brings the first one's active
// window to the front and ends without a window.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "gui/app_hooks.h"
#include "gui/german_translations.h"
#include "gui/main_window.h"
#include "gui/raise_requests.h"
#include "shell/clock.h"
#include "shell/controller.h"
#include "shell/program_start.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt took its own options out of argv; the rest is the host's command line.
  const std::vector<std::string> args(argv + 1, argv + argc);

  mrw::shell::WizardProcessStart start = mrw::shell::StartWizardProcess(args, std::cerr);
  if (!start.run_window) return start.exit_code;

  mrw::gui::InstallApplicationHooks();
  mrw::gui::LoadGermanTranslations();
  mrw::gui::MainWindow window;
  mrw::gui::RaiseRequests raise_requests(*start.instance, window);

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
