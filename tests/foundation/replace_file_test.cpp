// Whole-file writes (line lists, byte streams, INI files) replace the file in one step: a
// kill never leaves it cut off, the old file's mode stays, and a link or a second name
// planted under the name is replaced instead of written through.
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
       "kopie"},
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

TEST(ReplaceFile, PlantedLinksAreReplacedNotWrittenThrough) {
  for (const Writer& w : Writers()) {
    TempDir dir;
    const std::string outside = dir / "outside/.profile";
    WriteFile(outside, "[S]\r\nk=privat\r\n");
    fs::create_directory(dir / "shared");
    fs::create_symlink(outside, dir / "shared/sym.txt");
    fs::create_hard_link(outside, dir / "shared/hard.txt");
    w.write(dir / "shared/sym.txt");
    w.write(dir / "shared/hard.txt");
    EXPECT_EQ(ReadFile(outside), "[S]\r\nk=privat\r\n") << w.name;
    EXPECT_FALSE(fs::is_symlink(dir / "shared/sym.txt")) << w.name;
    EXPECT_EQ(ReadFile(dir / "shared/sym.txt"), w.expected) << w.name;
    EXPECT_EQ(ReadFile(dir / "shared/hard.txt"), w.expected) << w.name;
  }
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
