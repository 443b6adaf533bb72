// mrw schema: the fields and index tags of a table.
#include <iostream>

#include "cli/command.h"
#include "cli/table_text.h"
#include "db/connection.h"
#include "db/table.h"

namespace mrw::cli {
namespace {

// Prints all field lines first, in field order, and then the index lines. Both come from the
// table's metadata, and no rows are read.
int RunSchema(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {});
  if (parsed.positional.size() != 2) throw UsageError("ORDNER und TABELLE erwartet");
  OpenedTable opened(parsed.positional[0], parsed.positional[1]);
  const db::Table& table = opened.table;
  for (const auto& f : table.Fields())
    std::cout << "field\t" << f.name << "\t" << db::FieldTypeName(f.type) << "\t" << f.length << "\n";
  for (const auto& t : table.IndexTags())
    std::cout << "index\t" << t.name << "\t" << t.expression << "\t" << (t.descending ? "descending" : "ascending")
              << "\n";
  return 0;
}

MRW_COMMAND(Command{
    "schema",
    "die Felder und Indizes einer Tabelle ausgeben",
    "Aufruf: mrw schema ORDNER TABELLE\n\n"
    "Gibt je Feld eine Zeile \"field<TAB>Name<TAB>Typ<TAB>Länge\" in Feldreihenfolge aus\n"
    "(Typen: autoinc, integer, shortint, text, memo, binary, date, double, logical; die Länge\n"
    "ist die der Textfelder, sonst 0), dann je Index eine Zeile in der Reihenfolge ihres\n"
    "Anlegens, \"index<TAB>Name<TAB>Ausdruck<TAB>ascending|descending\".\n",
    RunSchema});

}  // namespace
}  // namespace mrw::cli
