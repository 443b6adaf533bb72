// mrw export as a user calls it, on a demo host database made with mrw demo-db.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/mrw_run.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mrw::test::TempDir;
using mrw::test::Quote;
using mrw::test::Result;
using mrw::test::RunMrw;

// The exported log is split on "\r\n" with this, and the command output on "\n".
std::vector<std::string> Lines(const std::string& text, const std::string& sep = "\n") {
  return mrw::test::Split(text, sep);
}

// A tab is appended before splitting so the last cell is also followed by a separator. A list row
// is expected to give six cells: ID, ID_ORDER, Typ, Date, KNR, AdressName.
std::vector<std::string> Cells(const std::string& line) { return Lines(line + "\t", "\t"); }

// Each test gets a fresh scratch folder holding a 300-order demo database built with a fixed seed
// and date. This makes the rows every range shows repeatable.
class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    Result r = RunMrw(scratch_, "demo-db " + Quote(db_) + " --orders 300 --seed 5 --today 03.04.2024");
    ASSERT_EQ(r.code, 0) << r.err;
  }
  TempDir scratch_;
  std::string db_ = scratch_ / "host db";
  // Pinning today to 03.04.2024 makes woche always mean 31.03.2024 to 06.04.2024, whatever the
  // clock says.
  const std::string week_ = " --today 03.04.2024 --range woche";
};

TEST_F(ExportCommand, ListShowsStatusAndTheRowsOfTheRange) {
  Result r = RunMrw(scratch_, "export " + Quote(db_) + week_ + " --list");
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u);
  // The --list output has a range heading, then a warning line, then the column header, then one
  // tab-separated row per order.
  EXPECT_EQ(lines[0], " Woche vom 31.03.2024 bis 06.04.2024");
  EXPECT_EQ(lines[2], "ID\tID_ORDER\tTyp\tDate\tKNR\tAdressName");
  EXPECT_EQ(lines[1].empty(), lines.size() > 3);  // the warning exactly when nothing shows
  const std::set<std::string> week = {"31.03.2024", "01.04.2024", "02.04.2024", "03.04.2024",
                                      "04.04.2024", "05.04.2024", "06.04.2024"};
  for (size_t i = 3; i < lines.size(); ++i) {
    auto cells = Cells(lines[i]);
    ASSERT_EQ(cells.size(), 6u) << lines[i];
    // cells[3] is the Date column, and every listed row must fall on one of the seven days.
    EXPECT_TRUE(week.count(cells[3])) << lines[i];
  }

  // An explicit date range covering the same days must list identical lines. Only the heading
  // differs, Bereich instead of Woche.
  Result range = RunMrw(scratch_, "export " + Quote(db_) + " --today 03.04.2024 --range 31.03.2024-06.04.2024 --list");
  ASSERT_EQ(range.code, 0) << range.err;
  auto range_lines = Lines(range.out);
  EXPECT_EQ(range_lines[0], " Bereich vom 31.03.2024 bis 06.04.2024");
  EXPECT_EQ(std::vector<std::string>(range_lines.begin() + 1, range_lines.end()),
            std::vector<std::string>(lines.begin() + 1, lines.end()));
}

