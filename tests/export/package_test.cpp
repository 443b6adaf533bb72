/*
 * Tests how the export package is built: its file name from time, computer, user and GUID, the
 * localized date texts, and the info.rtf and local.usr contents. It also tests packing through
 * f.Pack. BuildPackageTest transfers two orders in SetUp, so each test packs the export database,
 * attachments and letters that the transfer left in the work folder. The failure tests check that
 * a cancel, an unwritable copy, an output folder that is a file, or a file size limit leave no
 * package and at most one message.
 */
#include "export/package.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <locale.h>

#include <cstdlib>
#include <filesystem>

#include "archive/collector.h"
#include "archive/reader.h"
#include "export/chain_fixture.h"
#include "export/locale_time.h"
#include "foundation/codepage.h"

namespace mrw {
namespace {

namespace fs = std::filesystem;
using test::ChainFixture;
using test::LetterExtb;

// A day number plus a fraction of a day. (14*60+5)/1440 is 845 of 1440 minutes, that is 14:05,
// shown as [14.05] in the names below.
const DateTime kWhen = EncodeDate(2024, 12, 9) + (14 * 60 + 5) / 1440.0;
const std::string kGuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Asks the C library for the locale without changing the process locale, so the German test can
// skip where that locale is not installed.
bool HasGermanLocale() {
  locale_t loc = newlocale(LC_TIME_MASK, "de_DE.UTF-8", nullptr);
  if (loc) freelocale(loc);
  return loc != nullptr;
}

TEST(PackageNameTest, BuiltFromTimeComputerUserAndGuidAndCleaned) {
  // The C locale makes the month name Dec whatever the machine is set to.
  setenv("LC_ALL", "C", 1);
  struct Case {
    std::string computer, user, expected;
  };
  // ':' and '/' are dropped from computer and user names, while spaces and umlauts stay. Empty
  // names still leave the '-' between them.
  for (const Case& c : std::vector<Case>{
           {"WS07", "anna", "9.Dec.2024[14.05]WS07-anna[" + kGuid + "].Qtf"},
           {"WS:07", "an/na", "9.Dec.2024[14.05]WS07-anna[" + kGuid + "].Qtf"},
           {"", "", "9.Dec.2024[14.05]-[" + kGuid + "].Qtf"},
           {"PC 1", "Jörg Müller", "9.Dec.2024[14.05]PC 1-Jörg Müller[" + kGuid + "].Qtf"},
       }) {
    EXPECT_EQ(MakePackageFileName(kWhen, c.computer, c.user, kGuid), c.expected);
  }
  // Without a GUID argument each call makes a new one, so two names for the same time differ.
  EXPECT_NE(MakePackageFileName(kWhen), MakePackageFileName(kWhen));
  unsetenv("LC_ALL");
  // A locale that is not installed gives the C names.
  EXPECT_EQ(ShortMonthName(12, "xx_YY.nirgends"), "Dec");
}

TEST(PackageNameTest, MonthNameFollowsTheUsersLocale) {
  if (!HasGermanLocale()) GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // The German short month is Dez. LongTimeText adds seconds: 9/86400 of a day is nine seconds,
  // giving 14:05:09.
  EXPECT_EQ(ExportTimeStamp(kWhen), "9.Dez.2024[14.05]");
  EXPECT_EQ(ShortMonthName(3), "Mär");
  EXPECT_EQ(LongTimeText(kWhen + 9 / 86400.0), "14:05:09");
  unsetenv("LC_ALL");
}

TEST(PackageNameTest, DateTimeTextLeavesOutMidnight) {
  // Midnight gives the date alone, and half a day adds 12:00:00.
  EXPECT_EQ(DateTimeText(EncodeDate(2024, 4, 3), "C"), "03.04.2024");
  EXPECT_EQ(DateTimeText(EncodeDate(2024, 4, 3) + 0.5, "C"), "03.04.2024 12:00:00");
}

TEST(PackageTextTest, InfoRtfAndLocalUsr) {
  // A missing note and an empty note differ; only the missing one says there are no infos. Note
  // lines follow the heading, LF and CRLF both split, a blank line stays, and the final line end
  // adds no empty line.
  EXPECT_EQ(InfoRtfLines(std::nullopt),
            (std::vector<std::string>{"Der Sender hat keine weiteren Infos hinterlegt."}));
  EXPECT_EQ(InfoRtfLines(""), (std::vector<std::string>{"Der Sender hat weitere Infos hinterlegt:"}));
  EXPECT_EQ(InfoRtfLines("Hallo\nzweite\r\n\r\nletzte\n"),
            (std::vector<std::string>{"Der Sender hat weitere Infos hinterlegt:", "Hallo", "zweite",
                                      "", "letzte"}));
  // With empty source values each key keeps nothing after '=', except FirstOrderID, which shows 0.
  EXPECT_EQ(LocalUsrLines({}),
            (std::vector<std::string>{"{49DE51CE-4B66-4F67-AC13-360564A3F24A}",
                                      "Quillmar Auftrag Export", "[LOCAL]", "FirstOrderID2=",
                                      "FirstOrderID=0", "GUID="}));
}

class BuildPackageTest : public ::testing::Test {
 protected:
  // Two orders: the first (host ID 1) with two attachments and both letters, the second
  // with neither; transferred in the order 2, 1 so the new IDs differ from the old ones.
  void SetUp() override {
    int32_t a = f.AddOrder({.id_order = 10, .extb = LetterExtb("linkfile://Brief 7", "linkfile://Ende 7")});
    int32_t b = f.AddOrder({.id_order = 11});
    test::WriteFile(f.host_folder + "ORDER_LETTERS/Brief 7.RVF", "erster");
    test::WriteFile(f.host_folder + "ORDER_LETTERS_LAST/Ende 7.RVF", "letzter");
    test::WriteFile(f.host_folder + "L2ROOT_ORDER/1/Plan.pdf", std::string(40000, 'p'));
    test::WriteFile(f.host_folder + "L2ROOT_ORDER/1/angebot.txt", "Text");
    // The hidden file and the file in Unterordner are absent from the expected package list.
    test::WriteFile(f.host_folder + "L2ROOT_ORDER/1/.versteckt", "nein");
    fs::create_directories(f.host_folder + "L2ROOT_ORDER/1/Unterordner");
    test::WriteFile(f.host_folder + "L2ROOT_ORDER/1/Unterordner/tief.txt", "nein");
    // Transferred as b then a, so a gets export ID 2. Its attachments from host folder 1 therefore
    // appear under L2ROOT_ORDER/2 in the package.
    ASSERT_TRUE(f.Transfer({f.BookmarkOf(b), f.BookmarkOf(a)}));
    // These three values appear in local.usr as FirstOrderID2, FirstOrderID and GUID.
    f.source = {"A-17", 5000, "{DB-GUID}"};
  }

