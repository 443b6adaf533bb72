/*
 * Tests folder handling. ForceFolders and EnsureFileFolder create folder chains. GetTempFolder and
 * GetRuntimeFolder find or make per-user folders and refuse ones that are links, foreign, open to
 * others or not folders. HeldTempFolder and ClearAbandonedTempFolder decide when a work folder
 * left by another process may be emptied, and the shell folder lookups follow user-dirs.dirs and
 * environment variables. The delete tests use a tree with hidden entries, a write-protected file
 * and links leading outside; the last tests cover mask matching and FindFiles. ScopedEnv sets or
 * unsets one environment variable for a scope.
 */
#include "foundation/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/temp_dir.h"
#include "foundation/errors.h"
#include "foundation/owned_folder.h"
#include "foundation/paths.h"
#include "foundation/runtime_dir.h"
#include "foundation/scoped_env.h"
#include <functional>

namespace mrw {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Used as another user's id in the foreign owner case.
constexpr uid_t kNobody = 65534;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // lstat reports a symlink's own mode, not its target's, which is why the link case expects 0777.
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ForceFolders, CreatesChainsAndReportsFailureByResult) {
  TempDir dir;
  EXPECT_TRUE(ForceFolders(dir / "a/b/c/"));
  EXPECT_TRUE(IsFolder(dir / "a/b/c"));
  EXPECT_TRUE(ForceFolders(dir / "a/b/c"));  // already there
  // The root folder already exists, so it counts as success.
  EXPECT_TRUE(ForceFolders("/"));

  // A parent that cannot be a folder (root ignores permission bits, a file does not).
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(ForceFolders(dir / "file/sub/deeper/"));
  // An existing file under the name also fails, since it is not a folder.
  EXPECT_FALSE(ForceFolders(dir / "file"));

  try {
    // Only an empty name throws; other failures are reported by a false result. The error carries
    // code 3.
    ForceFolders("");
    FAIL() << "no error for an empty name";
  } catch (const InOutError& e) {
    EXPECT_STREQ(e.what(), "Verzeichnis kann nicht erstellt werden");
    EXPECT_EQ(e.code(), 3);
  }
}

TEST(ForceFolders, RelativeNamesGrowFromTheCurrentFolder) {
  TempDir dir;
  auto old = fs::current_path();
  fs::current_path(dir.path());
  // The current folder is restored before checking, so a failed expectation cannot leave the
  // process in the temp folder.
  bool made = ForceFolders("x/y");
  fs::current_path(old);
  EXPECT_TRUE(made);
  EXPECT_TRUE(IsFolder(dir / "x/y"));
}

TEST(EnsureFileFolder, MakesTheFolderOfAFile) {
  TempDir dir;
  EnsureFileFolder(dir / "p/q/file.txt");
  EXPECT_TRUE(IsFolder(dir / "p/q"));
  // Only the folder is made, not the file.
  EXPECT_FALSE(fs::exists(dir / "p/q/file.txt"));
  // A bare file name has no folder part and throws InOutError.
  EXPECT_THROW(EnsureFileFolder("file.txt"), InOutError);
}

class TempFolderTest : public ::testing::Test {
 protected:
  TempDir dir;
  // TMPDIR points at the test's folder, so every temp folder lands below it.
  ScopedEnv tmpdir{"TMPDIR", dir.path().string()};
};

TEST_F(TempFolderTest, PurposeFoldersLieInAPrivateFolder) {
  EXPECT_EQ(GetSystemTempPath(), dir.str());
  // Purpose folders lie below QMTempDir, which is made with mode 0700. The empty purpose gives
  // QMTempDir itself.
  EXPECT_EQ(GetTempFolder("mrw_root"), dir.str() + "QMTempDir/mrw_root/");
  EXPECT_TRUE(IsFolder(dir / "QMTempDir/mrw_root"));
  EXPECT_EQ(ModeOf(dir / "QMTempDir"), 0700u);
  EXPECT_EQ(GetTempFolder(""), dir.str() + "QMTempDir/");

  std::string unique = GetUniqueTempName();
  std::string number = unique.substr(GetTempFolder("").size());
  // 10 is the length of "QMTempDir/". The unique name is that folder followed by digits only, is
  // not created, and differs between calls.
  EXPECT_EQ(unique.substr(0, dir.str().size() + 10), dir.str() + "QMTempDir/");
  EXPECT_FALSE(number.empty());
  EXPECT_TRUE(std::all_of(number.begin(), number.end(), ::isdigit)) << unique;
  EXPECT_FALSE(fs::exists(unique));
  EXPECT_NE(unique, GetUniqueTempName());
}

