// mrw ini as a user calls it: it must read and write exactly as TFastIniFile does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/temp_dir.h"
#include "foundation/fast_ini_file.h"

// posix_spawn takes the environment explicitly, so the current process's environ is passed and the
// child sees the test's variables.
extern char** environ;

namespace mrw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Exit code, -1 when the child was killed by a signal or could not be spawned, plus the captured
// standard output and error text.
struct Result {
  int code;
  std::string out, err;
};

// Runs mrw with exactly these arguments (no shell in between).
Result RunMrw(const TempDir& scratch, std::vector<std::string> args) {
  // MRW_BIN becomes argv[0] as well as the spawned path, so mrw sees its own path first, as from a
  // shell.
  args.insert(args.begin(), MRW_BIN);
  std::vector<char*> argv;
  // data() points into the strings of the by-value args, which outlive the posix_spawn call, so
  // argv stays valid.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptors 1 and 2 are opened truncated, so each run replaces the previous run's
  // output files in the same scratch folder.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawn(&pid, MRW_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, "", "spawn failed"};
  int status = 0;
  // The output files are read only after the child has ended; reading earlier could see partial
  // output.
  waitpid(pid, &status, 0);
  // A signal death maps to -1, which never equals a tested exit code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// The fixture has a file comment, a section with a key in leading blanks and a trailing comment, a
// blank line, a quoted value holding a semicolon, and a section name and value written as escaped
// non-ASCII bytes.
const std::string kFixture =
    "; settings\n"
    "[OP]\n"
    "  1 = 1   ; first box\n"
    "2=0\n"
    "\n"
    "; mail\n"
    "[LMAIL]\n"
    "LAST=\"a;b\"@example.org\n"
    "[Gr\xf6\xdf" "e]\n"
    "k=\xe4\n";

// Each step is applied to two copies of the same fixture, once through the mrw binary and once
// through TFastIniFile, and the two files must stay byte-identical after every step, so any
// difference is pinned to the section and key in the failure message.
TEST(IniCommand, WritesAndReadsExactlyAsTheClass) {
  TempDir scratch;
  const std::string by_cli = scratch / "cli.ini", by_class = scratch / "class.ini";
  WriteFile(by_cli, kFixture);
  WriteFile(by_class, kFixture);
  struct Step { const char* section; const char* key; const char* value; } steps[] = {
      {"op", "1", "0"},                      // keeps the comment's column
      {"OP", "3", "1"},                      // new key behind the last one
      {"OP", "3", "1"},                      // same value: no rewrite
      {"Neu", "Schlüssel", "Grüße ; €"},     // new section, umlauts to Windows-1252
      {"LMAIL", "LAST", ""},
      {"größe", "K", "ö"},
  };
  for (const auto& s : steps) {
    Result r = RunMrw(scratch, {"ini", "set", by_cli, s.section, s.key, s.value});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    {
      // The scope ends ini before the files are compared, so anything it does on destruction has
      // happened by then.
      TFastIniFile ini(by_class);
      ini.WriteString(s.section, s.key, s.value);
    }
    EXPECT_EQ(ReadFile(by_cli), ReadFile(by_class)) << s.section << "/" << s.key;
  }

  // The reads use section and key names in other letter cases, a missing key with and without a
  // default, and a missing section; each output must be ReadString with the same default (empty if
  // none) plus a newline.
  struct Get { std::vector<std::string> args; } gets[] = {
      {{"OP", "1"}}, {{"op", "3"}}, {{"Neu", "SCHLÜSSEL"}}, {{"LMAIL", "LAST", "x"}}, {{"Größe", "k"}},
      {{"OP", "missing", "fallback"}}, {{"OP", "missing"}}, {{"Missing", "k", "d e f"}},
  };
  TFastIniFile ini(by_class);
  for (const auto& g : gets) {
    std::vector<std::string> args = {"ini", "get", by_cli};
    args.insert(args.end(), g.args.begin(), g.args.end());
    Result r = RunMrw(scratch, args);
    EXPECT_EQ(r.code, 0) << r.err;
    // Every entry has at least two arguments, so g.args[1] always exists.
    EXPECT_EQ(r.out, ini.ReadString(g.args[0], g.args[1], g.args.size() > 2 ? g.args[2] : "") + "\n") << g.args[1];
  }
}

// Reading a file inside folders that do not exist returns the default and must create nothing; the
// set calls then create the folders.
TEST(IniCommand, MissingFileAndFolder) {
  TempDir scratch;
  const std::string name = scratch / "new/folder/a.ini";
  Result r = RunMrw(scratch, {"ini", "get", name, "S", "k", "d"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "d\n");
  EXPECT_FALSE(std::filesystem::exists(scratch / "new"));  // reading creates nothing
  r = RunMrw(scratch, {"ini", "set", name, "S", "k", "--"});
  EXPECT_EQ(r.code, 2);  // "--" alone ends the options; a value is still missing
  // A "--" before the file ends option parsing, so "--v" is taken as the value; the new file is
  // written with CRLF line ends.
  r = RunMrw(scratch, {"ini", "set", "--", name, "S", "k", "--v"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(name), "[S]\r\nk=--v\r\n");
}

// Every malformed call exits with 2 and prints the usage to standard error, while --help prints it
// to standard output with exit code 0.
TEST(IniCommand, UsageAndErrors) {
  TempDir scratch;
  const std::string f = scratch / "a.ini";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ini"}, {"ini", "get", f, "S"}, {"ini", "get", f, "S", "k", "d", "x"}, {"ini", "set", f, "S", "k"},
           {"ini", "frob", f}, {"ini", "get", "--bogus", f, "S", "k"}}) {
    Result r = RunMrw(scratch, args);
    EXPECT_EQ(r.code, 2) << args.size();
    EXPECT_NE(r.err.find("Aufruf: mrw ini get"), std::string::npos) << r.err;
  }
  Result help = RunMrw(scratch, {"ini", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("mrw ini set DATEI ABSCHNITT SCHLÜSSEL WERT"), std::string::npos);

  // A regular file used as a folder makes the ini impossible to create: exit code 1 and this exact
  // message.
  WriteFile(scratch / "plain", "x");
  const std::string under_file = scratch / "plain/a.ini";
  Result r = RunMrw(scratch, {"ini", "set", under_file, "S", "k", "v"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "mrw ini: Datei " + under_file + " kann nicht erstellt werden\n");
  // A value containing a line break is refused with exit code 1, and the file must not be created.
  r = RunMrw(scratch, {"ini", "set", f, "S", "k", "two\nlines"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Ungültiger Wert"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(f));
}

// The test holds a shared flock for about a second; mrw set must wait for it instead of failing,
// and then write the new value.
TEST(IniCommand, WaitsForAFileAnotherProcessHolds) {
  TempDir scratch;
  const std::string f = scratch / "a.ini";
  WriteFile(f, "[S]\r\nk=old\r\n");
  int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);  // this test process reads it, so nobody may write
  // Closing fd releases the flock; a separate thread does it because RunMrw blocks until mrw ends.
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::close(fd);
  });
  Result r = RunMrw(scratch, {"ini", "set", f, "S", "k", "new"});
  release.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(f), "[S]\r\nk=new\r\n");
}

}  // namespace
}  // namespace mrw
