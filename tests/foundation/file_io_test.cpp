/*
 * Tests the file helpers: line lists saved in ANSI with CRLF and loaded with any line end, raw
 * byte streams, the write-protection-aware TBetterFileStream, FileStream, and the retrying open,
 * save and copy functions. RecordedRetry hands out a RetryPolicy whose wait callback records each
 * delay instead of sleeping, so attempts can be counted quickly. ExclusiveHolder holds an flock on
 * a file to act as another program. FileRetry() gives 100 attempts 100 ms apart.
 */
#include "foundation/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/temp_dir.h"
#include "foundation/errors.h"
#include "foundation/paths.h"

namespace mrw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A policy that records its waits instead of sleeping.
struct RecordedRetry {
  std::vector<std::chrono::milliseconds> waits;
  // n attempts call the wait between them, so a failure after n attempts leaves n-1 recorded
  // waits.
  RetryPolicy Policy(int attempts, std::chrono::milliseconds wait = 100ms) {
    return {attempts, wait, [this](std::chrono::milliseconds d) { waits.push_back(d); }};
  }
};

// Holds a file the way another program holding it exclusively does, until released.
class ExclusiveHolder {
 public:
  // O_CREAT makes the file if absent. The non-blocking exclusive flock must succeed at once, or
  // the test fails.
  explicit ExclusiveHolder(const std::string& name) : fd_(open(name.c_str(), O_RDWR | O_CREAT, 0666)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~ExclusiveHolder() {
    // The release thread is joined first so it cannot close fd_ after destruction. Release then
    // closes a descriptor that is still open.
    if (thread_.joinable()) thread_.join();
    Release();
  }
  void Release() {
    // Closing the descriptor drops the flock, and -1 makes a second call do nothing.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void ReleaseAfter(std::chrono::milliseconds delay) {
    thread_ = std::jthread([this, delay] {
      std::this_thread::sleep_for(delay);
      Release();
    });
  }

 private:
  int fd_;
  std::jthread thread_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  // Keeps the permission and special bits and drops the file type.
  return st.st_mode & 07777;
}

TEST(Strings, SaveWritesAnsiWithCrLfAndLoadReadsEveryLineEnd) {
  TempDir dir;
  std::string name = dir / "new/folder/list.txt";
  SaveStringsRetry({"Grüße", "", "Maß €"}, name);
  // The UTF-8 text is stored as one byte per character in the ANSI code page. Every line, the
  // empty one too, ends in CRLF.
  EXPECT_EQ(ReadFile(name), "Gr\xFC\xDF" "e\r\n\r\nMa\xDF \x80\r\n");

  std::vector<std::string> lines;
  LoadStringsRetry(lines, name);
  EXPECT_EQ(lines, (std::vector<std::string>{"Grüße", "", "Maß €"}));

  WriteFile(name, "a\rb\nc\r\n\r\nd");
  LoadStringsRetry(lines, name);
  // CR, LF and CRLF each end one line. The blank line between stays, and the last line needs no
  // end.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));

  lines = {"kept"};
  // A missing file leaves the list as it was.
  LoadStringsRetry(lines, dir / "missing.txt");
  EXPECT_EQ(lines, (std::vector<std::string>{"kept"}));

  // An empty list gives an empty file, not a lone line end.
  SaveStringsRetry({}, name);
  EXPECT_EQ(ReadFile(name), "");
}

TEST(Streams, SaveAndLoadBytesAsTheyAre) {
  TempDir dir;
  // The length is passed explicitly because the NUL byte would end a C string.
  std::string bytes("a\0b\r\n\xFF", 6);
  EXPECT_TRUE(SaveStreamRetry(bytes, dir / "s/bin"));
  std::string loaded = "old";
  LoadStreamRetry(loaded, dir / "s/bin");
  EXPECT_EQ(loaded, bytes);
  // A missing file leaves the buffer unchanged.
  LoadStreamRetry(loaded, dir / "s/none");
  EXPECT_EQ(loaded, bytes);
}

TEST(BetterFileStream, ModesAndWriteProtection) {
  TempDir dir;
  std::string name = dir / "f.txt";
  WriteFile(name, "0123456789");
  {
    // With false the file is opened as it is. Writing ab overwrites the first two bytes, and the
    // size stays 10.
    TBetterFileStream keep(name, false, 0);
    EXPECT_EQ(keep.Size(), 10);
    keep.Write("ab");
  }
  EXPECT_EQ(ReadFile(name), "ab23456789");

  chmod(name.c_str(), 0444);
  {
    // With true the read-only file is made writable (0644) while open and is emptied. Its 0444
    // mode returns on close.
    TBetterFileStream fresh(name, true, 1);
    EXPECT_EQ(ModeOf(name), 0644u);  // writable while open
    fresh.Write("new");
  }
  EXPECT_EQ(ReadFile(name), "new");
  EXPECT_EQ(ModeOf(name), 0444u);  // and protected again

  try {
    TBetterFileStream bad(dir / "missing_folder/f.txt", true, 1);
    FAIL() << "opened a file in a missing folder";
  } catch (const FileCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + (dir / "missing_folder/f.txt") + " kann nicht erstellt werden");
  }
  // A folder given as the file name is refused too.
  EXPECT_THROW(TBetterFileStream(dir.path().string(), true, 0), FileCreateError);
}

