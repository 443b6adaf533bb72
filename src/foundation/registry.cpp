/*
 * Looks a value up in each file of RegistryFilePaths in turn and returns the first match, trying
 * both the plain and the backslash-prefixed section spelling of the key.
 */
#include "foundation/registry.h"

#include <cstdlib>

#include "foundation/codepage.h"
#include "foundation/fast_ini_file.h"

namespace mrw {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<std::string> ReadFrom(const std::string& file, const std::string& key, const std::string& valueName) {
  try {
    TFastIniFile ini(file);
    // A file may write the section as key or as \key; both are tried, the plain one first.
    for (const std::string& section : {key, "\\" + key}) {
      for (const std::string& name : ini.ReadSection(section)) {
        if (Utf8SameTextAnsi(name, valueName)) return ini.ReadString(section, name, "");
      }
    }
  } catch (const std::exception&) {
    // An unreadable registry file is a missing value.
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> RegistryFilePaths() {
  // A set QM_REGISTRY_FILE replaces both default files instead of adding to them.
  if (const std::string file = Env("QM_REGISTRY_FILE"); !file.empty()) return {file};
  std::vector<std::string> files;
  std::string config = Env("XDG_CONFIG_HOME");
  // Relative values are to be ignored, as every XDG reader does.
  if (config.empty() || config.front() != '/') {
    const std::string home = Env("HOME");
    config = home.empty() ? "" : home + "/.config";
  }
  if (!config.empty()) files.push_back(config + "/quillmar/registry.ini");
  files.push_back("/etc/quillmar/registry.ini");
  return files;
}

std::optional<std::string> RegistryReadString(const std::string& keyPath, const std::string& valueName) {
  std::string key = keyPath;
  while (!key.empty() && key.front() == '\\') key.erase(0, 1);
  for (const std::string& file : RegistryFilePaths()) {
    if (auto value = ReadFrom(file, key, valueName)) return value;
  }
  return std::nullopt;
}

}  // namespace mrw
