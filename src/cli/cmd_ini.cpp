// mrw ini: read or write one key of an INI file exactly as the programs do (TFastIniFile).
#include <iostream>

#include "cli/command.h"
#include "foundation/fast_ini_file.h"

namespace mrw::cli {
namespace {

// Dispatches on the first positional word. get needs file, section and key plus an optional
// default, so four or five positionals in all; set needs exactly five. Any other first word, or
// none at all, ends in UsageError.
int RunIni(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {});
  const auto& p = parsed.positional;
  if (p.empty()) throw UsageError("get oder set erwartet");
  if (p[0] == "get") {
    if (p.size() != 4 && p.size() != 5) throw UsageError("get braucht DATEI ABSCHNITT SCHLÜSSEL [VORGABE]");
    TFastIniFile ini(p[1]);
    // With only four positionals the default passed is the empty string, so a missing section or
    // key prints an empty line.
    std::cout << ini.ReadString(p[2], p[3], p.size() == 5 ? p[4] : "") << "\n";
    return 0;
  }
  if (p[0] == "set") {
    if (p.size() != 5) throw UsageError("set braucht DATEI ABSCHNITT SCHLÜSSEL WERT");
    TFastIniFile ini(p[1]);
    ini.WriteString(p[2], p[3], p[4]);
    // What freeing the object would write, but with its failure reported.
    ini.UpdateFile();
    return 0;
  }
  // Reached only when p[0] is neither get nor set; the unknown word is quoted back in the message.
  throw UsageError("unbekannte Aktion \"" + p[0] + "\" (get oder set)");
}

}  // namespace

MRW_COMMAND(Command{
    "ini",
    "einen Schlüssel einer INI-Datei lesen oder schreiben",
    "Aufruf: mrw ini get DATEI ABSCHNITT SCHLÜSSEL [VORGABE]\n"
    "        mrw ini set DATEI ABSCHNITT SCHLÜSSEL WERT\n"
    "\n"
    "get gibt den Wert des Schlüssels und einen Zeilenwechsel aus (VORGABE oder eine leere\n"
    "Zeile, wenn Abschnitt oder Schlüssel fehlen); ein \";\"-Kommentar hinter dem Wert fällt\n"
    "weg.\n"
    "set schreibt den Wert; Datei (und Ordner) werden angelegt, wenn sie fehlen, und die\n"
    "Datei wird nur neu geschrieben, wenn sich der Wert ändert. Kommentare und unberührte\n"
    "Zeilen behalten ihre Bytes.\n"
    "\n"
    "Namen werden ohne Rücksicht auf Groß-/Kleinschreibung verglichen; die Datei ist\n"
    "Windows-1252, Argumente und Ausgabe UTF-8. Vor Argumente, die mit \"--\" beginnen,\n"
    "gehört \"--\". Auf eine Datei, die ein anderes Programm hält, wird bis zu 10 Sekunden\n"
    "gewartet.\n",
    RunIni});

}  // namespace mrw::cli
