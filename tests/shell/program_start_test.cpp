// The wizard's program entry before its window: one wizard per user.
#include "shell/program_start.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <future>
#include <sstream>

#include "common/temp_dir.h"
#include "foundation/scoped_env.h"

namespace mrw::shell {
namespace {

using namespace std::chrono_literals;

// The first start with this runtime folder gets a window to run and an instance that listens for
// raise requests.
TEST(WizardProcessStart, TheFirstRunsTheSecondRaisesItAndEnds) {
  mrw::test::TempDir dir;
  std::ostringstream err;
  WizardProcessStart first = StartWizardProcess({"/db/", "1", "12500"}, err, dir.str());
  ASSERT_TRUE(first.run_window);
  ASSERT_TRUE(first.instance);
  EXPECT_EQ(err.str(), "");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"/db/", "1", "12500"}, ""},
      {{"INSTALL"},
       "Marrowby: Das Programm wurde nicht im Menü eingetragen, weil der Export-Assistent bereits geöffnet ist.\n"},
      {{"/db/", "1", "12500", "4711", "X", "AUTOMODE"},
       "Marrowby: Der Auftrag 4711 wurde nicht exportiert, weil der Export-Assistent bereits geöffnet ist.\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream second_err;
    // The second start runs on another thread. This thread polls the first instance's raise_fd in
    // 10 ms steps and accepts each request until the second start returns.
    auto second = std::async(std::launch::async, [&] { return StartWizardProcess(c.args, second_err, dir.str()); });
    int raised = 0;
    while (second.wait_for(10ms) != std::future_status::ready) {
      pollfd p{first.instance->raise_fd(), POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && first.instance->AcceptRaiseRequest()) ++raised;
    }
    WizardProcessStart s = second.get();
    EXPECT_FALSE(s.run_window);
    EXPECT_EQ(s.exit_code, 0);
    // Each second start asks exactly once to raise the first wizard. It then ends with code 0 and
    // prints nothing, or the INSTALL or AUTOMODE message.
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(second_err.str(), c.err);
  }
}

TEST(WizardProcessStart, ARuntimeFolderThatCannotBeUsedIsToldAndEndsWithOne) {
  mrw::test::TempDir dir;
  const std::string open_folder = dir.str() + "open";
  ASSERT_EQ(::mkdir(open_folder.c_str(), 0777), 0);
  // chmod sets 0777 explicitly because mkdir's mode is reduced by the umask. The folder must end
  // up writable by everyone.
  ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
  mrw::test::ScopedEnv runtime("XDG_RUNTIME_DIR", open_folder);
  std::ostringstream err;
  WizardProcessStart s = StartWizardProcess({"/db/", "1", "12500"}, err);
  EXPECT_FALSE(s.run_window);
  EXPECT_EQ(s.exit_code, 1);
  // The message must begin with the program name and the refused folder.
  EXPECT_EQ(err.str().rfind("Marrowby: Das Verzeichnis " + open_folder, 0), 0u) << err.str();
}

// Which platforms need a display server, and when one is named.
TEST(MissingDisplay, OnlyAPlatformThatNeedsADisplayServerWithoutOneIsRefused) {
  const struct {
    std::string platform, qpa, display, wayland;
    bool refused;
  } cases[] = {
      {"", "", "", "", true},
      {"", "xcb", "", "", true},
      {"", "wayland;xcb", "", "", true},
      {"", "", ":0", "", false},
      {"", "", "", "wayland-0", false},
      {"", "offscreen", "", "", false},
      {"", "vnc:size=800x600", "", "", false},
      {"xcb", "offscreen", "", "", true},  // the command line wins over the environment
      {"minimal", "xcb", "", "", false},
  };
  for (const auto& c : cases) {
    // Answers the three variables from the case row and returns empty for any other name.
    const auto env = [&](const char* name) {
      const std::string n = name;
      return n == "QT_QPA_PLATFORM" ? c.qpa : n == "DISPLAY" ? c.display : n == "WAYLAND_DISPLAY" ? c.wayland : "";
    };
    // A text comes back only when the start is refused.
    const auto text = MissingDisplayText(c.platform, env);
    EXPECT_EQ(text.has_value(), c.refused) << c.platform << "|" << c.qpa << "|" << c.display << "|" << c.wayland;
  }
}

// A start from the desktop's menu gives the host's three positions; the folder's settings
// decide the server kind, as they would for the host.
TEST(DesktopStart, TheFoldersSettingsChooseTheServerKind) {
  test::TempDir dir;
  // Without SERVER.INI the kind is "1"; a [Server] Connect line in marrowby_setup switches it to
  // "2".
  EXPECT_EQ(DesktopStartArguments(dir.str()), (std::vector<std::string>{dir.str(), "1", "desktop"}));
  test::WriteFile(dir / "marrowby_setup/SERVER.INI", "[Server]\r\nConnect=dbname=marrowby\r\n");
  EXPECT_EQ(DesktopStartArguments(dir.str()), (std::vector<std::string>{dir.str(), "2", "desktop"}));
}

}  // namespace
}  // namespace mrw::shell
