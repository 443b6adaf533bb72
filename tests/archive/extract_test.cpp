// Extraction: files come back byte for byte below the target folder, and nothing is
// written for names or links that would lead out of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "archive/backup_file.h"
#include "archive/dos_time.h"
#include "archive/extract.h"
#include "archive/package.h"
#include "archive/reader.h"
#include "archive_fixtures.h"
#include "common/temp_dir.h"
#include "foundation/errors.h"

namespace mrw::archive {
namespace {

namespace fs = std::filesystem;
using mrw::test::ReadFile;
using mrw::test::TempDir;
using mrw::test::WriteFile;
using test::RandomBytes;
using test::RawArchive;
using test::TextBytes;

TEST(ArchiveExtract, RestoresFilesBelowTheCommonFolder) {
  TempDir tmp;
  const std::string src = tmp / "work/MRW";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Auftraege.adt", TextBytes(50000)},
      {"info.rtf", "Der Sender hat keine weiteren Infos hinterlegt.\r\n"},
      {"L2ROOT_ORDER/1/scan.pdf", RandomBytes(40000, 11)},
      {"leer.txt", ""},
  };
  for (const auto& [name, content] : files) WriteFile(src + "/" + name, content);
  fs::last_write_time(src + "/info.rtf", fs::file_time_type::clock::now() - std::chrono::hours(30));

  TBackupFile writer;
  SetPackageSettings(writer);
  std::string package = tmp / "p.qtf";
  ASSERT_TRUE(WritePackage(writer, {src + "/*.* /s"}, package));

  std::string out = tmp / "out";
  auto written = ExtractArchive(package, out);
  EXPECT_EQ(written.size(), files.size());
  for (const auto& [name, content] : files) {
    // Names travel with A-Z lowered.
    std::string lowered = name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ReadFile(out + "/" + lowered), content) << name;
  }
  EXPECT_EQ(DosDateTimeOfFile(out + "/info.rtf"), DosDateTimeOfFile(src + "/info.rtf"));
}

TEST(ArchiveExtract, RelativePathsAndNamesThatWouldLeaveTheFolder) {
  EXPECT_EQ(RelativeExtractPaths({"\\tmp\\w\\mrw\\a.adt", "\\tmp\\w\\mrw\\l2\\1\\b.pdf"}),
            (std::vector<std::string>{"a.adt", "l2/1/b.pdf"}));
  EXPECT_EQ(RelativeExtractPaths({"c:\\daten\\x.txt"}), (std::vector<std::string>{"x.txt"}));
  EXPECT_EQ(RelativeExtractPaths({"\\tmp\\\xE4.txt"}), (std::vector<std::string>{"\xC3\xA4.txt"}));
  for (const std::vector<std::string>& bad : {
           std::vector<std::string>{"c:\\a\\x.txt", "\\b\\y.txt"},  // no common root: "c:" remains
           {"\\a\\..\\..\\x", "\\a\\y"},
           {"\\a\\b", "\\a\\b\\c"},  // a file where another entry needs a folder
       }) {
    EXPECT_THROW(RelativeExtractPaths(bad), mrw::Error) << bad.front();
  }
}

TEST(ArchiveExtract, RefusesCraftedPackagesBeforeWritingAnything) {
  TempDir tmp;
  // Different roots pass every layout check, but their remainder starts at a drive.
  RawArchive mixed;
  mixed.Header("", 2, 2).Name("c:\\a\\x.txt").Mark().Stored("x").Int(0);
  mixed.Name("\\b\\y.txt").Mark().Stored("y").Int(0).Int(0);
  // A climbing name is already a layout fault.
  RawArchive climbing;
  climbing.Header("", 1, 1).Name("\\a\\..\\..\\etc\\x").Mark().Stored("x").Int(0).Int(0);
  for (const RawArchive* crafted : {&mixed, &climbing}) {
    std::string path = tmp / "crafted.arc";
    WriteFile(path, crafted->bytes);
    std::string out = tmp / "out";
    EXPECT_THROW(ExtractArchive(path, out), mrw::Error);
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
  }
}

TEST(ArchiveExtract, DoesNotFollowLinksPlantedInTheTarget) {
  TempDir tmp;
  WriteFile(tmp / "src/sub/x.txt", "neu");
  WriteFile(tmp / "src/y.txt", "y");
  TBackupFile writer;
  std::string archive = tmp / "a.arc";
  ASSERT_TRUE(writer.Backup({tmp / "src/*.* /s"}, archive));

  WriteFile(tmp / "outside/x.txt", "alt");
  fs::create_directories(tmp / "out");
  fs::create_directory_symlink(tmp / "outside", tmp / "out/sub");
  EXPECT_THROW(ExtractArchive(archive, tmp / "out"), mrw::Error);
  EXPECT_EQ(ReadFile(tmp / "outside/x.txt"), "alt");
}

// A FIFO or a second name of a file elsewhere planted under a file's name: the file is
// written beside it and renamed into place, so the FIFO never blocks the extraction and
// the file elsewhere keeps its bytes; a symbolic link is replaced, not followed.
TEST(ArchiveExtract, FilesReplaceWhatIsPlantedUnderTheirNames) {
  TempDir tmp;
  WriteFile(tmp / "src/fifo.txt", "a");
  WriteFile(tmp / "src/hard.txt", "b");
  WriteFile(tmp / "src/sym.txt", "c");
  TBackupFile writer;
  std::string archive = tmp / "a.arc";
  ASSERT_TRUE(writer.Backup({tmp / "src/*.*"}, archive));

  WriteFile(tmp / "outside/.profile", "mine");
  fs::create_directories(tmp / "out");
  ASSERT_EQ(::mkfifo((tmp / "out/fifo.txt").c_str(), 0600), 0);
  fs::create_hard_link(tmp / "outside/.profile", tmp / "out/hard.txt");
  fs::create_symlink(tmp / "outside/.profile", tmp / "out/sym.txt");
  auto written = ExtractArchive(archive, tmp / "out");
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(ReadFile(tmp / "outside/.profile"), "mine");
  for (auto [name, bytes] : {std::pair{"fifo.txt", "a"}, {"hard.txt", "b"}, {"sym.txt", "c"}}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp / ("out/" + std::string(name))))) << name;
    EXPECT_EQ(ReadFile(tmp / ("out/" + std::string(name))), bytes) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "out"), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace mrw::archive
