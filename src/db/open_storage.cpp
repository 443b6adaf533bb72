/*
 * Chooses each table's storage by the connection's kind. A remote connection builds a RemoteTable
 * on the server, handing over the session Open made. A local connection opens a SqliteTable on the
 * table file, which must already exist. Creating follows the same split, while restructuring is
 * refused on a server.
 */
#include "db/open_storage.h"

#include "db/connection.h"
#include "db/pg_table.h"
#include "db/sqlite_table.h"
#include "foundation/errors.h"
#include "foundation/paths.h"

namespace mrw::db {
namespace {

// The .ADT of `name` in the connection's folder; throws when it does not exist.
std::string ExistingTableFile(const Connection& connection, const std::string& name) {
  // The name goes through ResolveNameCase before the existence check, and the error names the
  // folder that was searched.
  std::string path = ResolveNameCase(connection.Folder() + name);
  if (!FileExistsEx(path)) throw Error("Tabelle " + name + " nicht gefunden in " + connection.Folder());
  return path;
}

}  // namespace

std::unique_ptr<TableStorage> OpenStorage(Connection& connection, const std::string& name, bool exclusive) {
  if (connection.kind() == Connection::Kind::Remote)
    return std::make_unique<RemoteTable>(connection.TakeServerSession(), connection.ServerConnect(), name, exclusive,
                                         Settings().lock_wait_ms);
  return std::make_unique<SqliteTable>(ExistingTableFile(connection, name), name, exclusive);
}

void CreateStorage(Connection& connection, const std::string& name, const std::vector<FieldDef>& fields) {
  if (connection.kind() == Connection::Kind::Remote) {
    RemoteTable::Create(connection.ServerConnect(), name, fields);
  } else {
    CreateTableFiles(connection.Folder() + name, fields);
  }
}

void RestructureStorage(Connection& connection, const std::string& name, std::string_view change_list) {
  if (connection.kind() == Connection::Kind::Remote)
    throw Error("Tabelle " + name + " kann auf dem Datenbankserver nicht umstrukturiert werden");
  const std::string path = ExistingTableFile(connection, name);
  // The lock lives until the function returns, so it covers the whole of RestructureTable.
  TableLock lock(path, true, name);
  RestructureTable(CompanionPaths(path), name, change_list, Settings().lock_wait_ms);
}

}  // namespace mrw::db
