// "INSTALL": the menu entries in the host's menu file, the colour scheme, and the start
// check's messages.
#include "shell/registration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "foundation/codepage.h"
#include "shell/controller.h"
#include "shell/scripted_view.h"

namespace mrw::shell::test {
namespace {

namespace fs = std::filesystem;
using mrw::test::ReadFile;
using mrw::test::TempDir;
using mrw::test::WriteFile;

class RegistrationTest : public ::testing::Test {
 protected:
  // Runs the registration mode as the wizard does when started with `args`.
  void Install(std::vector<std::string> args = {"INSTALL"}) {
    ControllerOptions o;
    o.program_folder = program_folder_;
    o.work_folder = dir_.str() + "work/";
    o.program_file = program_;
    Controller c(view_, clock_, std::move(args), o);
    c.WMStartup();
    EXPECT_TRUE(view_.closed);
    EXPECT_TRUE(view_.messages.empty());
  }

  std::string Entries() const {
    return program_ + ";Auftrag <b>Export</b>\r\n" +                                             //
           program_folder_ + "MarrowbyA;Auftrag <b>Export [Aktuellen Auftrag exportieren]</b>\r\n" +  //
           program_folder_ + "mrwlog.exe;Auftrag <b>Import/Export[Verlauf]</b>\r\n";
  }