// The wizard's one work folder: what a killed holder left goes when the next wizard or
// `mrw export` starts; the files of a holder that lives stay.
TEST_F(TempFolderTest, AHeldWorkFolderIsEmptiedOnlyWhenItsHolderIsGone) {
  const std::string root = GetTempFolder("mrw_root");
  // Stands for an export database a wizard left in the work folder.
  auto leave_export = [&] { WriteFile(root + "MRW/Auftraege.ADT", "export"); };

  leave_export();  // a holder that was killed: its lock file stays, nobody holds it
  // A lock file that no process holds marks a holder that died, so ClearAbandonedTempFolder
  // empties the folder and returns true.
  WriteFile(root + ".owner.lock", "");
  EXPECT_TRUE(ClearAbandonedTempFolder("mrw_root"));
  EXPECT_FALSE(fs::exists(root + "MRW"));

  leave_export();
  {
    // Taking the folder when no one else holds it empties it first.
    HeldTempFolder held("mrw_root");
    EXPECT_EQ(held.path(), root);
    EXPECT_FALSE(fs::exists(root + "MRW"));  // taken over from a gone holder: emptied
    leave_export();
    // While this process holds the folder, clearing is refused and nothing is removed.
    EXPECT_FALSE(ClearAbandonedTempFolder("mrw_root"));
    HeldTempFolder second("mrw_root");  // held elsewhere: used, but nothing removed
    EXPECT_TRUE(fs::exists(root + "MRW/Auftraege.ADT"));
  }
  // Once both holders end at the closing brace, the folder counts as abandoned again.
  EXPECT_TRUE(ClearAbandonedTempFolder("mrw_root"));
  EXPECT_FALSE(fs::exists(root + "MRW"));
}

TEST_F(TempFolderTest, CreatesAMissingSystemTempPath) {
  // TMPDIR names folders that do not exist yet; they are created along with QMTempDir.
  ScopedEnv deeper{"TMPDIR", dir / "not/yet"};
  EXPECT_EQ(GetTempFolder("x"), dir.str() + "not/yet/QMTempDir/x/");
  EXPECT_TRUE(IsFolder(dir / "not/yet/QMTempDir/x"));
}

// Someone else's QMTempDir (planted link, foreign owner, open to others) is never used,
// and left as it is.
TEST_F(TempFolderTest, RefusesAFolderThatIsNotPrivate) {
  // Each case plants something at QMTempDir and expects an error naming the path and the reason.
  // The mode the plant had must remain; mode 0 skips that check for the file case.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    const char* reason;
    mode_t mode_after;
  } cases[] = {
      {"link to a folder",
       [&](const std::string& path) {
         fs::create_directory(dir / "elsewhere");
         // The link target itself is private, so only the link makes this case fail.
         chmod((dir / "elsewhere").c_str(), 0700);
         fs::create_symlink(dir / "elsewhere", path);
       },
       "symbolischer Link", 0777},
      {"foreign owner",
       [](const std::string& path) {
         fs::create_directory(path);
         chmod(path.c_str(), 0700);
         ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
       },
       "gehört einem anderen Benutzer", 0700},
      {"open to others",
       [](const std::string& path) {
         fs::create_directory(path);
         chmod(path.c_str(), 0777);
       },
       "hat die Rechte 0777", 0777},
      {"a file",
       [](const std::string& path) { WriteFile(path, "x"); }, "ist kein Verzeichnis", 0},
  };
  for (const auto& c : cases) {
    std::string path = dir / "QMTempDir";
    // Each case starts clean, and elsewhere is removed too so the link case can make it again.
    fs::remove_all(path);
    fs::remove_all(dir / "elsewhere");
    c.plant(path);
    try {
      GetTempFolder("mrw_root");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // Nothing may be created through the planted link.
    EXPECT_FALSE(fs::exists(dir / "elsewhere/mrw_root")) << c.what;
    if (c.mode_after) {
      // The refused folder keeps its mode; it is not changed to make it fit.
      EXPECT_EQ(ModeOf(path), c.mode_after) << c.what;
    }
  }
}

