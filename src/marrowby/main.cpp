// Marrowby, the export wizard: the window and its controller on the command line the host
// passes (database folder, server kind, release, order number, a fifth value, "AUTOMODE",
// or "INSTALL"). One wizard runs per user: a second start brings the first one's active
// window to the front and ends without a window.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "gui/app_hooks.h"
#include "gui/database_chooser.h"
#include "gui/german_translations.h"
#include "gui/main_window.h"
#include "gui/raise_requests.h"
#include "shell/clock.h"
#include "shell/controller.h"
#include "shell/program_start.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// While the application object is made, Qt's own messages are held back: should the
// display server be unreachable, Qt would print its plugin advice and abort; the user gets
// one line of ours and exit code 1 instead. Held messages go out once the start succeeded.
bool g_starting = false;
std::vector<std::string> g_held;
QtMessageHandler g_previous = nullptr;

void HoldStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!g_starting) {
    g_previous(type, context, text);
    return;
  }
  if (type == QtFatalMsg) {
    std::cerr << mrw::shell::UnreachableDisplayText(Env) << std::endl;
    std::_Exit(1);
  }
  const std::string category = context.category && std::string(context.category) != "default" ? context.category : "";
  g_held.push_back((category.empty() ? "" : category + ": ") + text.toStdString());
}

// The platform named by "-platform NAME" on the command line, which Qt takes before the
// environment.
std::string PlatformArgument(int argc, char** argv) {
  for (int n = 1; n + 1 < argc; ++n) {
    const std::string arg = argv[n];
    if (arg == "-platform" || arg == "--platform") return argv[n + 1];
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << mrw::shell::WizardUsageText();
    return 0;
  }
  if (const auto missing = mrw::shell::MissingDisplayText(PlatformArgument(argc, argv), Env)) {
    std::cerr << *missing << std::endl;
    return 1;
  }
  g_previous = qInstallMessageHandler(HoldStartMessages);
  g_starting = true;
  QApplication app(argc, argv);
  g_starting = false;
  for (const std::string& line : g_held) std::cerr << line << "\n";
  g_held.clear();
  // Before any dialog, the folder chooser of the menu entry included.
  mrw::gui::LoadGermanTranslations();
  // Qt took its own options out of argv; the rest is the host's command line.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--database") {
    // The desktop's menu entry: the folder dropped on it, or one the user picks.
    std::optional<std::string> folder;
    if (args.size() > 1 && !args[1].empty()) folder = args[1];
    else folder = mrw::gui::ChooseDatabaseFolder();
    if (!folder) return 0;
    args = mrw::shell::DesktopStartArguments(*folder);
  }

  mrw::shell::WizardProcessStart start = mrw::shell::StartWizardProcess(args, std::cerr);
  if (!start.run_window) return start.exit_code;

  mrw::gui::InstallApplicationHooks();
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
