// "Speichern" through the controller on a demo host database: the package's hidden name
// until it is complete, one outcome (package, marks and log block together or none of
// them), a cancel that leaves nothing, the only-save ending; and the output folder and
// the send-folder clean-up.
#include "delivery/save.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "common/temp_dir.h"
#include "db/connection.h"
#include "db/table.h"
#include "delivery/output_folder.h"
#include "export/export_run.h"
#include "foundation/dates.h"
#include "foundation/user_mode.h"
#include "common/pg_cluster.h"
#include "db/pg_util.h"
#include "export/demo_host_database.h"
#include "shell/controller_fixture.h"

namespace mrw::delivery {
namespace {

namespace fs = std::filesystem;
using mrw::test::TempDir;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Today's orders of the demo database, saved into <tmp>/out/.
class SaveTest : public shell::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    Start();
    TickAllBoxes();
    controller_->fmClick();
    ASSERT_FALSE(controller_->orders().IsEmpty());
    view_.chosen_folders = {out_};
    controller_->FlatButton1Click();
  }
  // The GZS of every host order, by ID.
  std::map<int64_t, std::string> Histories() {
    std::map<int64_t, std::string> out;
    for (const auto& o : shell::test::ReadHostOrders(db_)) out[o.id] = o.gzs;
    return out;
  }
  std::string ExportLog() {
    return fs::exists(db_ + "MRW/exported.txt") ? mrw::test::ReadFile(db_ + "MRW/exported.txt") : "";
  }
  void ExpectNothingOfTheExport(const std::map<int64_t, std::string>& histories_before) {
    EXPECT_FALSE(controller_->LastSave().saved);
    EXPECT_TRUE(Names(out_).empty()) << Names(out_).front();
    EXPECT_EQ(Histories(), histories_before);
    EXPECT_EQ(ExportLog(), "");
  }
  std::string out_ = dir_.str() + "out";
};

TEST_F(SaveTest, PackageIsWrittenUnderItsHiddenNameAndRenamedWhenComplete) {
  std::set<std::string> seen;  // what the output folder held while the export ran
  view_.on_pump = [&] {
    for (const auto& name : Names(out_)) seen.insert(name);
  };
  view_.answers = {true};
  view_.editor_text = std::nullopt;  // the editor closed without "Weiter"
  controller_->fbsaveClick();

  const auto& r = controller_->LastSave();
  ASSERT_TRUE(r.saved) << (view_.messages.empty() ? "" : view_.messages.back());
  EXPECT_EQ(seen, std::set<std::string>{TemporaryPackageName(r.package_name)});
  EXPECT_EQ(Names(out_), std::vector<std::string>{r.package_name});
  EXPECT_EQ(r.package_path, out_ + "/" + r.package_name);
  EXPECT_NE(ExportLog().find(" Gespeichert " + r.package_name + " in " + out_ + "/ "), std::string::npos);
  EXPECT_EQ(view_.messages, std::vector<std::string>{SavedMessageHtml(r.package_path)});
  EXPECT_EQ(view_.questions, std::vector<std::string>{kNoteQuestion});
  EXPECT_EQ(view_.editor_runs, 1);
  EXPECT_EQ(view_.sounds, 0);
  // The bar said what was going on, and the cancel button went away again.
  EXPECT_EQ(view_.progress_texts.front(), "Auftrag 1 von " + std::to_string(ShownIds().size()));
  EXPECT_EQ(view_.progress_texts.back(), kPackingText);
  EXPECT_FALSE(view_.progress_visible || view_.cancel_visible);
}

