// A second start's request reaches the running window through the event loop and brings
// the window that takes input to the front.
#include "gui/raise_requests.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

#include "common/temp_dir.h"
#include "modal.h"

namespace mrw::gui {
namespace {

using namespace std::chrono_literals;

// A second start, answered by this process's event loop.
bool AskWhileTheLoopRuns(const std::string& folder) {
  auto asked = std::async(std::launch::async, [&] { return AskFirstInstanceToRaise(kMarrowbyWindowClass, folder, 3s); });
  while (asked.wait_for(0ms) != std::future_status::ready) QTest::qWait(10);
  QTest::qWait(20);
  return asked.get();
}

TEST(RaiseRequests, TheModalDialogElseTheMainWindowComesToTheFront) {
  mrw::test::TempDir dir;
  auto instance = SingleInstance::TryAcquire(kMarrowbyMutexText, kMarrowbyWindowClass, dir.str());
  ASSERT_TRUE(instance);
  QWidget main_window;
  QWidget other;  // what the user works in meanwhile
  main_window.show();
  other.show();
  RaiseRequests requests(*instance, main_window);

  other.activateWindow();
  main_window.showMinimized();
  QTest::qWait(20);
  ASSERT_TRUE(AskWhileTheLoopRuns(dir.str()));
  EXPECT_FALSE(main_window.isMinimized());
  EXPECT_EQ(QApplication::activeWindow(), &main_window);

  QMessageBox box(QMessageBox::NoIcon, "t", "offen", QMessageBox::Ok, &main_window);
  box.setObjectName("OpenBox");
  bool raised_box = false;
  auto seen = mrw::test::WhenModal("OpenBox", [&](QWidget* b) {
    other.activateWindow();
    QTest::qWait(20);
    EXPECT_TRUE(AskWhileTheLoopRuns(dir.str()));
    raised_box = QApplication::activeWindow() == b;
    b->close();
  });
  box.exec();
  EXPECT_TRUE(*seen);
  EXPECT_TRUE(raised_box);
}

}  // namespace
}  // namespace mrw::gui
