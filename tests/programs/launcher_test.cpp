// MarrowbyA as the host starts it: a stand-in "Marrowby" beside a copy of the launcher
// writes down the arguments it was started with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "program_process.h"

namespace mrw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    fs::copy_file(MARROWBYA_BIN, launcher_);
  }

  // A wizard that waits `delay` seconds, then writes one line per argument.
  void PlaceStandIn(int delay = 0) {
    WriteFile(folder_ + "Marrowby", "#!/bin/sh\nsleep " + std::to_string(delay) +
                                        "\nfor a in \"$@\"; do printf '%s\\n' \"[$a]\"; done > " +
                                        ShellQuote(argv_file_) + ".part\nmv " + ShellQuote(argv_file_) +
                                        ".part " + ShellQuote(argv_file_) + "\n");
    fs::permissions(folder_ + "Marrowby", fs::perms::owner_all);
  }

  // The arguments the stand-in got, each in brackets; waits for it to write them.
  std::string WizardArguments() {
    for (int n = 0; n < 500 && !fs::exists(argv_file_); ++n) std::this_thread::sleep_for(10ms);
    std::string text = ReadFile(argv_file_);
    fs::remove(argv_file_);
    return text;
  }

  TempDir dir_;
  std::string folder_ = dir_.str() + "Modul mit Blank/";
  std::string launcher_ = folder_ + "MarrowbyA";
  std::string argv_file_ = dir_.str() + "argv.txt";
};

TEST_F(LauncherTest, PositionsReachTheWizardAsTheHostsCommandLineSplitsThem) {
  PlaceStandIn();
  struct Case {
    std::vector<std::string> args;
    std::string wizard;
  };
  const Case cases[] = {
      {{"/daten/host db", "1", "12500", "4711", "X"}, "[/daten/host db]\n[1]\n[12500]\n[4711]\n[X]\n[AUTOMODE]\n"},
      // Four: "AUTOMODE" becomes the fifth position, so the wizard opens interactively.
      {{"/daten", "1", "12500", "4711"}, "[/daten]\n[1]\n[12500]\n[4711]\n[AUTOMODE]\n"},
      // A blank inside positions 2 to 5 makes two words and pushes "AUTOMODE" beyond six.
      {{"/daten", "1", "12 500", "4711", "X"}, "[/daten]\n[1]\n[12]\n[500]\n[4711]\n[X]\n[AUTOMODE]\n"},
      {{"/daten", "1", "", "4711", "\tX "}, "[/daten]\n[1]\n[4711]\n[X]\n[AUTOMODE]\n"},
      // Further arguments are not relayed; quotes are characters like any other.
      {{"/d\"b", "1", "2", "3", "4", "5", "6"}, "[/d\"b]\n[1]\n[2]\n[3]\n[4]\n[AUTOMODE]\n"},
      // Position 1 stays one argument even when empty.
      {{}, "[]\n[AUTOMODE]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wizard);
    ProgramRun run = RunProgramWaiting(dir_, launcher_, c.args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(WizardArguments(), c.wizard);
  }
}

TEST_F(LauncherTest, ReturnsWithoutWaitingForTheWizard) {
  PlaceStandIn(3);
  const auto start = std::chrono::steady_clock::now();
  ProgramRun run = RunProgramWaiting(dir_, launcher_, {"/daten", "1", "12500", "4711", "X"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(fs::exists(argv_file_));
  EXPECT_EQ(WizardArguments(), "[/daten]\n[1]\n[12500]\n[4711]\n[X]\n[AUTOMODE]\n");
}

TEST_F(LauncherTest, AWizardThatCannotStartIsReported) {
  ProgramRun missing = RunProgramWaiting(dir_, launcher_, {"/daten", "1", "12500", "4711", "X"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("MarrowbyA: " + folder_ + "Marrowby kann nicht gestartet werden"), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace mrw::test