// The package, the marks and the log block come together or not at all: a package that
// stays while its orders are unmarked would be sent again on the next try.
TEST_F(SaveTest, WhenTheOrdersCannotBeMarkedOrLoggedThePackageIsTakenBack) {
  struct Case {
    const char* what;
    std::function<std::function<void()>()> arrange;  // returns the undo
  };
  const std::vector<Case> cases = {
      {"the export log cannot be written",
       [this] {
         fs::create_directories(db_ + "MRW/exported.txt");
         return std::function<void()>([this] { fs::remove_all(db_ + "MRW/exported.txt"); });
       }},
      {"another user holds one of the orders",
       [this] {
         auto conn = std::make_shared<db::Connection>();
         conn->SetPath(db_);
         conn->Open();
         auto other = std::make_shared<db::Table>(*conn, "Auftraege.ADT");
         other->Open();
         EXPECT_TRUE(other->Locate("ID", ShownIds().back()));
         other->Edit();
         db::Settings().lock_wait_ms = 200;
         return std::function<void()>([conn, other] {
           other->Cancel();
           other->Close();
           db::Settings().lock_wait_ms = 3000;
         });
       }},
  };
  const auto initial = Histories();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.messages.clear();
    const auto before = Histories();
    auto undo = c.arrange();
    controller_->fbsaveClick();
    undo();
    ExpectNothingOfTheExport(before);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].rfind(shell::kNotMarkedMessage, 0), 0u) << view_.messages[0];
  }
  // Once the cause is gone, a retry marks and logs every order once.
  controller_->fbsaveClick();
  ASSERT_TRUE(controller_->LastSave().saved);
  const auto after = Histories();
  for (int32_t id : controller_->export_state().ExportedOrderIds) {
    // One marking line in front of the history the order had before the first try.
    const std::string& now = after.at(id);
    EXPECT_EQ(now.substr(now.find(" exportiert\r\n") + 13), initial.at(id)) << id;
  }
}

// The host tables on a server whose connection is lost while the orders are marked: the
// marks' transaction is gone, so the package must go too.
class ServerSaveTest : public shell::test::ControllerTest {
 protected:
  // "now" for the controller; the first time it is asked after `drop_next` was set, every
  // other session on the server's database ends (a restart, a broken network).
  struct DroppingClock : shell::Clock {
    std::function<void()> drop;
    mutable bool drop_next = false;
    DateTime Now() const override {
      if (drop_next) {
        drop_next = false;
        drop();
      }
      return EncodeDate(2024, 4, 3) + 14.5 / 24;
    }
  };
  std::map<int64_t, std::string> ServerHistories() {
    db::Connection c;
    c.SetKind(db::Connection::Kind::Remote);
    c.SetPath(server_db_);
    c.Open();
    db::Table t(c, "Auftraege.ADT");
    t.Open();
    std::map<int64_t, std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out[t.FieldByName("ID").AsInteger()] = t.FieldByName("GZS").AsString();
    return out;
  }
  std::string server_db_ = dir_.str() + "server db/";
};

TEST_F(ServerSaveTest, ALostConnectionWhileMarkingLeavesNeitherMarksNorPackage) {
  DemoDatabaseOptions o;
  o.orders = 300;
  o.seed = 5;
  o.today = shell::test::D(2024, 4, 3);
  o.server = mrw::test::PgCluster::Shared().NewDatabase();
  CreateDemoHostDatabase(server_db_, o);
  DroppingClock clock;
  clock.drop = [&] {
    db::PgConn admin(o.server, "test");
    admin.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
               "pid <> pg_backend_pid()",
               "test");
  };
  shell::ControllerOptions options = Options();
  options.out_dir_override = dir_.str() + "out";
  controller_ = std::make_unique<shell::Controller>(view_, clock, std::vector<std::string>{server_db_, "2", "12340"}, options);
  controller_->WMStartup();
  ASSERT_FALSE(view_.closed);
  TickAllBoxes();
  controller_->fmClick();
  ASSERT_FALSE(controller_->orders().IsEmpty());
  const auto before = ServerHistories();
  // The package is complete once the packing step is shown; the marking comes next.
  view_.on_pump = [&] {
    if (!view_.progress_texts.empty() && view_.progress_texts.back() == kPackingText) clock.drop_next = true;
  };

  controller_->fbsaveClick();

  EXPECT_FALSE(controller_->LastSave().saved);
  EXPECT_TRUE(Names(dir_.str() + "out").empty());
  EXPECT_EQ(ServerHistories(), before);
  EXPECT_FALSE(fs::exists(server_db_ + "MRW/exported.txt") && fs::file_size(server_db_ + "MRW/exported.txt") > 0);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].rfind(shell::kNotMarkedMessage, 0), 0u) << view_.messages[0];

  // The session is made again for the next try, which marks every order once.
  view_.on_pump = nullptr;
  controller_->fbsaveClick();
  EXPECT_TRUE(controller_->LastSave().saved) << (view_.messages.empty() ? "" : view_.messages.back());
}

