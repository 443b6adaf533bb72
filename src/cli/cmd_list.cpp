// mrw list: the header and one line per entry of an archive or package.
#include <iostream>

#include "archive/dos_time.h"
#include "archive/reader.h"
#include "cli/command.h"
#include "foundation/codepage.h"

namespace mrw::cli {
namespace {

// Receives ReadArchive's callbacks: Header with the archive info and EndEntry for each finished
// entry. Lines are printed while reading goes on, so a damaged archive still shows the entries
// read before its first error.
class Lister : public archive::EntryConsumer {
 public:
  void Header(const archive::ArchiveInfo& info) override {
    // Title and entry names are converted from the ANSI code page to UTF-8 before printing.
    std::cout << "title: " << AnsiToUtf8(info.title) << "\n"
              << "total size: " << info.total_size << "\n"
              << "files: " << info.file_count << "\n";
  }
  void EndEntry(const archive::EntryInfo& entry) override {
    // The chunk total is the sum of both counts; for example, 3 stored and 5 compressed chunks
    // print "8 chunks (3 stored, 5 compressed)".
    std::cout << AnsiToUtf8(entry.name) << "\t" << archive::DosDateTimeText(entry.date) << "\t"
              << entry.size << "\t" << entry.stored_chunks + entry.compressed_chunks << " chunks ("
              << entry.stored_chunks << " stored, " << entry.compressed_chunks << " compressed)\n";
  }
};

int RunList(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {});
  if (parsed.positional.size() != 1) throw UsageError("genau ein PAKET erwartet");
  Lister lister;
  // Flushes the lines already listed before rethrowing, so they reach stdout ahead of the error
  // text on stderr.
  try {
    archive::ReadArchive(parsed.positional.front(), {}, &lister);
  } catch (...) {
    std::cout.flush();
    throw;
  }
  return 0;
}

MRW_COMMAND(Command{
    "list",
    "die Einträge eines Transferpakets oder Archivs auflisten",
    "Aufruf: mrw list PAKET\n\n"
    "Gibt Titel (title), Gesamtgröße (total size) und Dateizahl (files) aus, dann eine Zeile\n"
    "je Eintrag: Name, DOS-Datum und -Uhrzeit, Größe und die Zahl der Blöcke (gespeichert\n"
    "und gepackt). Liest auch Archive ohne Abschluss und folgt weiteren Teilen. Ein\n"
    "beschädigtes Archiv wird bis zu seinem ersten Fehler aufgelistet, der Fehler steht auf\n"
    "stderr (Rückgabewert 1).\n",
    RunList});

}  // namespace
}  // namespace mrw::cli