  TempDir dir_;
  std::string program_folder_ = dir_.str() + "prog/";
  std::string program_ = program_folder_ + "Marrowby";
  std::string menu_ = program_folder_ + "ZS.MNU";
  ScriptedView view_;
  FixedClock clock_{EncodeDate(2024, 4, 3)};
};

TEST_F(RegistrationTest, EntriesLandOnceAndOtherLinesKeepTheirBytes) {
  // Windows-1252 bytes of another module, an old path of our first entry (its caption
  // with trailing blanks), a caption that differs in letter case only and a line
  // without ";".
  const std::string other = "C:\\Quillmar\\B\xfcro.exe;Auftrag <b>B\xfcro</b>\r\n";
  const std::string lookalike = "/old/Marrowby;Auftrag <b>export</b>\r\n";
  const std::string comment = "Auftrag <b>Import/Export[Verlauf]</b>\r\n";
  fs::create_directories(program_folder_);
  WriteFile(menu_, other + "/old/Marrowby;Auftrag <b>Export</b>  \t\r\n" + lookalike + comment);

  Install();
  const std::string once = other + program_ + ";Auftrag <b>Export</b>\r\n" + lookalike + comment +
                           program_folder_ + "MarrowbyA;Auftrag <b>Export [Aktuellen Auftrag exportieren]</b>\r\n" +
                           program_folder_ + "mrwlog.exe;Auftrag <b>Import/Export[Verlauf]</b>\r\n";
  EXPECT_EQ(ReadFile(menu_), once);
  EXPECT_TRUE(view_.plain_messages.empty());

  view_ = ScriptedView{};
  Install();
  EXPECT_EQ(ReadFile(menu_), once);
  // Nothing but the menu file is left in the folder (no temporary copy).
  EXPECT_EQ(std::distance(fs::directory_iterator(program_folder_), fs::directory_iterator()), 1);
}

TEST_F(RegistrationTest, AMissingMenuFileIsCreated) {
  fs::create_directories(program_folder_);
  Install();
  EXPECT_EQ(ReadFile(menu_), Entries());
}

TEST_F(RegistrationTest, AMenuFileThatIsALinkStaysOne) {
  // An installation that shares one menu file among several program folders.
  const std::string shared = dir_.str() + "shared/ZS.MNU";
  WriteFile(shared, "C:\\x.exe;Anderes\r\n");
  fs::create_directories(program_folder_);
  fs::create_symlink(shared, menu_);
  Install();
  EXPECT_TRUE(fs::is_symlink(menu_));
  EXPECT_EQ(ReadFile(shared), "C:\\x.exe;Anderes\r\n" + Entries());
}

TEST_F(RegistrationTest, AFileThatCannotBeWrittenIsNamedInOneMessage) {
  fs::create_directories(menu_);  // a folder where the file should be
  Install();
  ASSERT_EQ(view_.plain_messages.size(), 1u);
  EXPECT_EQ(view_.plain_messages[0].rfind("Die Menüdatei " + menu_ + " kann nicht geschrieben werden.\n", 0), 0u)
      << view_.plain_messages[0];
}

TEST_F(RegistrationTest, APathTheCodePageCannotHoldIsRefused) {
  program_folder_ = dir_.str() + "\xe7\xa8\x8b\xe5\xba\x8f/";  // two CJK characters
  program_ = program_folder_ + "Marrowby";
  menu_ = program_folder_ + "ZS.MNU";
  fs::create_directories(program_folder_);
  const std::string old = "C:\\x.exe;Anderes Modul\r\n";
  WriteFile(menu_, old);
  Install();
  ASSERT_EQ(view_.plain_messages.size(), 1u);
  EXPECT_NE(view_.plain_messages[0].find(menu_), std::string::npos);
  EXPECT_EQ(ReadFile(menu_), old);

  // Umlauts are in the code page: they are written as its bytes.
  view_ = ScriptedView{};
  program_folder_ = dir_.str() + "Büro/";
  program_ = program_folder_ + "Marrowby";
  menu_ = program_folder_ + "ZS.MNU";
  fs::create_directories(program_folder_);
  Install();
  EXPECT_TRUE(view_.plain_messages.empty());
  EXPECT_EQ(ReadFile(menu_), Utf8ToAnsi(Entries()));
}

TEST_F(RegistrationTest, PutMenuEntryMatchesTheTrimmedCaptionExactly) {
  std::vector<std::string> lines = {"a;x", "no semicolon", "b; Export\x01 ", "c;Export;more"};
  PutMenuEntry(lines, {"/p", "Export"});
  EXPECT_EQ(lines, (std::vector<std::string>{"a;x", "no semicolon", "/p;Export", "c;Export;more"}));
  PutMenuEntry(lines, {"/q", "Export;more"});
  EXPECT_EQ(lines[3], "/q;Export;more");
  // Only the first 200 characters of a caption count.
  lines = {"z;" + std::string(200, 'A') + "B"};
  PutMenuEntry(lines, {"/p", std::string(200, 'A')});
  EXPECT_EQ(lines, std::vector<std::string>{"/p;" + std::string(200, 'A')});
}

TEST_F(RegistrationTest, TheActiveColourSchemeIsCopiedForTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> shema_ini;
    std::optional<std::string> copied_from;
  };
  const Case cases[] = {
      {"other letter case", {"COLORSHEMA_Blau.DAT", "COLORSHEMA_Rot.DAT"}, "[ASHEMA]\r\nVALUE=blau\r\n", "COLORSHEMA_Blau.DAT"},
      {"no SHEMA.INI", {"COLORSHEMA_Blau.DAT"}, std::nullopt, std::nullopt},
      {"names no scheme file", {"COLORSHEMA_Blau.DAT"}, "[ASHEMA]\r\nVALUE=Gelb\r\n", std::nullopt},
      // A file name too short to hold a name gives none, so an empty VALUE finds nothing.
      {"too short", {"COLORSHEMA_.DAT", "COLORSHEMA.DAT"}, "[ASHEMA]\r\nVALUE=\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(program_folder_);
    fs::create_directories(program_folder_);
    for (const auto& f : c.files) WriteFile(program_folder_ + f, "scheme " + f);
    if (c.shema_ini) WriteFile(program_folder_ + "SHEMA.INI", *c.shema_ini);
    InstallColourScheme(program_);
    if (c.copied_from) {
      EXPECT_EQ(ReadFile(program_ + ".SKM"), "scheme " + *c.copied_from);
    } else {
      EXPECT_FALSE(fs::exists(program_ + ".SKM"));
    }
  }
  EXPECT_EQ(ColourSchemeName("COLORSHEMA_Grün.DAT"), "Grün");
  EXPECT_EQ(ColourSchemeName("COLORSHEMA_.DAT"), std::nullopt);
}

TEST_F(RegistrationTest, StartCheckMessages) {
  const std::string caption = "Auftrag <b>Export</b>";
  struct Case {
    std::vector<std::string> args;
    bool may_run;
    std::string message;
  };
  const Case cases[] = {
      {{"/db/", "1", "12340"}, true, ""},
      {{"/db/", "1", "12339"}, false, "Das Programm benötigt mindestens Quillmar, Release 12340"},
      {{"/db/", "1", "R12500"}, false, "Das Programm benötigt mindestens Quillmar, Release 12340"},
      {{"/db/", "", "12500"}, false, "Starten Sie das Programm über zusätzlich > Auftrag <b>Export</b>"},
      {{}, false, "Starten Sie das Programm über zusätzlich > Auftrag <b>Export</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedView view;
    EXPECT_EQ(StartCheck(c.args, caption, kMinimumHostRelease, view), c.may_run);
    EXPECT_EQ(view.plain_messages, c.message.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.message});
    EXPECT_EQ(view.busy_changes % 2, 0);
  }
  // RegisterModule outside the registration mode is the start check: nothing is written.
  ScriptedView view;
  EXPECT_FALSE(RegisterModule(MarrowbyMenuEntries(program_), program_, {}, view));
  EXPECT_EQ(view.plain_messages, std::vector<std::string>{"Starten Sie das Programm über zusätzlich > " + caption});
  EXPECT_FALSE(fs::exists(menu_));
}

}  // namespace
}  // namespace mrw::shell::test