TEST_F(ExportCommand, ExportsMarkedOrdersInTheGivenOrder) {
  Result list = RunMrw(scratch_, "export " + Quote(db_) + " --today 03.04.2024 --range 30tage --list");
  ASSERT_EQ(list.code, 0) << list.err;
  auto lines = Lines(list.out);
  ASSERT_GE(lines.size(), 5u) << list.out;
  // cells[1] is ID_ORDER, the number --orders expects.
  std::string first = Cells(lines[3])[1], second = Cells(lines[4])[1];
  ASSERT_NE(first, second);

  const std::string out = scratch_ / "out";
  // The orders are passed as second,first, and the log below must keep that given order rather
  // than the list order.
  Result r = RunMrw(scratch_, "export " + Quote(db_) + " --today 03.04.2024 --range 30tage --orders " + second +
                               "," + first + " --message 'Grüße' --out " + Quote(out));
  ASSERT_EQ(r.code, 0) << r.err;
  auto path = Lines(r.out);
  ASSERT_EQ(path.size(), 1u);
  // stdout holds only the package path, which lies directly in --out and ends with .Qtf.
  EXPECT_EQ(fs::path(path[0]).parent_path(), fs::path(out));
  EXPECT_TRUE(fs::is_regular_file(path[0]));
  EXPECT_EQ(path[0].substr(path[0].size() - 4), ".Qtf");
  // The wizard's message, as plain text: the path where the window has its link.
  EXPECT_NE(r.err.find("Die erzeugten Datei finden Sie hier:\n" + path[0] + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Klicken"), std::string::npos) << r.err;

  // The export writes one line per exported order to MRW/exported.txt in the database folder. Each
  // order number appears there between spaces.
  auto log = Lines(mrw::test::ReadFile(db_ + "/MRW/exported.txt"), "\r\n");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find(" " + second + " "), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(" " + first + " "), std::string::npos) << log[1];
  // The first line also names the package file and its output folder, with a trailing slash.
  EXPECT_NE(log[0].find("Gespeichert " + fs::path(path[0]).filename().string() + " in " + out + "/ "),
            std::string::npos);
}

// What killed runs leave (work folders, hidden package files) goes at the next start, as
// soon as no live owner holds its lock; what a live owner holds stays.
TEST_F(ExportCommand, LeftoversOfKilledRunsAreRemovedAtTheNextStart) {
  // Leftover work folders are planted in QMTempDir under the scratch folder. The final listing
  // shows that the export cleans this folder.
  const fs::path temp = scratch_.path() / "QMTempDir";
  fs::create_directories(temp);
  // The folder is made owner-only (0700).
  fs::permissions(temp, fs::perms::owner_all, fs::perm_options::replace);
  // Builds a fake work folder holding a table file and, if asked, an .owner.lock file.
  auto make = [&](const std::string& name, bool lock_file) {
    fs::create_directories(temp / name / "MRW");
    mrw::test::WriteFile((temp / name / "MRW/Auftraege.ADT").string(), "x");
    if (lock_file) mrw::test::WriteFile((temp / name / ".owner.lock").string(), "");
  };
  // A live process whose lock is free (its pid says nothing), a pid no process has, and a
  // folder whose owner holds its lock.
  const std::string free_lock = "mrw_export_" + std::to_string(getpid());
  const std::string dead_pid = "mrw_export_999999999";
  const std::string held = "mrw_export_1";
  make(free_lock, true);
  make(dead_pid, false);
  make(held, true);
  make("mrw_root", true);  // a killed wizard's: nobody holds its lock
  // The test takes the exclusive flock itself to stand for a live owner. LOCK_NB makes the call
  // fail at once instead of waiting if the lock is already taken.
  int held_fd = ::open((temp / held / ".owner.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);

  const fs::path out = scratch_.path() / "out";
  // Hidden packages of earlier saves (this program's own names only are ever removed).
  auto part = [](const char* who, char last) {
    // The three names follow the same hidden-package pattern and differ only in the middle word
    // and the last character.
    return std::string(".3.Apr.2024[14.05]") + who + "[0F8FAD5B-D9CB-469F-A165-70867728950" + last + "].Qtf.part";
  };
  const std::string abandoned_part = part("abandoned", 'A'), recent_part = part("recent", 'B'),
                    writing_part = part("writing", 'C');
  mrw::test::WriteFile((out / abandoned_part).string(), "half");
  mrw::test::WriteFile((out / recent_part).string(), "half");
  mrw::test::WriteFile((out / writing_part).string(), "half");
  // abandoned and writing are backdated five minutes, while recent stays fresh. Old and unlocked
  // must go; fresh must stay even though unlocked; old but locked must stay.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(out / abandoned_part, old);
  fs::last_write_time(out / writing_part, old);
  int writing_fd = ::open((out / writing_part).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writing_fd, LOCK_EX | LOCK_NB), 0);

  // Both descriptors are closed only after the run, so the locks are held for the whole export.
  Result r = RunMrw(scratch_, "export " + Quote(db_) + week_ + " --out " + Quote(out.string()));
  ::close(held_fd);
  ::close(writing_fd);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(temp / free_lock));
  EXPECT_FALSE(fs::exists(temp / dead_pid));
  EXPECT_TRUE(fs::exists(temp / held / "MRW/Auftraege.ADT"));
  // mrw_root itself stays, but its MRW contents must be removed.
  EXPECT_FALSE(fs::exists(temp / "mrw_root/MRW"));
  EXPECT_FALSE(fs::exists(out / abandoned_part));
  EXPECT_TRUE(fs::exists(out / recent_part));
  EXPECT_TRUE(fs::exists(out / writing_part));
  // The run's own folder is gone too.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(temp)) left.push_back(e.path().filename().string());
  // The directory iteration order is unspecified, so the names are sorted before comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{held, "mrw_root"}));
}

TEST_F(ExportCommand, FailuresExitOneAndLeaveNoPackage) {
  const std::string out = scratch_ / "out";
  // A database folder that does not exist fails with the connection message and exit 1.
  Result missing = RunMrw(scratch_, "export " + Quote(scratch_ / "nowhere") + " --out " + Quote(out));
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("Verbindung zur Datenbank konnte nicht aufgebaut werden."), std::string::npos);

  // An order number not shown in the week must be named in the error.
  Result not_shown = RunMrw(scratch_, "export " + Quote(db_) + week_ + " --orders 999999999 --out " + Quote(out));
  EXPECT_EQ(not_shown.code, 1);
  EXPECT_NE(not_shown.err.find("999999999"), std::string::npos) << not_shown.err;

  // No demo order falls in this 2030 range. After all three failures, out must be absent or empty.
  Result empty = RunMrw(scratch_, "export " + Quote(db_) + " --today 03.04.2024 --range 01.01.2030-02.01.2030 --out " +
                                   Quote(out));
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find("Für den gewählten Bereich keine Aufträge."), std::string::npos) << empty.err;
  EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
}

