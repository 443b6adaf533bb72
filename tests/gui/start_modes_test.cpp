// The window's two unattended start modes: the automatic export of one order and the
// registration with its plain message.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/temp_dir.h"
#include "db/connection.h"
#include "db/table.h"
#include "delivery/output_folder.h"
#include "export/demo_host_database.h"
#include "gui/app_hooks.h"
#include "gui/main_window.h"
#include "modal.h"
#include "shell/clock.h"

namespace mrw::gui {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh window and controller, with all folders under one temporary directory.
// The hooks are installed before any window exists.
class StartModesTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallApplicationHooks(); }
  void TearDown() override {
    // The window is reset before the controller that was built on it. TearDown also runs after a
    // failed ASSERT.
    window_.reset();
    controller_.reset();
  }

  // Starts the window and lets the event loop run until it has closed (at most 20 s).
  void RunUntilClosed(std::vector<std::string> args, const std::string& program_file = "") {
    window_ = std::make_unique<MainWindow>();
    shell::ControllerOptions options;
    options.program_folder = dir_.str() + "program/";
    options.program_file = program_file;
    options.work_folder = dir_.str() + "work/";
    options.out_dir_override = out_;
    controller_ = std::make_unique<shell::Controller>(*window_, clock_, std::move(args), options);
    window_->Attach(*controller_);
    window_->show();
    // 2000 waits of 10 ms make the 20 s cap. The loop stops early once the window hides itself,
    // but it does not fail if the window never does, so tests check isVisible afterwards.
    for (int n = 0; n < 2000 && window_->isVisible(); ++n) QTest::qWait(10);
  }

  mrw::test::TempDir dir_;
  // These initialisers read dir_, so dir_ must stay declared before them.
  std::string db_ = dir_.str() + "db/";
  std::string out_ = dir_.str() + "out/";
  // The fixed clock's date matches the demo database's "today" in the automatic test, so
  // date-dependent results do not change from run to run.
  shell::FixedClock clock_{EncodeDate(2024, 4, 3) + 0.6};
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<shell::Controller> controller_;
};

TEST_F(StartModesTest, TheAutomaticModeSavesTheOrderAndCloses) {
  DemoDatabaseOptions o;
  o.orders = 200;
  o.seed = 5;
  o.today = EncodeDate(2024, 4, 3);
  CreateDemoHostDatabase(db_, o);
  delivery::StoreOnlySave(db_ + "marrowby_setup/", true);
  std::string number;
  {
    db::Connection conn;
    conn.SetPath(db_);
    conn.Open();
    db::Table t(conn, "Auftraege.ADT");
    t.Open();
    // The order to export is the first one whose POT is 2.
    t.SetFilter("POT=2");
    t.SetFiltered(true);
    t.First();
    number = t.FieldByName("ID_ORDER").AsString();
  }
  // The only question of a save: whether to add a message. No.
  auto asked = mrw::test::WhenModal("FSB_BOX", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
  RunUntilClosed({db_, "1", "12340", number, "", "AUTOMODE"});
  EXPECT_TRUE(*asked);
  EXPECT_FALSE(window_->isVisible());
  ASSERT_TRUE(controller_->LastSave().saved);
  EXPECT_EQ(controller_->export_state().ExportedOrderIds.size(), 1u);
  // Exactly one file ends up in the output folder, because out_dir_override points the save there.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
}

TEST_F(StartModesTest, ARegistrationThatCannotWriteSaysSoInPlainText) {
  const std::string program_folder = dir_.str() + "prog/";
  // A directory at the menu file's path makes writing the menu file fail.
  fs::create_directories(program_folder + "ZS.MNU");  // a folder where the menu file belongs
  QString text;
  auto told = mrw::test::WhenModal("PlainMessage", [&text](QWidget* box) {
    text = static_cast<QMessageBox*>(box)->text();
    // The box must show plain text, so the path in the message appears as it is.
    EXPECT_EQ(static_cast<QMessageBox*>(box)->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8(kApplicationTitle));
    QTest::keyClick(box, Qt::Key_Return);
  });
  // The path expected in the message below comes from the folder of this program file, "prog/",
  // not from options.program_folder.
  RunUntilClosed({"INSTALL"}, program_folder + "Marrowby");
  EXPECT_TRUE(*told);
  EXPECT_TRUE(text.startsWith(QString::fromUtf8("Die Menüdatei " + program_folder + "ZS.MNU kann nicht geschrieben werden.")))
      << text.toStdString();
  EXPECT_FALSE(window_->isVisible());
}

}  // namespace
}  // namespace mrw::gui
