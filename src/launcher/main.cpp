// MarrowbyA: the host's menu entry for exporting its current order starts this launcher
// with the wizard's five positions (database folder, server kind, host release, order
// number, a fifth value). It starts "Marrowby" from its own folder with them and
// "AUTOMODE" as the sixth, and ends at once without waiting; nothing is shown.
//
// The positions reach the wizard as the host's command line used to split them once
// they were written into one line unquoted: positions 2 to 5 are cut at blanks and
// control characters (an empty one disappears, one with a blank becomes two words, so
// "AUTOMODE" may no longer be sixth and the wizard then opens for interactive use).
// Position 1, the folder, always stays one argument. No line is built and split again:
// the words go to the wizard as they are, quotes included.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/process.h"

namespace {

constexpr const char* kWizardFileName = "Marrowby";

void AppendWords(const std::string& text, std::vector<std::string>& words) {
  std::string word;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
}

}  // namespace

int main(int argc, char** argv) {
  auto position = [&](int n) { return n < argc ? std::string(argv[n]) : std::string(); };
  const std::string folder = mrw::GetExeFolder();
  std::vector<std::string> wizard = {folder + kWizardFileName, position(1)};
  for (int n = 2; n <= 5; ++n) AppendWords(position(n), wizard);
  wizard.push_back("AUTOMODE");

  int error = 0;
  if (folder.empty() || mrw::StartProgram(wizard, false, &error) == 0) {
    std::cerr << "MarrowbyA: " << wizard.front() << " kann nicht gestartet werden"
              << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return 1;
  }
  return 0;
}