TEST_F(ExportCommand, WrongArgumentsAreUsageErrors) {
  // Each of these must be a usage error with exit 2. They cover no arguments, an extra operand, an
  // unknown range word, an impossible date, a reversed range, an empty or non-numeric --orders
  // item, --send alone, --account office, and --send together with --out.
  for (const std::string& args :
       {std::string(), Quote(db_) + " more", Quote(db_) + " --range morgen", Quote(db_) + " --today 31.02.2024",
        Quote(db_) + " --range 06.04.2024-31.03.2024", Quote(db_) + " --orders 1,,2", Quote(db_) + " --orders x",
        Quote(db_) + " --send", Quote(db_) + " --account office",
        Quote(db_) + " --send a@b.de --out " + Quote(scratch_ / "out")}) {
    Result r = RunMrw(scratch_, "export " + args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.err.find("Aufruf: mrw export"), std::string::npos) << args;
  }
}

TEST_F(ExportCommand, AutoExportsExactlyTheOrderOrRefusesIt) {
  Result list = RunMrw(scratch_, "export " + Quote(db_) + " --today 03.04.2024 --range 30tage --list");
  ASSERT_EQ(list.code, 0) << list.err;
  auto lines = Lines(list.out);
  ASSERT_GE(lines.size(), 4u) << list.out;
  const std::string number = Cells(lines[3])[1];
  const std::string out = scratch_ / "out";

  // Only-save off: the order would be sent, and without a recipient nothing goes out.
  Result no_recipient = RunMrw(scratch_, "export " + Quote(db_) + " --auto " + number + " --out " + Quote(out));
  EXPECT_EQ(no_recipient.code, 1);
  EXPECT_NE(no_recipient.err.find("--send"), std::string::npos) << no_recipient.err;

  // Sets MRW.OnlySave to 1 in the MODE section of UserMode.INI, so the same --auto call now saves
  // a package instead.
  Result on = RunMrw(scratch_, "ini set " + Quote(db_ + "/marrowby_setup/UserMode.INI") + " MODE MRW.OnlySave 1");
  ASSERT_EQ(on.code, 0) << on.err;
  Result saved = RunMrw(scratch_, "export " + Quote(db_) + " --auto " + number + " --out " + Quote(out));
  ASSERT_EQ(saved.code, 0) << saved.err;
  ASSERT_EQ(Lines(saved.out).size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(Lines(saved.out)[0]));
  auto log = Lines(mrw::test::ReadFile(db_ + "/MRW/exported.txt"), "\r\n");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" " + number + " "), std::string::npos) << log[0];

  // The first data row after the query's header is an order with POT=1. It is expected to be
  // refused as an invoice or credit note.
  Result invoices = RunMrw(scratch_, "query " + Quote(db_) + " Auftraege --filter POT=1 --fields ID_ORDER");
  ASSERT_GE(Lines(invoices.out).size(), 2u) << invoices.err;
  const std::string invoice = Lines(invoices.out)[1];
  // The wizard's text, and on the command line which of the reasons it was.
  const std::pair<std::string, std::string> refusals[] = {
      {number + " OR POT=1", "keine Auftragsnummer"}, {"abc", "keine Auftragsnummer"},
      {"", "keine Auftragsnummer"},                   {"999999999", "Einen Auftrag mit dieser Nummer gibt es nicht."},
      {invoice, "(Rechnung oder Gutschrift)"}};
  // Each refusal prints the generic wizard sentence, then a line naming the rejected --auto value,
  // then the specific reason.
  for (const auto& [refused, reason] : refusals) {
    Result r = RunMrw(scratch_, "export " + Quote(db_) + " --auto " + Quote(refused) + " --out " + Quote(out));
    EXPECT_EQ(r.code, 1) << refused;
    EXPECT_NE(r.err.find("Der gewählte Auftrag entspricht nicht den Export-Bedingungen."), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("mrw export: --auto " + refused + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  }
  // None of the refused calls may have added a log line; only the one from the saved run remains.
  EXPECT_EQ(Lines(mrw::test::ReadFile(db_ + "/MRW/exported.txt"), "\r\n").size(), 1u);

  // --auto cannot be combined with --range, --orders or --list, and each combination exits 2.
  for (const std::string& wrong : {std::string(" --range woche"), std::string(" --orders 1"), std::string(" --list")}) {
    EXPECT_EQ(RunMrw(scratch_, "export " + Quote(db_) + " --auto " + number + wrong).code, 2) << wrong;
  }
}

TEST_F(ExportCommand, TwoProcessesAtOnceBothLogTheirBlocks) {
  Result list = RunMrw(scratch_, "export " + Quote(db_) + " --today 03.04.2024 --range 30tage --list");
  auto lines = Lines(list.out);
  ASSERT_GE(lines.size(), 7u) << list.out;
  std::string a = Cells(lines[3])[1] + "," + Cells(lines[4])[1];
  std::string b = Cells(lines[5])[1] + "," + Cells(lines[6])[1];
  const std::string common = "export " + Quote(db_) + " --today 03.04.2024 --range 30tage --out " + Quote(scratch_ / "out");
  // Both exports start in the background inside one subshell with TMPDIR pointing at scratch, and
  // wait holds the shell until both have finished.
  std::string cmd = "(TMPDIR=" + Quote(scratch_.str()) + " " + Quote(MRW_BIN) + " " + common + " --orders " + a +
                    " >" + Quote(scratch_ / "a.out") + " 2>" + Quote(scratch_ / "a.err") + " & TMPDIR=" + Quote(scratch_.str()) + " " +
                    Quote(MRW_BIN) + " " + common + " --orders " + b + " >" + Quote(scratch_ / "b.out") +
                    " 2>" + Quote(scratch_ / "b.err") + " & wait)";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string pa = mrw::test::ReadFile(scratch_ / "a.out"), pb = mrw::test::ReadFile(scratch_ / "b.out");
  // Only the first stdout line is kept, the package path; the checks below require it to be a real
  // file.
  pa = pa.substr(0, pa.find('\n'));
  pb = pb.substr(0, pb.find('\n'));
  ASSERT_TRUE(fs::is_regular_file(pa)) << mrw::test::ReadFile(scratch_ / "a.err");
  ASSERT_TRUE(fs::is_regular_file(pb)) << mrw::test::ReadFile(scratch_ / "b.err");

  auto log = Lines(mrw::test::ReadFile(db_ + "/MRW/exported.txt"), "\r\n");
  // Two orders per process give four log lines in all.
  ASSERT_EQ(log.size(), 4u);
  // The text before ".Qtf" identifies a line's package, and a line without it maps to an empty
  // string.
  auto package_of = [](const std::string& line) {
    return line.find(".Qtf") == std::string::npos ? std::string() : line.substr(0, line.find(".Qtf"));
  };
  // Each block is one package's two lines, whichever came first.
  EXPECT_EQ(package_of(log[0]), package_of(log[1]));
  EXPECT_EQ(package_of(log[2]), package_of(log[3]));
  // Two different packages in the two blocks show that the processes' lines were not interleaved.
  EXPECT_NE(package_of(log[0]), package_of(log[2]));
}

}  // namespace

