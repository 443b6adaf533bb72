/*
 * Opens and closes a connection to a database folder and tracks the tables bound to it. For the
 * remote kind, Open reads the server entry from the folder's settings and connects at once,
 * keeping that session until the first table takes it. Close closes every still-open table, and
 * the destructor then unbinds all of them.
 */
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

Connection::Connection() = default;

// Close must come first so tables are closed before they lose their connection.
Connection::~Connection() {
  Close();
  // The loop runs over a copy, so it stays valid even if a table removes itself from tables_
  // during the call.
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
      // The exact text in failed is handed to PgConn, and server_ is set only after the session
      // exists.
      server_session_ = std::make_unique<PgConn>(*conninfo, failed);
    } catch (...) {
      open_ = false;
      throw;
    }
    server_ = *conninfo;
  } else {
    // Opening as local drops a server entry and session left from an earlier remote open.
    server_.clear();
    server_session_.reset();
  }
  open_ = true;
}

void Connection::Close() {
  std::vector<Table*> tables(tables_.begin(), tables_.end());
  for (Table* t : tables)
    if (t->IsOpen()) t->Close();
  server_session_.reset();
  open_ = false;
}

std::unique_ptr<PgConn> Connection::TakeServerSession() { return std::move(server_session_); }

std::string Connection::Folder() const { return AddPathDelimiter(path_); }

}  // namespace mrw::db
