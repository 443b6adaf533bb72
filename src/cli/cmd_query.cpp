// mrw query: the rows of a table's view (filter expression, index tag), TAB-separated.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/table_text.h"
#include "db/connection.h"
#include "db/table.h"
#include "foundation/errors.h"

namespace mrw::cli {
namespace {

// Appends one cell. Null becomes an empty cell, text and memo are escaped, binary fields show only
// their byte length, logical values show T or F, and every other type uses ValueAsString.
void AppendValue(std::string& out, db::FieldType type, const db::Value& v) {
  if (db::IsNull(v)) return;
  switch (type) {
    case db::FieldType::Text:
    case db::FieldType::Memo: out += EscapeTabText(std::get<std::string>(v)); return;
    // For example, a 1024-byte binary value prints as 1024.
    case db::FieldType::Binary: out += std::to_string(std::get<std::string>(v).size()); return;
    case db::FieldType::Logical: out += db::ValueAsBoolean(type, v) ? "T" : "F"; return;
    default: out += db::ValueAsString(type, v);
  }
}

// Splits a comma list into names and drops empty pieces: "A,,B," gives A and B, and "," gives
// nothing. Names are not trimmed, so "A, B" yields " B" as the second name.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i)
    if (i == list.size() || list[i] == ',') {
      if (i > start) out.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Opens the table and resolves the column list. It then applies the index and then the filter, and
// writes a header plus one line per row of the resulting view.
int RunQuery(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {"filter", "index", "fields"});
  if (parsed.positional.size() != 2) throw UsageError("ORDNER und TABELLE erwartet");
  OpenedTable opened(parsed.positional[0], parsed.positional[1]);
  db::Table& table = opened.table;

  std::vector<size_t> columns;
  if (auto list = parsed.Value("fields")) {
    for (const auto& name : SplitNames(*list)) {
      int i = table.FieldIndex(name);
      // An unknown field name stops the command before any output is written.
      if (i < 0) throw Error("Feld " + name + " nicht gefunden (Tabelle " + table.TableName() + ")");
      columns.push_back(static_cast<size_t>(i));
    }
    // Reached when the value of --fields is empty or consists only of commas.
    if (columns.empty()) throw UsageError("--fields nennt kein Feld");
  } else {
    for (size_t i = 0; i < table.Fields().size(); ++i) columns.push_back(i);
  }
  // The index tag sets the row order. The filter is set and then switched on, and rows are read
  // only after both steps.
  if (auto tag = parsed.Value("index")) table.SetIndex(*tag);
  if (auto filter = parsed.Value("filter")) {
    table.SetFilter(*filter);
    table.SetFiltered(true);
  }

  std::string out;
  // Header names follow the chosen column order, separated by TABs with none in front of the
  // first.
  for (size_t k = 0; k < columns.size(); ++k) out += (k ? "\t" : "") + table.Fields()[columns[k]].name;
  out += '\n';
  for (table.First(); !table.Eof(); table.Next()) {
    for (size_t k = 0; k < columns.size(); ++k) {
      if (k) out += '\t';
      db::Field f = table.FieldAt(columns[k]);
      AppendValue(out, f.Type(), f.AsValue());
    }
    out += '\n';
    // The buffer is written out each time it grows past 65536 bytes, which keeps memory bounded
    // for large tables; whatever remains is written after the loop.
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

MRW_COMMAND(Command{
    "query",
    "die Zeilen einer Tabelle ausgeben (Filter, Indexreihenfolge, gewählte Felder)",
    "Aufruf: mrw query ORDNER TABELLE [--filter AUSDRUCK] [--index TAG] [--fields F1,F2,...]\n\n"
    "Gibt eine Kopfzeile mit den Feldnamen aus, dann je Zeile der Ansicht eine Zeile in deren\n"
    "Reihenfolge, durch TAB getrennt: Datumswerte TT.MM.JJJJ, Null als leer, logische Werte\n"
    "T/F, Gleitkommazahlen mit \".\", Texte und Memos mit Backslash, TAB, CR und LF als \\\\,\n"
    "\\t, \\r, \\n, Binärfelder als ihre Länge in Bytes. TABELLE ist ein Dateiname wie\n"
    "Auftraege.ADT (\".ADT\" darf fehlen, die Groß-/Kleinschreibung muss nicht passen).\n"
    "AUSDRUCK ist ein Filterausdruck wie 'POT<>1 AND DATE>\"04.03.2024\"'; einen abgelehnten\n"
    "meldet der Fehlertext der Datenbank (Rückgabewert 1).\n",
    RunQuery});

}  // namespace
}  // namespace mrw::cli
