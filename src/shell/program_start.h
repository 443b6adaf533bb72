// The wizard's program entry before any window exists: its help, the test for a display,
// and the single-instance guard.
//
// The entry calls StartWizardProcess with its command line (positions only, without the
// program name). When `run_window` is false it ends at once with `exit_code`, without a
// window; otherwise it keeps `instance` until the program ends and serves its raise
// requests (see foundation/single_instance.h): on each, restore and raise the active
// modal dialog if one is open, else the main window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/single_instance.h"

namespace mrw::shell {

// `Marrowby --help`: the command lines of the three ways the wizard is started.
std::string WizardUsageText();

// The server kind the host would pass for `folder`: a folder whose settings name a server
// (marrowby_setup/SERVER.INI) is opened as the remote kind ("2"), any other with the local
// engine ("1").
std::string ServerKindOf(const std::string& folder);

// The host's first three positions for a start from the desktop's menu on `folder`: the
// folder, its server kind, and a release.
std::vector<std::string> DesktopStartArguments(const std::string& folder);

// Reads an environment variable ("" when unset).
using EnvironmentLookup = std::function<std::string(const char*)>;

// Whether the window can be shown at all, decided before the toolkit would abort on it:
// the German line to print (exit 1) when the platform needs a display server and the
// environment names none, else nullopt. `platform` is the one chosen on the command line
// ("-platform NAME"), "" when none was.
std::optional<std::string> MissingDisplayText(const std::string& platform, const EnvironmentLookup& env);

// The line for a display server that is named but cannot be reached.
std::string UnreachableDisplayText(const EnvironmentLookup& env);

struct WizardProcessStart {
  bool run_window = false;
  int exit_code = 0;
  std::unique_ptr<SingleInstance> instance;  // held while the window runs
};

// Takes the single-instance lock, or asks the running wizard to come to the front. What
// the user must know goes to `err`: why the program cannot run (the runtime folder or
// the lock cannot be had: exit code 1), and, for an automatic or registering start while
// a wizard is open, that its work was not done (exit code 0: the open wizard is the
// answer).
// `folder` "" is the user's runtime folder.
WizardProcessStart StartWizardProcess(const std::vector<std::string>& command_line, std::ostream& err,
                                      const std::string& folder = "");

}  // namespace mrw::shell