TEST(FileStream, ReadsSeeksAndResizes) {
  TempDir dir;
  WriteFile(dir / "f", "hello world");
  FileStream f(dir / "f", FileStream::Mode::ReadWrite);
  char buffer[5];
  EXPECT_EQ(f.Read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Seek returns the new position: 11 bytes minus 5 is 6.
  EXPECT_EQ(f.Seek(-5, SEEK_END), 6);
  EXPECT_EQ(f.ReadAll(), "world");
  f.SetSize(5);
  EXPECT_EQ(f.Size(), 5);
  // Read mode on a missing file throws instead of creating it.
  EXPECT_THROW(FileStream(dir / "none", FileStream::Mode::Read), FileCreateError);
}

TEST(Retry, GivesUpAfterTheLastAttemptWithItsError) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  RecordedRetry recorder;
  // Below a regular file nothing can ever be written.
  EXPECT_THROW(SaveStringsRetry({"a"}, dir / "file/sub/x.txt", recorder.Policy(5)), Error);
  // Five attempts give four waits of 100 ms, and then the last error is thrown.
  EXPECT_EQ(recorder.waits, std::vector<std::chrono::milliseconds>(4, 100ms));

  EXPECT_EQ(FileRetry().attempts, 100);
  EXPECT_EQ(FileRetry().wait, 100ms);
}

TEST(Retry, WaitsOutAFileHeldByAnotherProgram) {
  TempDir dir;
  std::string name = dir / "held.txt";
  WriteFile(name, "old");
  ExclusiveHolder holder(name);
  EXPECT_TRUE(FileExistsEx(name));
  // The file is released after 300 ms while SaveStringsRetry keeps retrying, so the save then
  // succeeds.
  holder.ReleaseAfter(300ms);
  SaveStringsRetry({"new"}, name);
  EXPECT_EQ(ReadFile(name), "new\r\n");

  // An open that does not retry fails while the file is held.
  ExclusiveHolder again(name);
  EXPECT_THROW(FileStream(name, FileStream::Mode::Read), FileCreateError);
  EXPECT_EQ(ReadFile(name), "new\r\n");  // not emptied by the failed attempt
  // Create mode also fails on the held file without emptying it.
  EXPECT_THROW(FileStream(name, FileStream::Mode::Create), FileCreateError);
  EXPECT_EQ(ReadFile(name), "new\r\n");
}

TEST(Retry, OpenWaitsForAFileThatAppears) {
  TempDir dir;
  std::string name = dir / "later.txt";
  std::jthread writer([&] {
    std::this_thread::sleep_for(300ms);
    // Whole at once: a reader that opened a half-written file would read too little.
    WriteFile(name + ".part", "arrived");
    fs::rename(name + ".part", name);
  });
  // Read mode keeps retrying until the renamed file appears, then reads it whole.
  auto stream = OpenFileRetry(name, FileStream::Mode::Read);
  EXPECT_EQ(stream->ReadAll(), "arrived");

  // Create mode makes the missing folders on the way.
  auto created = OpenFileRetry(dir / "made/for/me.txt", FileStream::Mode::Create);
  created->Write("x");
  EXPECT_TRUE(fs::exists(dir / "made/for/me.txt"));
}

