/*
 * Keeps a process-wide table of commands keyed by name and turns a command's argument list into
 * positional arguments, valued options and flags. The entry point looks commands up through
 * Commands(). Each command's run receives the words after its name and can pass them to ParseArgs
 * with the option names it accepts; unknown or malformed options raise UsageError.
 */
#include "cli/command.h"

namespace mrw::cli {

namespace {
// The map is a function-local static, so it is built on first use, even when RegisterCommand is
// called during static initialization.
std::map<std::string, Command>& Registry() {
  static std::map<std::string, Command> registry;
  return registry;
}
}  // namespace

bool RegisterCommand(Command command) {
  std::string name = command.name;
  // emplace does not overwrite: with a duplicate name the first registration stays and the later
  // one is dropped, yet true is still returned.
  Registry().emplace(name, std::move(command));
  return true;
}

const std::map<std::string, Command>& Commands() { return Registry(); }

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::string ParsedArgs::ValueOr(const std::string& name, const std::string& fallback) const {
  auto v = Value(name);
  return v ? *v : fallback;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& valued,
                     const std::set<std::string>& flags) {
  ParsedArgs out;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--" itself is only two characters, so it lands here and ends option parsing. A later "--"
    // is skipped too, not kept as positional. Single-dash words such as "-x" are positional.
    if (options_done || a.size() < 3 || a.compare(0, 2, "--") != 0) {
      if (a == "--") {
        options_done = true;
        continue;
      }
      out.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    std::optional<std::string> inline_value;
    // "--out=a.txt" splits into name "out" and inline value "a.txt". Only the first '=' splits, so
    // "--q=a=b" gives the value "a=b".
    if (auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (valued.count(name)) {
      if (inline_value) {
        out.values[name] = *inline_value;
      } else {
        if (i + 1 >= args.size()) throw UsageError("Option --" + name + " braucht einen Wert");
        // The next word is taken as the value even if it starts with "--". A repeated option keeps
        // its last value.
        out.values[name] = args[++i];
      }
    } else if (flags.count(name) && !inline_value) {
      out.flags.insert(name);
    } else {
      throw UsageError("unbekannte Option --" + name);
    }
  }
  return out;
}

}  // namespace mrw::cli