TEST(RuntimeFolder, IsTheUsersPrivateFolder) {
  TempDir dir;
  {
    ScopedEnv xdg{"XDG_RUNTIME_DIR", dir / "run"};
    // XDG_RUNTIME_DIR is used with a trailing slash and created with 0700. Once its mode is 0755
    // it is refused.
    EXPECT_EQ(GetRuntimeFolder(), dir.str() + "run/");
    EXPECT_EQ(ModeOf(dir / "run"), 0700u);
    chmod((dir / "run").c_str(), 0755);
    EXPECT_THROW(GetRuntimeFolder(), Error);
  }
  ScopedEnv unset{"XDG_RUNTIME_DIR", std::nullopt};
  // Without XDG_RUNTIME_DIR the fallback is /tmp/qm-runtime-<euid>/, also with 0700.
  std::string fallback = "/tmp/qm-runtime-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(GetRuntimeFolder(), fallback);
  EXPECT_EQ(ModeOf(fallback), 0700u);
  // Without TMPDIR the temp path is that private folder too, never the shared /tmp.
  ScopedEnv no_tmpdir{"TMPDIR", std::nullopt};
  EXPECT_EQ(GetSystemTempPath(), fallback);
}

// Another user made "/tmp/qm-runtime-<uid>" first: the temp folder is refused with one
// message that names the folder and the reason, and nothing lands in the current folder.
// Needs root to act as two users (CI runs as root); the child takes an unused uid.
TEST(RuntimeFolder, AFolderAnotherUserMadeFirstIsRefusedByName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // Two unused uids: the child runs as user, and the planted folder belongs to other.
  const uid_t user = 54321, other = 54322;
  const std::string planted = "/tmp/qm-runtime-" + std::to_string(user);
  std::filesystem::remove_all(planted);
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  ASSERT_EQ(chown(planted.c_str(), other, other), 0);
  TempDir cwd;
  // 0777 lets the child, no longer root, write into its current folder. An empty folder at the end
  // then shows nothing was written there.
  ASSERT_EQ(chmod(cwd.path().c_str(), 0777), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The child reports its error text through the pipe. setgid comes before setuid because after
  // setuid it could no longer change its group.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string what = "no error";
    if (setgid(user) == 0 && setuid(user) == 0 && chdir(cwd.path().c_str()) == 0) {
      unsetenv("TMPDIR");
      unsetenv("XDG_RUNTIME_DIR");
      try {
        what = "got " + GetTempFolder("mrw_export_1");
      } catch (const std::exception& e) {
        what = e.what();
      }
    }
    (void)!write(pipe_fds[1], what.data(), what.size());
    _exit(0);
  }
  // The parent closes its write end so read returns 0 once the child has exited.
  close(pipe_fds[1]);
  std::string what;
  char buffer[512];
  // Reads until end of file, collecting the message in pieces of up to 512 bytes.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) what.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  std::filesystem::remove_all(planted);
  EXPECT_EQ(what, "Das Verzeichnis " + planted +
                      " gehört einem anderen Benutzer und wird aus Sicherheitsgründen nicht benutzt "
                      "(erwartet: ein eigenes Verzeichnis mit den Rechten 0700).");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST(ShellFolders, FollowTheUserDirsFileAndTheEnvironment) {
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  ScopedEnv desktop_env{"XDG_DESKTOP_DIR", std::nullopt};
  ScopedEnv documents_env{"XDG_DOCUMENTS_DIR", std::nullopt};
  ScopedEnv common{"QM_COMMON_DOCUMENTS", std::nullopt};

  // No user-dirs file: the fallbacks below the home folder.
  EXPECT_EQ(GetShellFolder(ShellFolder::Desktop), dir.str() + "Desktop/");
  // GetShellFolder ends in a slash and GetSpecialFolder does not. Without a user-dirs file,
  // Documents falls back to the home folder itself.
  EXPECT_EQ(GetSpecialFolder(ShellFolder::Documents), dir.path().string());

  WriteFile(dir / "config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreib tisch\"\n"
            "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n");
  // $HOME is replaced by the HOME variable, and the space in the name stays. CommonDocuments falls
  // back to the documents entry, whose trailing slash is dropped, while QM_COMMON_DOCUMENTS is
  // unset.
  EXPECT_EQ(GetShellFolder(ShellFolder::Desktop), dir.str() + "Schreib tisch/");
  EXPECT_EQ(GetSpecialFolder(ShellFolder::Desktop), dir / "Schreib tisch");
  EXPECT_EQ(GetSpecialFolder(ShellFolder::CommonDocuments), "/srv/docs");

  ScopedEnv common_set{"QM_COMMON_DOCUMENTS", dir / "common"};
  // With QM_COMMON_DOCUMENTS set, the client root is QM-ClientRoot/default below it, and it is
  // created.
  EXPECT_EQ(GetClientRoot(), dir.str() + "common/QM-ClientRoot/default/");
  EXPECT_TRUE(IsFolder(dir / "common/QM-ClientRoot/default"));
}

// A small tree with what must stay: hidden entries, and what links point to.
class DeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "root.txt", "x");
    WriteFile(dir / "root.rvf", "x");
    WriteFile(dir / ".root_hidden", "x");
    WriteFile(dir / "plain/a.txt", "x");
    WriteFile(dir / "plain/sub/b.txt", "x");
    WriteFile(dir / "keeps/c.txt", "x");
    WriteFile(dir / "keeps/deep/.hidden", "x");
    WriteFile(dir / "keeps/deep/d.txt", "x");
    WriteFile(dir / ".hiddenfolder/e.txt", "x");
    // Targets outside the tree, which deleting through a link must never reach.
    WriteFile(outside / "target/precious.txt", "x");
    WriteFile(outside / "precious_file.txt", "x");
    fs::create_symlink(outside / "target", dir / "plain/link_to_folder");
    fs::create_symlink(outside / "precious_file.txt", dir / "plain/link_to_file");
    // A link that points nowhere.
    fs::create_symlink(outside / "nowhere", dir / "plain/dangling");
    // A write-protected file, which deletion must still remove.
    chmod((dir / "plain/a.txt").c_str(), 0444);
  }

  std::vector<std::string> Remaining() {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it)
      names.push_back(fs::relative(it->path(), dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void ExpectOutsideUntouched() {
    EXPECT_TRUE(fs::exists(outside / "target/precious.txt"));
    EXPECT_TRUE(fs::exists(outside / "precious_file.txt"));
  }

  TempDir dir;
  TempDir outside;
};

TEST_F(DeleteTest, TreeKeepsHiddenEntriesAndTheirFolders) {
  // With true the folder's own files go too. Hidden entries stay, with the folders that lead to
  // them: keeps and keeps/deep.
  DeleteTree(dir.str(), true);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{".hiddenfolder", ".hiddenfolder/e.txt",
                                                    ".root_hidden", "keeps", "keeps/deep",
                                                    "keeps/deep/.hidden"}));
  ExpectOutsideUntouched();
}

