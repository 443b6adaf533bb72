/*
 * Reads and writes the Connect entry in section Server of the folder's SERVER.INI, and treats a
 * value that is empty or holds only spaces and tabs as no entry.
 */
#include "db/server_settings.h"

#include "foundation/fast_ini_file.h"
#include "foundation/paths.h"

namespace mrw::db {

std::string ServerSettingsPath(const std::string& folder) {
  return AddPathDelimiter(folder) + "marrowby_setup/SERVER.INI";
}

std::optional<std::string> ReadServerConnect(const std::string& folder) {
  TFastIniFile ini(ServerSettingsPath(folder));
  std::string value = ini.ReadString("Server", "Connect", "");
  // npos means no character other than space or tab was found, so "" and " \t " both give nullopt,
  // while " host=x" is returned untrimmed.
  if (value.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return value;
}

void WriteServerConnect(const std::string& folder, const std::string& conninfo) {
  TFastIniFile ini(ServerSettingsPath(folder));
  ini.WriteString("Server", "Connect", conninfo);
  ini.UpdateFile();
}

}  // namespace mrw::db
