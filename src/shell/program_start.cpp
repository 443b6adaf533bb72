/*
 * Decides how the wizard process starts before any window exists. It prints the usage text, works
 * out the server kind and desktop start arguments for a database folder, and checks whether a
 * display server is named in the environment. StartWizardProcess either claims the single-instance
 * lock and returns it with run_window set, or reports to `err` what the already running wizard
 * will not do. The caller must keep the returned instance alive while the window runs.
 */
#include "shell/program_start.h"

#include "db/server_settings.h"
#include "foundation/errors.h"

namespace mrw::shell {

std::string WizardUsageText() {
  return "Aufruf:\n"
         "  Marrowby DATENBANKORDNER SERVERART RELEASE\n"
         "      Export-Assistent auf der Datenbank im DATENBANKORDNER (SERVERART 1 = lokale\n"
         "      Tabellen, sonst der Datenbankserver); so startet ihn das Menü des Programms.\n"
         "  Marrowby DATENBANKORDNER SERVERART RELEASE AUFTRAGSNUMMER WERT AUTOMODE\n"
         "      exportiert den Auftrag AUFTRAGSNUMMER (ID_ORDER) automatisch und schließt sich;\n"
         "      so startet ihn MarrowbyA (Aufruf: MarrowbyA DATENBANKORDNER SERVERART RELEASE\n"
         "      AUFTRAGSNUMMER WERT).\n"
         "  Marrowby --database [DATENBANKORDNER]\n"
         "      wie der erste Aufruf, SERVERART nach den Einstellungen des Ordners; ohne Ordner\n"
         "      wird er gewählt. So startet ihn das Menü der Arbeitsoberfläche.\n"
         "  Marrowby INSTALL\n"
         "      trägt das Programm in ZS.MNU im Programmordner ins Menü ein und schließt sich.\n"
         "  Marrowby --help\n"
         "      zeigt diesen Text.\n";
}

// The settings lookup is only tested for truth: any server connection read from the folder gives
// "2".
std::string ServerKindOf(const std::string& folder) { return db::ReadServerConnect(folder) ? "2" : "1"; }

std::vector<std::string> DesktopStartArguments(const std::string& folder) {
  // "desktop" takes the release position, the third one a host start fills.
  return {folder, ServerKindOf(folder), "desktop"};
}

std::optional<std::string> MissingDisplayText(const std::string& platform, const EnvironmentLookup& env) {
  std::string chosen = platform.empty() ? env("QT_QPA_PLATFORM") : platform;
  // The platform may come with options ("xcb:..."), or as a list to try in order.
  chosen = chosen.substr(0, chosen.find_first_of(":;"));
  // An empty name leaves the choice to the toolkit, so it counts as needing a server; a name like
  // "offscreen" returns nullopt whatever the environment holds.
  const bool needsServer = chosen.empty() || chosen == "xcb" || chosen.starts_with("wayland");
  if (!needsServer || !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty()) return std::nullopt;
  return "Marrowby: Keine grafische Oberfläche gefunden (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt); "
         "das Fenster kann nicht angezeigt werden.";
}

std::string UnreachableDisplayText(const EnvironmentLookup& env) {
  std::string named;
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    // With WAYLAND_DISPLAY=w0 and DISPLAY=:0 this builds "WAYLAND_DISPLAY=w0, DISPLAY=:0"; unset
    // variables are skipped.
    if (const std::string value = env(name); !value.empty()) named += (named.empty() ? "" : ", ") + std::string(name) + "=" + value;
  }
  return "Marrowby: Die grafische Oberfläche ist nicht erreichbar" + (named.empty() ? "" : " (" + named + ")") +
         "; das Fenster kann nicht angezeigt werden.";
}

WizardProcessStart StartWizardProcess(const std::vector<std::string>& command_line, std::ostream& err,
                                      const std::string& folder) {
  WizardProcessStart start;
  InstanceStart instance;
  try {
    // A thrown Error means the lock could not be had at all: exit code 1 and no window.
    instance = StartSingleInstance(kMarrowbyMutexText, kMarrowbyWindowClass, folder);
  } catch (const Error& e) {
    err << "Marrowby: " << e.what() << "\n";
    start.exit_code = 1;
    return start;
  }
  if (instance.first) {
    start.run_window = true;
    // Moving the instance into the result hands the lock to the caller, who must hold it while the
    // window runs.
    start.instance = std::move(instance.first);
    return start;
  }
  // The host's "export the current order" must not vanish without a word: the open
  // wizard comes to the front, and the order is not exported.
  if (!command_line.empty() && command_line[0] == "INSTALL") {
    err << "Marrowby: Das Programm wurde nicht im Menü eingetragen, weil der Export-Assistent "
           "bereits geöffnet ist.\n";
  } else if (command_line.size() >= 6 && command_line[5] == "AUTOMODE") {
    err << "Marrowby: Der Auftrag " << command_line[3]
        << " wurde nicht exportiert, weil der Export-Assistent bereits geöffnet ist.\n";
  }
  if (!instance.first_answered) {
    err << "Marrowby: Der geöffnete Export-Assistent antwortet nicht.\n";
  }
  // Another wizard is running: no window, exit code 0.
  return start;
}

}  // namespace mrw::shell
