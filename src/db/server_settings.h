// Where a host database folder keeps its tables when it is opened as the remote server
// kind: a PostgreSQL server named in the folder's settings file
// "marrowby_setup/SERVER.INI", section [Server], key Connect, e.g.
//
//   [Server]
//   Connect=host=office-server dbname=marrowby user=marrowby
//
// The value is a libpq connection string or URI ("service=office" names an entry of the
// pg_service.conf file); whatever it leaves out comes from libpq's environment variables
// (PGHOST, PGUSER, PGPASSFILE, ...), so passwords belong in ~/.pgpass or the service file
// rather than in the shared folder. Every workstation reaches the folder, so one entry
// serves all of them.
#pragma once

#include <optional>
#include <string>

namespace mrw::db {

// folder (with or without "/") + "marrowby_setup/SERVER.INI".
std::string ServerSettingsPath(const std::string& folder);

// The Connect entry; nullopt when the file or the entry is missing or blank.
std::optional<std::string> ReadServerConnect(const std::string& folder);

// Writes the Connect entry (creating the file and its folder).
void WriteServerConnect(const std::string& folder, const std::string& conninfo);

}  // namespace mrw::db
