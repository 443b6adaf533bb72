// mrw pack: runs the archive writer on file specs, into an archive file of its
// own (Backup, volumes allowed) or, with --package, into a transfer package.
#include <iostream>
#include <limits>

#include "archive/backup_file.h"
#include "archive/collector.h"
#include "archive/package.h"
#include "cli/command.h"
#include "foundation/errors.h"

namespace mrw::cli {
namespace {

using archive::TCompressionLevel;

TCompressionLevel ParseLevel(const std::string& text) {
  if (text == "fastest") return TCompressionLevel::clFastest;
  if (text == "none") return TCompressionLevel::clNone;
  if (text == "default") return TCompressionLevel::clDefault;
  if (text == "max") return TCompressionLevel::clMax;
  throw UsageError("--level: fastest, none, default oder max");
}

unsigned long long ParseCount(const std::string& option, const std::string& text,
                              unsigned long long max) {
  std::size_t used = 0;
  unsigned long long value = 0;
  try {
    if (!text.empty() && text.front() != '-') value = std::stoull(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value > max)
    throw UsageError("--" + option + " braucht eine Zahl von 0 bis " + std::to_string(max));
  return value;
}

int RunPack(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {"title", "level", "max-size", "threads"}, {"no-file-list", "package"});
  if (parsed.positional.size() < 2) throw UsageError("ARCHIV und mindestens eine DATEIANGABE erwartet");
  bool package = parsed.Has("package");
  if (package && (parsed.Has("title") || parsed.Has("no-file-list") || parsed.Has("max-size")))
    throw UsageError("ein Paket hat immer den Pakettitel, die Dateiliste und einen Teil");

  archive::TBackupFile writer;
  if (package) archive::SetPackageSettings(writer);
  writer.BackupTitle(parsed.ValueOr("title", writer.BackupTitle()));
  writer.SaveFileID(!parsed.Has("no-file-list"));
  writer.CompressionLevel(ParseLevel(parsed.ValueOr("level", "fastest")));
  writer.MaxSize(static_cast<std::int32_t>(
      ParseCount("max-size", parsed.ValueOr("max-size", "0"), std::numeric_limits<std::int32_t>::max())));
  writer.CompressionThreads(static_cast<unsigned>(ParseCount("threads", parsed.ValueOr("threads", "0"), 64)));
  writer.OnError = [](archive::TBackupFile&, int, const std::string& text) {
    std::cerr << "mrw pack: " << text << "\n";
  };
  // Volumes are files beside the first one: nothing to ask.
  writer.OnNeedDisk = [](archive::TBackupFile&, std::uint16_t, bool&) {};

  const std::string& target = parsed.positional.front();
  std::vector<std::string> specs(parsed.positional.begin() + 1, parsed.positional.end());
  // The writer takes a spec without matches as nothing to add (an export's order may have
  // no attachments); typed by hand it is a slip, and an archive without the files meant
  // would pass for a good one.
  for (const std::string& spec : specs) {
    archive::FileCollector collector(archive::EntryNameOf(archive::FullPath(target)));
    collector.Add(spec);
    if (collector.files().empty()) throw Error("Keine Datei gefunden für \"" + spec + "\"");
  }
  bool ok = package ? archive::WritePackage(writer, specs, target) : writer.Backup(specs, target);
  return ok ? 0 : 1;
}

MRW_COMMAND(Command{
    "pack",
    "Dateien in ein Transferarchiv oder -paket packen",
    "Aufruf: mrw pack [--title T] [--no-file-list] [--level fastest|none|default|max]\n"
    "                 [--max-size BYTES] [--threads N] ARCHIV DATEIANGABE...\n"
    "        mrw pack --package [--level L] [--threads N] PAKET DATEIANGABE...\n\n"
    "Packt die Dateien jeder DATEIANGABE (eine Datei, eine Maske mit * und ?, und \" /s\" am\n"
    "Ende für jeden nicht versteckten Unterordner) in ARCHIV. Eine Angabe, zu der keine\n"
    "Datei passt, ist ein Fehler. Vorgaben: leerer Titel, Dateiliste an, Stufe fastest, ein\n"
    "Teil; --max-size teilt das Archiv in Teile ARCHIV, .002, .003, ... Mit --package\n"
    "entsteht ein Transferpaket: Pakettitel, Dateiliste, ein Teil und der 4-Byte-Abschluss.\n"
    "--threads legt die packenden Threads fest (0 = einer je Kern); die Bytes hängen nicht\n"
    "davon ab.\n"
    "Bei einem Fehler steht der Text des Archivschreibers auf stderr, Rückgabewert 1.\n",
    RunPack});

}  // namespace
}  // namespace mrw::cli