TEST_F(DeleteTest, TreeWithoutTheFolderItselfKeepsItsOwnFiles) {
  // With false the folder's own root.txt and root.rvf stay; only the subfolders are emptied.
  DeleteTree(dir.path().string(), false);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{".hiddenfolder", ".hiddenfolder/e.txt",
                                                    ".root_hidden", "keeps", "keeps/deep",
                                                    "keeps/deep/.hidden", "root.rvf",
                                                    "root.txt"}));
  ExpectOutsideUntouched();
}

TEST_F(DeleteTest, FilesByMaskLeaveFoldersAndHiddenFiles) {
  // The mask ignores case, so *.RVF removes root.rvf.
  DeleteFiles(dir.path().string(), "*.RVF");
  EXPECT_FALSE(fs::exists(dir / "root.rvf"));
  EXPECT_TRUE(fs::exists(dir / "root.txt"));

  DeleteFolder(dir / "plain");  // has a subfolder, so the folder stays
  EXPECT_FALSE(fs::exists(dir / "plain/a.txt"));  // write protection does not matter
  EXPECT_FALSE(fs::is_symlink(dir / "plain/link_to_file"));
  EXPECT_FALSE(fs::is_symlink(dir / "plain/dangling"));
  // The link to a folder stays, while the file link and the dangling link go.
  EXPECT_TRUE(fs::is_symlink(dir / "plain/link_to_folder"));
  EXPECT_TRUE(fs::exists(dir / "plain/sub/b.txt"));
  ExpectOutsideUntouched();

  DeleteFolder(dir / "plain/sub");
  EXPECT_FALSE(fs::exists(dir / "plain/sub"));

  // An empty folder name never means the current folder.
  auto old = fs::current_path();
  fs::current_path(dir.path());
  DeleteFiles("", "*.*");
  DeleteTree("", true);
  fs::current_path(old);
  EXPECT_TRUE(fs::exists(dir / "root.txt"));
}