  std::vector<std::string> EntryNames(const std::vector<archive::EntryContent>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.info.name);
    return names;
  }

  // Entries are matched by the name the archive gives the full path. "<fehlt>" marks an absent
  // entry, so a failed comparison shows a readable value.
  std::string Data(const std::vector<archive::EntryContent>& entries, const std::string& path) {
    for (const auto& e : entries) {
      if (e.info.name == archive::EntryNameOf(path)) return e.data;
    }
    return "<fehlt>";
  }

  ChainFixture f;
  std::string out_dir = f.dir.str() + "aus/";
};

TEST_F(BuildPackageTest, PackageHoldsTheFixedFilesThenAttachmentsThenLetters) {
  const std::string path = out_dir + "paket.Qtf";
  ASSERT_EQ(f.Pack(out_dir, "paket.Qtf", "Bitte prüfen.\nDanke"), path);

  const std::string mrw = f.work_folder + "MRW/";
  // FILE:LIST comes first, then the fixed files, then angebot.txt and Plan.pdf, then the two
  // letters.
  std::vector<std::string> expected = {"FILE:LIST"};
  for (const char* name : {"info.rtf", "local.usr", "Adressen.adi", "Adressen.adt", "Adressen.adm",
                           "Auftraege.adi", "Auftraege.adt", "Auftraege.adm",
                           "L2ROOT_ORDER/2/angebot.txt", "L2ROOT_ORDER/2/Plan.pdf",
                           "ORDER_LETTERS/Brief 7.RVF", "ORDER_LETTERS_LAST/Ende 7.RVF"}) {
    expected.push_back(archive::EntryNameOf(mrw + name));
  }
  auto entries = archive::ReadArchiveContents(path, {.require_package = true});
  EXPECT_EQ(EntryNames(entries), expected);
  // info.rtf is stored in the ANSI code page with a CRLF after every line.
  EXPECT_EQ(Data(entries, mrw + "info.rtf"),
            Utf8ToAnsi("Der Sender hat weitere Infos hinterlegt:\r\nBitte prüfen.\r\nDanke\r\n"));
  EXPECT_EQ(Data(entries, mrw + "local.usr"),
            "{49DE51CE-4B66-4F67-AC13-360564A3F24A}\r\nQuillmar Auftrag Export\r\n[LOCAL]\r\n"
            "FirstOrderID2=A-17\r\nFirstOrderID=5000\r\nGUID={DB-GUID}\r\n");
  // The 40000-byte attachment comes back whole.
  EXPECT_EQ(Data(entries, mrw + "L2ROOT_ORDER/2/Plan.pdf"), std::string(40000, 'p'));
  EXPECT_EQ(Data(entries, mrw + "ORDER_LETTERS_LAST/Ende 7.RVF"), "letzter");

  std::string bytes = test::ReadFile(path);
  // The package file ends in four zero bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
  // The last progress text is kPackingText, and the bar stands at 100.
  EXPECT_EQ(f.progress.texts.back(), kPackingText);
  EXPECT_EQ(f.progress.position, 100);
}

TEST_F(BuildPackageTest, SenderNoteBecomesInfoRtf) {
  struct Case {
    std::optional<std::string> note;
    std::string info;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "Der Sender hat keine weiteren Infos hinterlegt.\r\n"},
           {"", "Der Sender hat weitere Infos hinterlegt:\r\n"},
       }) {
    // As Send builds it: in the export folder.
    const std::string path = f.Pack("", "paket.Qtf", c.note);
    ASSERT_EQ(path, f.work_folder + "MRW/paket.Qtf");
    auto entries = archive::ReadArchiveContents(path, {.require_package = true});
    EXPECT_EQ(Data(entries, f.work_folder + "MRW/info.rtf"), c.info);
  }
}

