#include "db/connection.h"

#include <vector>

#include "db/pg_util.h"
#include "db/server_settings.h"
#include "db/table.h"
#include "foundation/errors.h"
#include "foundation/paths.h"

namespace mrw::db {

EngineSettings& Settings() {
  static EngineSettings settings;
  return settings;
}

Connection::~Connection() {
  Close();
  std::vector<Table*> tables(tables_.begin(), tables_.end());
  for (Table* t : tables) t->impl_unbind_();
}

void Connection::Open() {
  if (path_.empty())
    throw Error("Verbindung zur Datenbank konnte nicht geöffnet werden: kein Verzeichnis angegeben");
  if (!IsFolder(path_)) {
    open_ = false;
    throw Error("Verbindung zur Datenbank " + path_ + " konnte nicht geöffnet werden: Verzeichnis nicht gefunden");
  }
  if (kind_ == Kind::Remote) {
    const std::string failed = "Verbindung zur Datenbank " + path_ + " konnte nicht geöffnet werden";
    auto conninfo = ReadServerConnect(path_);
    if (!conninfo) {
      open_ = false;
      throw Error(failed + ": kein Datenbankserver eingetragen (" + ServerSettingsPath(path_) + ", [Server] Connect=)");
    }
    // Reaching the server now makes a wrong entry fail here, with the server's reason,
    // rather than at the first table.
    try {
      PgConn probe(*conninfo, failed);
    } catch (...) {
      open_ = false;
      throw;
    }
    server_ = *conninfo;
  } else {
    server_.clear();
  }
  open_ = true;
}

void Connection::Close() {
  std::vector<Table*> tables(tables_.begin(), tables_.end());
  for (Table* t : tables)
    if (t->IsOpen()) t->Close();
  open_ = false;
}

std::string Connection::Folder() const { return AddPathDelimiter(path_); }

}  // namespace mrw::db
