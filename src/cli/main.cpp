// mrw: the command-line companion of Marrowby.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/command.h"

namespace {

void PrintOverview(std::ostream& out) {
  out << "Aufruf: mrw BEFEHL [ARGUMENTE...]\n"
         "        mrw BEFEHL --help\n\n"
         "Befehle:\n";
  size_t width = 12;
  // The column is at least 12 wide, or two wider than the longest name: with a 15-letter name
  // every summary starts at column 17.
  for (const auto& [name, cmd] : mrw::cli::Commands()) width = std::max(width, name.size() + 2);
  for (const auto& [name, cmd] : mrw::cli::Commands()) {
    out << "  " << name;
    for (size_t i = name.size(); i < width; ++i) out << ' ';
    out << cmd.summary << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A call without any command counts as a usage error: the overview goes to stderr with exit code
  // 2, unlike an explicit help request.
  if (args.empty()) {
    PrintOverview(std::cerr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintOverview(std::cout);
    return 0;
  }
  const auto& commands = mrw::cli::Commands();
  auto it = commands.find(args[0]);
  if (it == commands.end()) {
    std::cerr << "mrw: unbekannter Befehl \"" << args[0] << "\"\n";
    PrintOverview(std::cerr);
    return 2;
  }
  const mrw::cli::Command& cmd = it->second;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help is honoured only before "--", so "mrw X -- --help" passes "--help" to the command as an
  // argument. Help is checked before run, so it wins over any other bad option.
  for (const auto& a : rest) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::cout << cmd.help;
      return 0;
    }
  }
  try {
    int rc = cmd.run(rest);
    std::cout.flush();
    return rc;
  } catch (const mrw::cli::UsageError& e) {
    std::cerr << "mrw " << cmd.name << ": " << e.what() << "\n" << cmd.help;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "mrw " << cmd.name << ": " << e.what() << "\n";
    return 1;
  }
}
