// The real wizard as the host starts it, on the offscreen platform: one wizard per user
// and the registration in the menu file. (The automatic export asks whether to add a
// message, which needs a user; the controller tests and `mrw export --auto` cover it.)
#ifdef MARROWBY_BIN

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/process.h"
#include "foundation/single_instance.h"
#include "foundation/scoped_env.h"
#include "program_process.h"

namespace mrw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0; }

class MarrowbyProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    fs::create_directories(tmp_);
    fs::create_directories(program_folder_);
    ProgramRun demo = RunProgramWaiting(dir_, MRW_BIN, {"demo-db", db_, "--orders", "300", "--seed", "5"});
    ASSERT_EQ(demo.code, 0) << demo.err;
  }

  void TearDown() override {
    if (first_ > 0 && !ProcessGone(first_)) ::kill(first_, SIGKILL);
  }

  // The first wizard, in the background; started once it listens for a second start.
  void StartFirst(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MARROWBY_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    first_ = StartProgram(argv, false);
    ASSERT_GT(first_, 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime_ + "/" + kMarrowbyWindowClass); }, 30s));
  }

  pid_t first_ = 0;

  TempDir dir_;
  std::string runtime_ = dir_ / "run";
  std::string tmp_ = dir_ / "tmp";
  std::string home_ = dir_ / "home";
  std::string db_ = dir_ / "host db";
  std::string program_folder_ = dir_.str() + "Programme/";
  // Everything the programs find through the environment lies in the test's folder.
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_};
  ScopedEnv tmp_env_{"TMPDIR", tmp_};
  ScopedEnv home_env_{"HOME", home_};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", home_ + "/config"};
  ScopedEnv platform_env_{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(MarrowbyProcessTest, ASecondStartRaisesTheFirstAndEnds) {
  StartFirst({db_, "1", "12500"});
  for (const std::vector<std::string>& second_args :
       {std::vector<std::string>{db_, "1", "12500"}, std::vector<std::string>{db_, "1", "12500", "4711", "", "AUTOMODE"}}) {
    const auto start = std::chrono::steady_clock::now();
    ProgramRun second = RunProgramWaiting(dir_, MARROWBY_BIN, second_args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(second.code, 0) << second.err;
    // The first confirmed the raise (else the second says it does not answer); an
    // automatic start says that its order was not exported.
    EXPECT_EQ(second.err.find("antwortet nicht"), std::string::npos) << second.err;
    const bool told = second.err.find("Der Auftrag 4711 wurde nicht exportiert") != std::string::npos;
    EXPECT_EQ(told, second_args.size() == 6) << second.err;
  }
  EXPECT_FALSE(ProcessGone(first_));
}

TEST_F(MarrowbyProcessTest, ARuntimeFolderOpenToOthersIsRefusedWithoutAWindow) {
  ASSERT_EQ(::chmod(runtime_.c_str(), 0755), 0);
  ProgramRun run = RunProgramWaiting(dir_, MARROWBY_BIN, {db_, "1", "12500"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("Marrowby: Das Verzeichnis " + runtime_), std::string::npos) << run.err;
}

TEST_F(MarrowbyProcessTest, InstallTwiceKeepsOtherLinesAndEachEntryOnce) {
  const std::string program = program_folder_ + "Marrowby";
  fs::copy_file(MARROWBY_BIN, program);
  const std::string others = "C:\\Quillmar\\B\xfcro.exe;Auftrag <b>B\xfcro</b>\r\n/x/Lager;Lager\r\n";
  WriteFile(program_folder_ + "ZS.MNU", others);
  for (int run = 0; run < 2; ++run) {
    ProgramRun install = RunProgramWaiting(dir_, program, {"INSTALL"});
    EXPECT_EQ(install.code, 0) << install.err;
  }
  EXPECT_EQ(ReadFile(program_folder_ + "ZS.MNU"),
            others + program + ";Auftrag <b>Export</b>\r\n" + program_folder_ +
                "MarrowbyA;Auftrag <b>Export [Aktuellen Auftrag exportieren]</b>\r\n" + program_folder_ +
                "mrwlog.exe;Auftrag <b>Import/Export[Verlauf]</b>\r\n");
}

// Qt would print its plugin advice and abort (exit 134); the user gets one line and 1, for
// every kind of start. A display that is named but not there ends the same way.
TEST_F(MarrowbyProcessTest, WithoutADisplayOneLineSaysSoAndTheExitCodeIs1) {
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const std::string deadDisplay = "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY=:87";
  const struct {
    std::string env;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {noDisplay, {db_, "1", "12500"}, "Marrowby: Keine grafische Oberfläche gefunden"},
      {noDisplay, {"INSTALL"}, "Marrowby: Keine grafische Oberfläche gefunden"},
      {deadDisplay, {db_, "1", "12500"}, "Marrowby: Die grafische Oberfläche ist nicht erreichbar (DISPLAY=:87)"},
  };
  for (const auto& c : cases) {
    ProgramRun run = RunProgramWaiting(dir_, MARROWBY_BIN, c.args, c.env);
    EXPECT_EQ(run.code, 1) << c.env << " " << c.args[0];
    EXPECT_TRUE(run.err.starts_with(c.line)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // The help needs no display and names the three entry points.
  ProgramRun help = RunProgramWaiting(dir_, MARROWBY_BIN, {"--help"}, noDisplay);
  EXPECT_EQ(help.code, 0) << help.err;
  for (const char* line : {"  Marrowby DATENBANKORDNER SERVERART RELEASE\n",
                           "  Marrowby DATENBANKORDNER SERVERART RELEASE AUFTRAGSNUMMER WERT AUTOMODE\n",
                           "  Marrowby INSTALL\n"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace mrw::test

#endif  // MARROWBY_BIN
