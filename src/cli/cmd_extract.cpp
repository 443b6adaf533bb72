// mrw extract: restores the files of a package below a folder.
#include <iostream>

#include "archive/extract.h"
#include "cli/command.h"

namespace mrw::cli {
namespace {

// Accepts no options and exactly two positional arguments; any other count throws UsageError
// before the package is opened. Success returns 0, and any failure inside ExtractArchive leaves by
// exception rather than by return code.
int RunExtract(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {});
  if (parsed.positional.size() != 2) throw UsageError("PAKET und ORDNER erwartet");
  // The package path comes first and the target folder second, in the order the help text gives
  // them.
  archive::ExtractArchive(parsed.positional[0], parsed.positional[1]);
  return 0;
}

MRW_COMMAND(Command{
    "extract",
    "die Dateien eines Transferpakets unter einem Ordner wiederherstellen",
    "Aufruf: mrw extract PAKET ORDNER\n\n"
    "Schreibt jeden Dateieintrag unter ORDNER, an seinen Pfad relativ zum längsten\n"
    "gemeinsamen Ordner aller Einträge (der Ordner mrw eines Pakets wird zu ORDNER). Das\n"
    "Paket wird zuerst geprüft; nichts wird geschrieben, wenn es beschädigt ist, ein Teil\n"
    "fehlt oder ein Name aus ORDNER hinausführen würde.\n",
    RunExtract});

}  // namespace
}  // namespace mrw::cli
