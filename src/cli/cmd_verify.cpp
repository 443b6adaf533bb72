// mrw verify: reads an archive or package completely and checks every part of it.
#include <iostream>

#include "archive/reader.h"
#include "cli/command.h"

namespace mrw::cli {
namespace {

// Calls ReadArchive without a consumer, so no entries are listed. Any problem leaves as an
// exception, and OK is printed only once ReadArchive has returned.
int RunVerify(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {}, {"package"});
  if (parsed.positional.size() != 1) throw UsageError("genau ein PAKET erwartet");
  archive::ReadOptions options;
  // --package makes the reader also demand the transfer-package form instead of accepting any
  // archive.
  options.require_package = parsed.Has("package");
  archive::ReadArchive(parsed.positional.front(), options);
  std::cout << "OK\n";
  return 0;
}

MRW_COMMAND(Command{
    "verify",
    "ein Transferpaket oder Archiv prüfen",
    "Aufruf: mrw verify [--package] PAKET\n\n"
    "Liest alles und prüft den Aufbau: Abschluss, Kopf, Namen, Datumsangaben, Segmentmarken,\n"
    "Blocklängen, jeden gepackten Block (zlib-Strom, Größe, Adler-32), die Dateiliste gegen\n"
    "die Einträge, die Endmarke und weitere Teile. Gibt OK aus (Rückgabewert 0) oder den\n"
    "ersten Fehler mit seinem Byte-Offset auf stderr (Rückgabewert 1). --package verlangt\n"
    "ein Transferpaket (Abschluss, Pakettitel, Dateiliste); eine Datei mit Abschluss muss\n"
    "das ohnehin erfüllen.\n",
    RunVerify});

}  // namespace
}  // namespace mrw::cli
