// Writes the seed corpora of the fuzz targets, made by the programs' own writers, so the
// fuzzer starts from real files: mrw_fuzz_seeds FOLDER makes FOLDER/<target>/seed-N.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "archive/backup_file.h"
#include "archive/package.h"
#include "delivery/account_format.h"
#include "delivery/ipc_message.h"
#include "export/component_stream.h"
#include "foundation/fast_ini_file.h"
#include "foundation/file_io.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as binary; a file that cannot be opened gives an empty string, not an
// error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes one seed as FOLDER/target/seed-n, making the target's folder first and replacing an
// existing seed of that number.
void Put(const fs::path& folder, const std::string& target, int n, const std::string& bytes) {
  fs::create_directories(folder / target);
  std::ofstream(folder / target / ("seed-" + std::to_string(n)), std::ios::binary) << bytes;
}

// Writes typical settings through the program's own INI writer in the scratch folder and returns
// the file's bytes, so the seed has the writer's real layout.
std::string IniBytes(const fs::path& scratch) {
  const std::string path = (scratch / "MARROWBY.INI").string();
  {
    mrw::TFastIniFile ini(path);
    ini.WriteString("LMAIL", "LAST", "kunde@example.de");
    ini.WriteBool("Typen", "Fertige1", true);
    ini.WriteInteger("Setup", "Fenster", 0x7FFF);
    // A quoted value followed by a ; part, for the reader's quote stripping.
    ini.WriteString("Setup", "Pfad", "\"C:\\Daten\\Aufträge\" ; Kommentar");
    ini.UpdateFile();
  }
  return ReadAll(path);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder; anything else prints the usage and returns 2.
  if (argc != 2) {
    std::cerr << "usage: mrw_fuzz_seeds FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  // The writers' input and output files go to .scratch inside the output folder; it is removed
  // only on success, because a caught exception returns first.
  const fs::path scratch = out / ".scratch";
  fs::create_directories(scratch / "mrw");
  try {
    // Packages and a plain archive of a few small files.
    std::ofstream(scratch / "mrw/Auftraege.ADT", std::ios::binary) << std::string(3000, 'A') << "Brief";
    std::ofstream(scratch / "mrw/local.usr", std::ios::binary) << "[Quelle]\r\nPfad=x\r\n";
    std::ofstream(scratch / "mrw/leer.txt", std::ios::binary);
    mrw::archive::TBackupFile writer;
    mrw::archive::SetPackageSettings(writer);
    const std::string package = (scratch / "p.qtf").string();
    // A seed is written only when its writer reports success, so a failed writer leaves that seed
    // number missing.
    if (mrw::archive::WritePackage(writer, {(scratch / "mrw/*.*").string()}, package))
      Put(out, "package_reader", 1, ReadAll(package));
    const std::string archive = (scratch / "a.arc").string();
    if (writer.Backup({(scratch / "mrw/local.usr").string()}, archive))
      Put(out, "package_reader", 2, ReadAll(archive));

    const std::string ini = IniBytes(scratch);
    Put(out, "ini", 1, ini);

    mrw::delivery::TACC account;
    account.accountId = "7";
    account.displayName = "Büro";
    account.smtpServer = "smtp.example.de";
    account.smtpPort = "587";
    account.smtpPassword = "geheim%\"";
    account.kind = 1;
    account.bcc = "archiv@example.de";
    const std::string list = mrw::delivery::FormatAccountLine(account) + mrw::delivery::FormatAccountLine({});
    // The bytes before 0xFF feed the map and those after it the list; seed 2 has no 0xFF, so the
    // whole input is the map and the list file is empty.
    Put(out, "accounts", 1, "Standardbenutzer=7,8\r\nandere=1\r\n\xFF" + list);
    Put(out, "accounts", 2, list);

    // The three items use the Short, Wide and Utf8 string kinds; seed 1 is the raw stream, seed 2
    // its encoded form.
    std::vector<mrw::AdressExInfoItem> items = {{27, "C:\\Briefe\\erster.doc", mrw::StringKind::Short},
                                                {270, "C:\\Briefe\\letzter.doc", mrw::StringKind::Wide},
                                                {5, "Notiz", mrw::StringKind::Utf8}};
    Put(out, "component_stream", 1, mrw::WriteAdressExInfoStream(items));
    Put(out, "component_stream", 2, mrw::EncodeExtendedOrderInfo(items));

    const char* filters[] = {
        " (POT<>1 ) AND  (POT<>5) AND DATE>\"04.03.2024\" and DATE<\"06.03.2024\"",
        " (POT<>1 ) AND  (POT<>5) AND ID_ORDER=4711", "POT=1000",
        "not (pot = 1 or Pot=5) And name='Müller' and sum >= -1.5 and done=1"};
    int n = 0;
    // The pre-increment numbers the filter seeds from 1.
    for (const char* f : filters) Put(out, "filter", ++n, f);

    mrw::delivery::TStreamStorage storage;
    storage.WriteString("Email", "kunde@example.de");
    storage.WriteString("Subject", "Aufträge");
    storage.WriteInteger("Result", 1);
    Put(out, "pipe_message", 1, storage.Bytes());

    const std::string history = (scratch / "LASTOPEXPORT.TXT").string();
    mrw::SaveStringsRetry({"kunde@example.de", "büro@example.de", ""}, history);
    // The history bytes, then 0xFF, then the INI seed, matching the split that the
    // recipient_history target makes.
    Put(out, "recipient_history", 1, ReadAll(history) + "\xFF" + ini);
  } catch (const std::exception& e) {
    std::cerr << "mrw_fuzz_seeds: " << e.what() << "\n";
    return 1;
  }
  fs::remove_all(scratch);
  return 0;
}