TEST_F(SaveTest, AFailedPackageLeavesNothingAndNamesThePackageAskedFor) {
  // Where the hidden file would go there is a folder of that name: the package file
  // cannot be created.
  const auto before = Histories();
  // The package's name is only known once the save runs: block its hidden file then.
  view_.on_pump = [&] {
    if (!controller_->LastSave().package_name.empty()) {
      fs::create_directories(out_ + "/" + TemporaryPackageName(controller_->LastSave().package_name));
      view_.on_pump = nullptr;
    }
  };
  controller_->fbsaveClick();
  EXPECT_FALSE(controller_->LastSave().saved);
  ASSERT_FALSE(view_.messages.empty());
  const std::string name = controller_->LastSave().package_name;
  EXPECT_NE(view_.messages.back().find(out_ + "/" + name), std::string::npos) << view_.messages.back();
  EXPECT_EQ(view_.messages.back().find(".part"), std::string::npos) << view_.messages.back();
  fs::remove_all(out_ + "/" + TemporaryPackageName(name));
  ExpectNothingOfTheExport(before);
}

TEST_F(SaveTest, ACancelledSaveLeavesNothing) {
  for (int cancel_at : {2, 0}) {  // during the transfer; during the packing
    SCOPED_TRACE(cancel_at);
    const auto before = Histories();
    int pumps = 0;
    bool packing = false;
    view_.on_pump = [&] {
      packing = !view_.progress_texts.empty() && view_.progress_texts.back() == kPackingText;
      if ((cancel_at > 0 && ++pumps == cancel_at) || (cancel_at == 0 && packing)) controller_->CancelExportClick();
    };
    view_.progress_texts.clear();
    view_.messages.clear();
    controller_->fbsaveClick();
    EXPECT_TRUE(view_.messages.empty());
    ExpectNothingOfTheExport(before);
    EXPECT_FALSE(fs::exists(dir_.str() + "work/MRW")) << Names(dir_.str() + "work/MRW").size();
    EXPECT_FALSE(view_.cancel_visible);
  }
  view_.on_pump = nullptr;
  controller_->fbsaveClick();  // the next save is not cancelled
  EXPECT_TRUE(controller_->LastSave().saved);
}

TEST_F(SaveTest, OnlySaveEndsEverySaveWithTheSoundInsteadOfAMessage) {
  controller_->SetOnlySave(true);
  controller_->fbsaveClick();
  EXPECT_TRUE(controller_->LastSave().saved);
  EXPECT_EQ(view_.editor_runs, 0);  // "no" to the question: no editor, the default note
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(view_.sounds, 1);
  EXPECT_EQ(view_.pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});

  // Also a save that failed: the output folder is a file.
  fs::remove_all(out_);
  mrw::test::WriteFile(out_, "");
  controller_->fbsaveClick();
  EXPECT_FALSE(controller_->LastSave().saved);
  EXPECT_EQ(view_.sounds, 2);
}

