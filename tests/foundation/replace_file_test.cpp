// Whole-file writes (line lists, byte streams, INI files) replace the file in one step: a
// kill never leaves it cut off, the old file's mode stays, and a link or a second name
// planted under the name is never written through: a copy replaces it, the settings
// writers refuse a link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>

#include "common/temp_dir.h"
#include "foundation/errors.h"
#include "foundation/fast_ini_file.h"
#include "foundation/file_io.h"

namespace mrw {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Writer {
  const char* name;
  std::function<void(const std::string& path)> write;  // writes new content to `path`
  std::string expected;                                 // the file afterwards
  bool refuses_links = true;                            // a settings file of a shared folder
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"SaveStringsRetry", [](const std::string& p) { SaveStringsRetry({"neu"}, p); }, "neu\r\n"},
      {"SaveStreamRetry", [](const std::string& p) { SaveStreamRetry("neu", p); }, "neu"},
      {"CopyFileSafe",
       [](const std::string& p) {
         test::WriteFile(p + ".source", "kopie");
         CopyFileSafe(p + ".source", p);
         std::filesystem::remove(p + ".source");
       },
       "kopie", false},
      {"TFastIniFile",
       [](const std::string& p) {
         TFastIniFile ini(p);
         ini.WriteString("S", "k", "neu");
         ini.UpdateFile();
       },
       "[S]\r\nk=neu\r\n"},
  };
  return writers;
}

TEST(ReplaceFile, TheOldFileIsNeverRewrittenInPlace) {
  for (const Writer& w : Writers()) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    const std::string old = "[S]\r\nk=alt\r\n";
    WriteFile(path, old);
    fs::permissions(path, fs::perms(0640));
    // A reader that opened the old file keeps seeing it whole.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    w.write(path);
    EXPECT_EQ(ReadFile(path), w.expected) << w.name;
    char buffer[64];
    ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), old) << w.name;
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640)) << w.name;
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << w.name;
  }
}

TEST(ReplaceFile, PlantedLinksAreNeverWrittenThrough) {
  for (const Writer& w : Writers()) {
    TempDir dir;
    const std::string outside = dir / "outside/.profile";
    WriteFile(outside, "[S]\r\nk=privat\r\n");
    fs::create_directory(dir / "shared");
    fs::create_symlink(outside, dir / "shared/sym.txt");
    fs::create_hard_link(outside, dir / "shared/hard.txt");
    if (w.refuses_links) {
      try {
        w.write(dir / "shared/sym.txt");
        ADD_FAILURE() << w.name << ": the link was not refused";
      } catch (const LinkRefusedError& e) {
        EXPECT_EQ(std::string(e.what()).find("Datei " + dir / "shared/sym.txt" + " ist eine Verknüpfung"), 0u)
            << w.name << ": " << e.what();
      }
      EXPECT_TRUE(fs::is_symlink(dir / "shared/sym.txt")) << w.name;
    } else {
      w.write(dir / "shared/sym.txt");
      EXPECT_FALSE(fs::is_symlink(dir / "shared/sym.txt")) << w.name;
      EXPECT_EQ(ReadFile(dir / "shared/sym.txt"), w.expected) << w.name;
    }
    w.write(dir / "shared/hard.txt");
    EXPECT_EQ(ReadFile(outside), "[S]\r\nk=privat\r\n") << w.name;
    EXPECT_EQ(ReadFile(dir / "shared/hard.txt"), w.expected) << w.name;
  }
}

// marrowby_setup/UserMode.INI -> ~victim/secret: the settings readers never read the
// target, and refuse at once rather than retry for seconds. Before, the export read the
// secret and wrote it back into a new file in the shared folder.
TEST(ReplaceFile, SettingsAreNeverReadThroughALink) {
  TempDir dir;
  WriteFile(dir / "victim/secret", "[S]\r\nk=geheim\r\n");
  fs::create_directory(dir / "setup");
  const std::string link = dir / "setup/UserMode.INI";
  fs::create_symlink(dir / "victim/secret", link);
  int waits = 0;
  RetryPolicy counted = FileRetry();
  counted.sleep = [&](std::chrono::milliseconds) { ++waits; };
  const std::vector<std::pair<const char*, std::function<std::string()>>> readers = {
      {"LoadStringsRetry",
       [&] {
         std::vector<std::string> lines;
         LoadStringsRetry(lines, link, counted);
         return lines.empty() ? std::string() : lines[0];
       }},
      {"LoadStreamRetry",
       [&] {
         std::string bytes;
         LoadStreamRetry(bytes, link, counted);
         return bytes;
       }},
      {"TFastIniFile", [&] { return TFastIniFile(link).ReadString("S", "k", ""); }},
  };
  for (const auto& [name, read] : readers) {
    try {
      std::string got = read();
      ADD_FAILURE() << name << " read " << got;
    } catch (const LinkRefusedError& e) {
      EXPECT_EQ(std::string(e.what()), "Datei " + link + " ist eine Verknüpfung und wird nicht gelesen") << name;
    }
  }
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "setup"), fs::directory_iterator()), 1);
}

TEST(IniZeroByte, TextAfterAZeroByteIsNeverDropped) {
  struct Case {
    const char* name;
    std::string before;
    bool writable;
  };
  const std::string zero(1, '\0');
  const Case cases[] = {
      {"text after the zero", "[S]\r\nk=v\r\n" + zero + "[T]\r\nx=y\r\n", false},
      {"zero in a value", "[S]\r\nk=v" + zero + "w\r\n", false},
      {"only zeros after the text", "[S]\r\nk=v\r\n" + std::string(100, '\0'), true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "a.ini";
    WriteFile(path, c.before);
    TFastIniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v") << c.name;
    ini.WriteString("S", "n", "1");
    if (c.writable) {
      ini.UpdateFile();
      EXPECT_EQ(ReadFile(path), "[S]\r\nk=v\r\nn=1\r\n") << c.name;
    } else {
      try {
        ini.UpdateFile();
        ADD_FAILURE() << c.name << ": written";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Nullzeichen"), std::string::npos) << e.what();
      }
      EXPECT_EQ(ReadFile(path), c.before) << c.name;
    }
  }
}

}  // namespace
}  // namespace mrw