TEST(DeleteFile, ForcedAndIfExists) {
  TempDir dir;
  WriteFile(dir / "ro.txt", "x");
  chmod((dir / "ro.txt").c_str(), 0444);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "missing", dir / "dangling");

  // Forced deletion ignores write protection, and a missing file counts as success. A folder is
  // refused, and a dangling link is removed as the link itself.
  EXPECT_TRUE(DeleteFileForced(dir / "ro.txt"));
  EXPECT_FALSE(fs::exists(dir / "ro.txt"));
  EXPECT_TRUE(DeleteFileForced(dir / "never_was"));
  EXPECT_FALSE(DeleteFileForced(dir / "folder"));
  EXPECT_TRUE(IsFolder(dir / "folder"));
  EXPECT_TRUE(DeleteFileForced(dir / "dangling"));
  EXPECT_FALSE(fs::is_symlink(dir / "dangling"));

  WriteFile(dir / "f", "x");
  EXPECT_TRUE(DeleteFileIfExists(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
  EXPECT_TRUE(DeleteFileIfExists(dir / "f"));
  EXPECT_TRUE(DeleteFileIfExists(dir / "folder"));  // no file of that name: nothing to do
  EXPECT_TRUE(IsFolder(dir / "folder"));
}

TEST(FileMask, MatchesLikeTheHostsFileNames) {
  // Matching ignores case, for ä and Ä too. '*.*' and '*' match a name without a dot, and '17.*'
  // matches 17 but not 170.rvf. '?' takes one character, including ä, and '*' matches the empty
  // name.
  struct Case { const char* name; const char* mask; bool match; } cases[] = {
      {"a.rvf", "*.rvf", true},   {"A.RVF", "*.rvf", true},     {"a.rvfx", "*.rvf", false},
      {"noext", "*.*", true},     {"noext", "*", true},         {"x.tar.gz", "*.gz", true},
      {"17.RVF", "17.*", true},   {"17", "17.*", true},         {"170.rvf", "17.*", false},
      {"ab.qtf", "a?.qtf", true}, {"äb.qtf", "?b.QTF", true},   {"Äb.qtf", "äB.qtf", true},
      {"abc", "a*c*", true},      {"abd", "a*c", false},        {"", "*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(FindFiles, ListsVisibleRegularFilesSorted) {
  TempDir dir;
  TempDir outside;
  for (const char* name : {"b.txt", "A.txt", "c.TXT", ".hidden.txt", "other.rvf"}) WriteFile(dir / name, "x");
  fs::create_directory(dir / "folder.txt");
  WriteFile(outside / "real.txt", "x");
  fs::create_symlink(outside / "real.txt", dir / "link.txt");
  fs::create_symlink(outside / "gone.txt", dir / "dangling.txt");
  ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);

  std::vector<std::string> list{"stale"};
  // Only visible regular files and links to them are listed. The folder, fifo, dangling link,
  // hidden file and other.rvf are left out. The old list is replaced, and names are sorted
  // ignoring case.
  FindFiles(dir.str() + "*.txt", list, false, "");
  EXPECT_EQ(list, (std::vector<std::string>{"A.txt", "b.txt", "c.TXT", "link.txt"}));
  // With true the names are in upper case, each after the prefix p/.
  FindFiles(dir.str() + "*.*", list, true, "p/");
  EXPECT_EQ(list, (std::vector<std::string>{"p/A.TXT", "p/B.TXT", "p/C.TXT", "p/LINK.TXT", "p/OTHER.RVF"}));
  // A missing folder leaves the list empty.
  FindFiles(dir / "missing/*.*", list, false, "");
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace mrw