TEST(AbandonedParts, OnlyThisProgramsOwnHiddenPackagesAreRemoved) {
  TempDir dir;
  const std::string own = TemporaryPackageName("3.Apr.2024[14.05]ws-anna[0F8FAD5B-D9CB-469F-A165-70867728950E].Qtf");
  struct Case {
    std::string name;
    bool old;
    bool removed;
  };
  const std::vector<Case> cases = {
      {own, true, true},
      {"." + own.substr(1, 20) + "[0F8FAD5B-D9CB-469F-A165-70867728950F].Qtf.part", false, false},  // recent
      {".kdenlive-projekt.part", true, false},
      {".paket.Qtf.part", true, false},
      {".x[0f8fad5b-d9cb-469f-a165-70867728950e].Qtf.part", true, false},  // lower case: not ours
      {"3.Apr.2024[14.05]ws-anna[0F8FAD5B-D9CB-469F-A165-70867728950E].Qtf", true, false},
  };
  for (const Case& c : cases) {
    mrw::test::WriteFile(dir / c.name, "x");
    if (c.old) fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  RemoveAbandonedPackageParts(dir.str());
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
}

// The desktop and program folders live in the test's folder.
class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"}) {
      const char* old = getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.str() + "config").c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  std::string program() const { return dir_.str() + "program/"; }
  std::string desktop_out() const { return dir_.str() + "Desktop/MRW_DATA/"; }
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(OutputFolderTest, FirstRunUsesDesktopFolderWithoutStoringIt) {
  EXPECT_EQ(ResolveOutDir(program()), desktop_out());
  EXPECT_TRUE(fs::is_directory(desktop_out()));
  EXPECT_FALSE(fs::exists(program() + "UserMode.INI"));
}

TEST_F(OutputFolderTest, ChosenFolderIsStoredQuotedAndUsedNext) {
  std::vector<std::string> offered;
  auto choose = [&](const std::string& initial, const std::string& title) {
    offered.push_back(initial);
    EXPECT_EQ(title, "Wählen Sie das Verzeichnis für die Ausgabedatei:");
    return dir_.str() + "Export";
  };
  EXPECT_EQ(ChooseOutDir(program(), choose), dir_.str() + "Export/");
  EXPECT_EQ(offered, std::vector<std::string>{desktop_out()});
  EXPECT_NE(mrw::test::ReadFile(program() + "UserMode.INI")
                .find("TF_Marrowby.OutDir=\"" + dir_.str() + "Export/\""),
            std::string::npos);
  // The stored folder is used even though it does not exist (the package step makes it).
  EXPECT_EQ(ResolveOutDir(program()), dir_.str() + "Export/");

  // Cancelling keeps the stored folder; a stored folder that is gone offers the default.
  auto cancel = [&](const std::string& initial, const std::string&) {
    offered.push_back(initial);
    return std::string();
  };
  EXPECT_EQ(ChooseOutDir(program(), cancel), desktop_out());
  EXPECT_EQ(ResolveOutDir(program()), dir_.str() + "Export/");
}

TEST_F(OutputFolderTest, OnlySaveIsStoredPerSettingsFolder) {
  std::string settings = dir_.str() + "db/marrowby_setup/";
  EXPECT_FALSE(ReadOnlySave(settings));
  StoreOnlySave(settings, true);
  EXPECT_TRUE(ReadOnlySave(settings));
  EXPECT_FALSE(ReadOnlySave(dir_.str() + "other/marrowby_setup/"));
}

TEST(SendFolder, CopiesOlderThanTwoWholeDaysAreDeleted) {
  TempDir dir;
  mrw::test::WriteFile(dir / "a.qtf", "x");
  mrw::test::WriteFile(dir / "B.QTF", "x");
  mrw::test::WriteFile(dir / "keep.txt", "x");
  DateTime now = NowLocal();
  CleanSendFolder(dir.str(), now + 47.0 / 24);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"B.QTF", "a.qtf", "keep.txt"}));
  CleanSendFolder(dir.str(), now + 49.0 / 24);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"keep.txt"});
}

TEST(SendFolder, WholeDaysDropTheRemainder) {
  EXPECT_EQ(WholeDaysBetween(10.0, 11.999), 1);
  EXPECT_EQ(WholeDaysBetween(12.0, 10.0), 2);
}

}  // namespace
}  // namespace mrw::delivery