namespace {

// The log is read on every workstation and the printed path is handed on: a folder given
// relative to where mrw was started must appear in both as the folder it named.
TEST_F(ExportCommand, ARelativeOutputFolderIsLoggedAndPrintedInFull) {
  // The cd makes ./out relative to the scratch folder, and the stdout and stderr capture files
  // land there too.
  const std::string cmd = "cd " + Quote(scratch_.str()) + " && TMPDIR=" + Quote(scratch_.str()) + " " + Quote(MRW_BIN) +
                          " export " + Quote(db_) + week_ + " --out ./out >stdout 2>stderr";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << mrw::test::ReadFile(scratch_ / "stderr");
  const std::string printed = Lines(mrw::test::ReadFile(scratch_ / "stdout"))[0];
  // canonical resolves the scratch path fully, so the comparison uses the absolute folder that
  // ./out named, plus a trailing slash.
  const std::string out_dir = fs::canonical(scratch_ / "out").string() + "/";
  // An rfind at position 0 returning 0 means the printed path starts with that absolute folder.
  EXPECT_EQ(printed.rfind(out_dir, 0), 0u) << printed;
  EXPECT_TRUE(fs::is_regular_file(printed)) << printed;
  const std::string log = mrw::test::ReadFile(db_ + "/MRW/exported.txt");
  // The log must record the package as ".Qtf in <absolute folder>/ " and not as the relative ./out
  // form.
  EXPECT_NE(log.find(".Qtf in " + out_dir + " "), std::string::npos) << log;
}

}  // namespace
