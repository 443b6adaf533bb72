/*
 * Checks the export's guards: package names cleaned into names Windows accepts or refused with the
 * host path, clashes in a package folder resolved ignoring letter case, sources an unprivileged
 * user cannot read refusing the export, and a link leading out of the database folder stopping the
 * transfer before anything is written. The readability test forks through EXPECT_EXIT so that
 * dropping to another user touches only the child.
 */
#include "export/export_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "export/chain_fixture.h"
#include "export/package_names.h"
#include "foundation/errors.h"

namespace mrw {
namespace {

namespace fs = std::filesystem;
using test::ChainFixture;
using test::LetterExtb;

// Forbidden and control characters are dropped, leading spaces and trailing dots and spaces go,
// and reserved device names in any case or with an extension get "_" in front while COM10 and
// CONSOLE pass. A name that cleans to nothing becomes "_", and a name of exactly
// kMaxPackageNameBytes bytes is kept whole.
TEST(PackageNameTest, WindowsNamesAreCleanedOrRefused) {
  const std::vector<std::pair<std::string, std::string>> cleaned = {
      {"Angebot: Müller.pdf", "Angebot Müller.pdf"},
      {"a*b?c|d<e>f\"g/h.txt", "abcdefgh.txt"},
      {"Zeile\r\nzwei\tTab\\x.txt", "ZeilezweiTabx.txt"},
      {"Ende. . ", "Ende"},
      {"  vorne.txt", "vorne.txt"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1.log", "_Com1.log"},
      {"LPT9", "_LPT9"},
      {"COM10.txt", "COM10.txt"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"???", "_"},
      {"Grüße €.txt", "Grüße €.txt"},
      {std::string(kMaxPackageNameBytes, 'x'), std::string(kMaxPackageNameBytes, 'x')},
  };
  for (const auto& [name, expected] : cleaned) EXPECT_EQ(PackageName(name, "/h/" + name), expected) << name;

  // Refused rather than cleaned: Japanese characters (while ü, ß and € above are kept), a byte
  // that is not valid UTF-8, and a name one byte over the limit.
  for (const std::string& name : {std::string("日本.pdf"), std::string("a\xff.pdf"),
                                  std::string(kMaxPackageNameBytes + 1, 'x')}) {
    try {
      PackageName(name, "/h/L2ROOT_ORDER/1/" + name);
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      // The error must carry the full host path given as the second argument, not just the name.
      EXPECT_NE(std::string(e.what()).find("/h/L2ROOT_ORDER/1/" + name), std::string::npos) << e.what();
    }
  }
}

TEST(PackageNameTest, ClashesIgnoringLetterCaseGetASuffix) {
  PackageFolderNames names;
  EXPECT_EQ(names.Take("Plan.pdf", "p"), "Plan.pdf");
  // Clashes ignore case: "PLAN.PDF" meets "Plan.pdf" and gets " (2)" before the extension. "plan
  // (2).pdf" then meets "PLAN (2).PDF" and becomes "plan (2) (2).pdf".
  EXPECT_EQ(names.Take("PLAN.PDF", "p"), "PLAN (2).PDF");
  EXPECT_EQ(names.Take("plan.pdf", "p"), "plan (3).pdf");
  EXPECT_EQ(names.Take("plan (2).pdf", "p"), "plan (2) (2).pdf");
  EXPECT_EQ(names.Take("Äpfel", "p"), "Äpfel");
  EXPECT_EQ(names.Take("äpfel", "p"), "äpfel (2)");
  // A leading dot is no extension, so the suffix goes at the end: ".PROFIL (2)".
  EXPECT_EQ(names.Take(".profil", "p"), ".profil");
  EXPECT_EQ(names.Take(".PROFIL", "p"), ".PROFIL (2)");
  EXPECT_EQ(names.Take(std::string(kMaxPackageNameBytes, 'y'), "p"), std::string(kMaxPackageNameBytes, 'y'));
  // The lowercase twin of a full-length name clashes, and since " (2)" would push it past the
  // limit, Take throws instead of cutting.
  EXPECT_THROW(names.Take(std::string(kMaxPackageNameBytes, 'Y'), "p"), Error) << "the suffix does not fit";
}

// The letters' and attachments' folders as a user without the right to read them meets
// them: the export is refused naming what cannot be read (before, the files were silently
// missing from the package). Needs a second user, so it runs only as root.
TEST(ExportChecksTest, WhatCannotBeReadRefusesTheExportNamingIt) {
  // Switching user ids in the child is allowed only to root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct Case {
    std::string locked;  // made unreadable (mode 0 for a file, 0 or 0311 for a folder)
    mode_t mode;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"L2ROOT_ORDER/1/Plan.pdf", 0, "L2ROOT_ORDER/1/Plan.pdf kann nicht gelesen werden"},
      {"L2ROOT_ORDER/1", 0, "L2ROOT_ORDER/1 kann nicht gelesen werden"},
      {"L2ROOT_ORDER/1", 0311, "L2ROOT_ORDER/1 kann nicht gelesen werden"},
      {"ORDER_LETTERS/Brief 7.RVF", 0, "ORDER_LETTERS/Brief 7.RVF kann nicht gelesen werden"},
      {"ORDER_LETTERS", 0, "ORDER_LETTERS/Brief 7.RVF kann nicht gelesen werden"},
      // Listed only when the exact name misses: here it is asked for in another case.
      {"ORDER_LETTERS_LAST", 0311, "ORDER_LETTERS_LAST kann nicht gelesen werden"},
  };
  for (const Case& c : cases) {
    ChainFixture f;
    // The link says "ende 7" but the file is "Ende 7.RVF", so finding it needs a listing of
    // ORDER_LETTERS_LAST, which the 0311 case denies.
    f.AddOrder({.id_order = 1, .extb = LetterExtb("linkfile://Brief 7", "linkfile://ende 7")});
    test::WriteFile(f.host_folder + "ORDER_LETTERS/Brief 7.RVF", "erster");
    test::WriteFile(f.host_folder + "ORDER_LETTERS_LAST/Ende 7.RVF", "letzter");
    test::WriteFile(f.host_folder + "L2ROOT_ORDER/1/Plan.pdf", "Plan");
    // Every folder from the host folder up to the temp folder is opened to all, so only the locked
    // path blocks the other user.
    for (fs::path p = f.host_folder; p != f.dir.path().parent_path(); p = p.parent_path())
      ::chmod(p.c_str(), 0755);
    for (const auto& e : fs::recursive_directory_iterator(f.host_folder))
      ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    ::chmod((f.host_folder + c.locked).c_str(), c.mode);
    // Exit 64 marks a failed switch of user, kept apart from 1, the expected refusal whose text
    // must contain the named path.
    EXPECT_EXIT(
        {
          if (setgid(65534) != 0 || setuid(65534) != 0) _exit(64);
          TransferContext context = f.Context();
          try {
            CheckExportSources(context);
          } catch (const Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(1);
          }
          _exit(0);
        },
        ::testing::ExitedWithCode(1), c.named)
        << c.locked;
  }
}

// A symbolic link among the attachments points outside the temp database folder. The transfer must
// fail with exactly that one message, create no MRW folder and map no order.
TEST(ExportChecksTest, RefusedExportWritesNothingAndSaysWhy) {
  ChainFixture f;
  f.AddOrder({.id_order = 1});
  test::WriteFile(f.dir.str() + "geheim", "geheim");
  fs::create_directories(f.host_folder + "L2ROOT_ORDER/1");
  fs::create_symlink(f.dir.str() + "geheim", f.host_folder + "L2ROOT_ORDER/1/Rechnung.pdf");
  EXPECT_FALSE(f.Transfer());
  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_NE(f.Messages()[0].find("Rechnung.pdf verweist auf eine Stelle außerhalb des Datenbankordners"),
            std::string::npos)
      << f.Messages()[0];
  EXPECT_FALSE(fs::exists(f.work_folder + "MRW"));
  EXPECT_TRUE(f.run.state().OrderIdMap.empty());
}

}  // namespace
}  // namespace mrw