TEST_F(BuildPackageTest, ACancelWhilePackingLeavesNoPackage) {
  // Cancels at the next pump, which comes during packing because SetUp's transfer has already
  // pumped.
  f.progress.cancel_at_pump = f.progress.pumps + 1;
  // A cancel returns an empty path and a cancelled failure but shows no message.
  EXPECT_EQ(f.Pack(out_dir, "paket.Qtf"), "");
  ASSERT_TRUE(f.failure);
  EXPECT_TRUE(f.failure->cancelled());
  EXPECT_TRUE(f.Messages().empty());
  EXPECT_FALSE(fs::exists(out_dir + "paket.Qtf"));
}

TEST_F(BuildPackageTest, FailuresLeaveNoPackageAndTellTheUser) {
  // An attachment whose copy cannot be written, then an output folder that is a file.
  fs::create_directories(f.work_folder + "MRW/L2ROOT_ORDER/2/Plan.pdf");
  EXPECT_EQ(f.Pack(out_dir, "paket.Qtf"), "");
  EXPECT_FALSE(fs::exists(out_dir + "paket.Qtf"));
  ASSERT_EQ(f.Messages().size(), 1u);
  // rfind with position 0 returning 0 means the message starts with that prefix.
  EXPECT_EQ(f.Messages()[0].rfind("Folgender Fehler ist aufgetreten:\r\n", 0), 0u);
  EXPECT_NE(f.Messages()[0].find("Plan.pdf kann nicht erstellt werden"), std::string::npos);

  fs::remove_all(f.work_folder + "MRW/L2ROOT_ORDER");
  test::WriteFile(f.dir.str() + "keinordner", "");
  // An output folder that is a regular file cannot receive the package, so the path is empty
  // again.
  EXPECT_EQ(f.Pack(f.dir.str() + "keinordner/", "paket.Qtf"), "");
  EXPECT_EQ(f.Messages().size(), 1u);
}

// A package that cannot be written whole: the writer's fixed text stays, the cause
// follows it (before, the text alone named neither file nor reason).
TEST_F(BuildPackageTest, AWriterFailureShowsItsFixedTextAndTheCause) {
  // 100 KB of varying bytes in each of four files, 400 KB in all.
  std::string noise(100 * 1024, '\0');
  uint32_t x = 12345;
  for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  for (int i = 0; i < 4; ++i) test::WriteFile(f.host_folder + "L2ROOT_ORDER/1/teil" + std::to_string(i), noise);
  // With no marks the whole view is transferred, and the new teil files with it.
  ASSERT_TRUE(f.Transfer());
  // EXPECT_EXIT runs the block in a child process, so the size limit and the ignored SIGXFSZ do
  // not reach other tests. The child exits 1 when packing fails and prints the last message to
  // stderr for the pattern to match.
  EXPECT_EXIT(
      {
        // Every file may grow to 256 KB: the copies fit, the package does not.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 256 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool built = !f.Pack(out_dir, "paket.Qtf").empty();
        std::fprintf(stderr, "%s\n", f.Messages().empty() ? "" : f.Messages().back().c_str());
        _exit(built ? 0 : 1);
      },
      ::testing::ExitedWithCode(1),
      "Creation of self extracting EXE failed or aborted.*aus/paket.Qtf kann nicht geschrieben werden: Datei zu groß");
  // Checked in the parent: the failed child left no package behind.
  EXPECT_FALSE(fs::exists(out_dir + "paket.Qtf"));
}

TEST_F(BuildPackageTest, AnExistingFileOfTheSameNameIsReplaced) {
  // An old file of other content under the target name; the new package must replace it and read
  // back as a package.
  test::WriteFile(out_dir + "paket.Qtf", "alt");
  ASSERT_NE(f.Pack(out_dir, "paket.Qtf"), "");
  EXPECT_NO_THROW(archive::ReadArchive(out_dir + "paket.Qtf", {.require_package = true}));
}

}  // namespace
}  // namespace mrw
