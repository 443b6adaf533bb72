#include "shell/program_start.h"

#include "foundation/errors.h"

namespace mrw::shell {

WizardProcessStart StartWizardProcess(const std::vector<std::string>& command_line, std::ostream& err,
                                      const std::string& folder) {
  WizardProcessStart start;
  InstanceStart instance;
  try {
    instance = StartSingleInstance(kMarrowbyMutexText, kMarrowbyWindowClass, folder);
  } catch (const Error& e) {
    err << "Marrowby: " << e.what() << "\n";
    start.exit_code = 1;
    return start;
  }
  if (instance.first) {
    start.run_window = true;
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
  return start;
}

}  // namespace mrw::shell
