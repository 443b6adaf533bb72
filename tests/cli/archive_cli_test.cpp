// mrw pack, list, verify and extract as a user calls them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mrw::test::ReadFile;
using mrw::test::TempDir;
using mrw::test::WriteFile;

struct Result {
  int code;
  std::string out, err;
};

// Runs the binary named by MRW_BIN through the shell with args appended verbatim. Both streams go
// into files in scratch and are read back, so each call overwrites the previous run's captures.
// Callers must quote paths themselves, which is what Q is for.
Result RunMrw(const TempDir& scratch, const std::string& args) {
  std::string out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  std::string cmd = std::string("'") + MRW_BIN + "' " + args + " >'" + out + "' 2>'" + err + "'";
  // std::system returns a wait status, so WIFEXITED and WEXITSTATUS recover the program's exit
  // code; a run ended by a signal gives -1.
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// Single quotes keep spaces and glob characters such as * from being touched by the shell, so mrw
// sees them as typed.
std::string Q(const std::string& s) { return "'" + s + "'"; }

TEST(ArchiveCommands, PackVerifyListAndExtractAPackage) {
  TempDir tmp;
  std::string big(100000, '\0');
  // The bytes vary from one position to the next, so the file is not one repeated byte; i = 1
  // gives 7919 >> 3 = 989, stored as its low byte 221. The list check below expects this content
  // to take 7 chunks, all compressed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  WriteFile(tmp / "src/MRW/auftraege.adt", big);
  WriteFile(tmp / "src/MRW/info.rtf", "Der Sender hat keine weiteren Infos hinterlegt.\r\n");
  std::string package = tmp / "p.Qtf";

  // The "*.*" spec is quoted, so mrw itself expands it against src/MRW and picks up both files.
  Result r = RunMrw(tmp, "pack --package " + Q(package) + " " + Q(tmp / "src/MRW/*.*"));
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunMrw(tmp, "verify --package " + Q(package));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "OK\n");

  r = RunMrw(tmp, "list " + Q(package));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("title: {72475EA3-7E8C-4AE3-90B0-7B9D6CE6F161}\ntotal size: ")) << r.out;
  EXPECT_NE(r.out.find("files: 2\nFILE:LIST\t"), std::string::npos) << r.out;
  // Stored names appear lowercased with backslash separators, so the source folder MRW shows as
  // \mrw\.
  EXPECT_NE(r.out.find("\\mrw\\auftraege.adt\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t100000\t7 chunks (0 stored, 7 compressed)\n"), std::string::npos) << r.out;

  // The extracted files sit directly in out, without the MRW folder, and the CRLF text comes back
  // byte for byte.
  r = RunMrw(tmp, "extract " + Q(package) + " " + Q(tmp / "out"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(tmp / "out/auftraege.adt"), big);
  EXPECT_EQ(ReadFile(tmp / "out/info.rtf"), "Der Sender hat keine weiteren Infos hinterlegt.\r\n");

  // One damaged byte in the first chunk's length.
  std::string bytes = ReadFile(package);
  // A single flipped bit is enough. verify without --package must exit 1 and report the byte
  // offset on stderr.
  bytes[71] = static_cast<char>(bytes[71] ^ 0x40);
  WriteFile(package, bytes);
  r = RunMrw(tmp, "verify " + Q(package));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Offset 71: "), std::string::npos) << r.err;
}

TEST(ArchiveCommands, WriterFailuresAndWrongArguments) {
  TempDir tmp;
  WriteFile(tmp / "a.txt", "a");
  // The archive's parent folders do not exist, so pack fails to open its output and exits 1.
  Result r = RunMrw(tmp, "pack " + Q(tmp / "no/such/folder/x.arc") + " " + Q(tmp / "a.txt"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Cannot write to archive"), std::string::npos) << r.err;

  // A spec that matches nothing is a slip: no archive, exit 1, whichever spec it is.
  for (const std::string& spec : {tmp / "kein/*.*", tmp / "*.doc", tmp / "fehlt.txt /s"}) {
    // a.txt is a valid spec placed first, so the failure comes from the second spec alone even
    // though an earlier one matched.
    r = RunMrw(tmp, "pack --package " + Q(tmp / "leer.Qtf") + " " + Q(tmp / "a.txt") + " " + Q(spec));
    EXPECT_EQ(r.code, 1) << spec;
    // The message repeats the spec exactly as given, including the " /s" suffix in the third case.
    EXPECT_EQ(r.err, "mrw pack: Keine Datei gefunden für \"" + spec + "\"\n") << spec;
    EXPECT_FALSE(fs::exists(tmp / "leer.Qtf")) << spec;
  }

  const std::string a = Q(tmp / "x.arc") + " " + Q(tmp / "a.txt");
  // Each of these calls must be a usage error with exit 2 and the usage text. They cover missing
  // operands, --level fast, a negative --max-size, --package followed by --title or
  // --no-file-list, verify with no archive, and extract with no target folder.
  for (const std::string& args : {std::string("pack"), "pack " + Q(tmp / "x.arc"), "pack --level fast " + a,
                                  "pack --max-size -5 " + a, "pack --package --title T " + a,
                                  "pack --package --no-file-list " + a, std::string("verify"), "extract " + Q(tmp / "x.arc")}) {
    r = RunMrw(tmp, args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.err.find("Aufruf: mrw"), std::string::npos) << args;
  }
}

}  // namespace