TEST(SaveResource, TriesAlternativeNamesAfterFailures) {
  TempDir dir;
  // A folder under the first two names makes those attempts fail.
  fs::create_directories(dir / "cur/x.ani");
  fs::create_directories(dir / "cur/[1]x.ani");
  RecordedRetry recorder;
  std::string actual;
  // x.ani and [1]x.ani fail as folders, so the third attempt writes [2]x.ani and reports that name
  // in actual. The two failures give two waits.
  SaveResourceRetry("RIFF", dir / "cur/x.ani", actual, recorder.Policy(10));
  EXPECT_EQ(actual, dir / "cur/[2]x.ani");
  EXPECT_EQ(ReadFile(actual), "RIFF");
  EXPECT_EQ(recorder.waits.size(), 2u);
}

TEST(Copy, CopiesInBlocksAndCreatesTheTargetFolder) {
  TempDir dir;
  std::string content;
  // Twice 61440 bytes plus 17, so the copy ends with a short block. The bytes vary, so a misplaced
  // block would show.
  for (int i = 0; i < 61440 * 2 + 17; ++i) content += static_cast<char>(i * 7 % 251);
  WriteFile(dir / "src.bin", content);
  // A 200000-byte target, longer than the source, to check that the copy cuts it to size.
  WriteFile(dir / "out/old.bin", std::string(200000, 'z'));

  EXPECT_TRUE(CopyFileSafe(dir / "src.bin", dir / "out/deep/copy.bin"));
  EXPECT_EQ(ReadFile(dir / "out/deep/copy.bin"), content);
  EXPECT_TRUE(CopyFileRetry(dir / "src.bin", dir / "out/old.bin"));  // a longer target is cut
  EXPECT_EQ(ReadFile(dir / "out/old.bin"), content);
  WriteFile(dir / "empty", "");
  // An empty source gives an empty target.
  EXPECT_TRUE(CopyFileSafe(dir / "empty", dir / "out/empty"));
  EXPECT_EQ(ReadFile(dir / "out/empty"), "");
}

TEST(Copy, OntoItselfKeepsTheContent) {
  TempDir dir;
  WriteFile(dir / "same.txt", "precious");
  // A hard link, so the second copy reaches the same file under another name and must not empty it
  // first.
  fs::create_hard_link(dir / "same.txt", dir / "alias.txt");
  EXPECT_TRUE(CopyFileSafe(dir / "same.txt", dir / "same.txt"));
  EXPECT_TRUE(CopyFileRetry(dir / "same.txt", dir / "alias.txt"));
  EXPECT_EQ(ReadFile(dir / "same.txt"), "precious");
}

TEST(Copy, FailuresOfSourceAndTarget) {
  TempDir dir;
  WriteFile(dir / "src", "x");
  EXPECT_THROW(CopyFileSafe(dir / "missing", dir / "t"), FileCreateError);
  RecordedRetry opens;
  // Three open attempts give two waits, then FileCreateError.
  EXPECT_THROW(CopyFileRetry(dir / "missing", dir / "t", opens.Policy(3)), FileCreateError);
  EXPECT_EQ(opens.waits.size(), 2u);
  // A target name without a folder part throws InOutError.
  EXPECT_THROW(CopyFileSafe(dir / "src", "no_folder_part"), InOutError);

  // A target that cannot be written: ten attempts, waits growing by 100 ms, then false.
  fs::create_directories(dir / "target_is_folder");
  RecordedRetry copies;
  // A target that keeps failing to be written returns false rather than throwing, unlike a missing
  // source.
  EXPECT_FALSE(CopyFileSafe(dir / "src", dir / "target_is_folder", copies.Policy(10)));
  std::vector<std::chrono::milliseconds> expected;
  for (int n = 1; n < 10; ++n) expected.push_back(n * 100ms);
  EXPECT_EQ(copies.waits, expected);
}

}  // namespace
}  // namespace mrw
