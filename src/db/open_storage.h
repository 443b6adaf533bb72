// The one place that picks a table's storage (db/table_storage.h) by the kind of its
// connection: the table files of the connection's folder, or its PostgreSQL server.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/field.h"
#include "db/table_storage.h"

namespace mrw::db {

class Connection;

// Opens table `name` ("Auftraege.ADT") on the open connection, in the storage of the
// connection's kind: "Tabelle ... nicht gefunden" when it does not exist, and the
// engine's texts for damaged files and exclusive conflicts.
std::unique_ptr<TableStorage> OpenStorage(Connection& connection, const std::string& name, bool exclusive);
// Creates (or replaces) table `name` with `fields` on the open connection: no rows, no
// tags, autoinc from 1.
void CreateStorage(Connection& connection, const std::string& name, const std::vector<FieldDef>& fields);
// Changes fields of table `name` nobody has open (see Table::Restructure); table files
// only.
void RestructureStorage(Connection& connection, const std::string& name, std::string_view change_list);

}  // namespace mrw::db
