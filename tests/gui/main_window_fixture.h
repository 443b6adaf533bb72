// The main window driven as a user would: real widgets on the offscreen platform, the
// controller behind them on a demo host database with a fixed "today".
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "common/temp_dir.h"
#include "export/demo_host_database.h"
#include "gui/app_hooks.h"
#include "gui/main_window.h"
#include "gui/order_grid.h"
#include "gui/orders_model.h"
#include "shell/clock.h"

namespace mrw::gui::window_test {

inline DateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Answers the modal windows that come up, in order: each step acts on the next modal
// widget of its name that it has not acted on yet. `done` counts the steps taken.
class ModalScript {
 public:
  using Step = std::pair<QString, std::function<void(QWidget*)>>;
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  size_t done() const { return next_; }

 private:
  void Poll() {
    if (next_ >= steps_.size()) return timer_.stop();
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w == last_ || w->objectName() != steps_[next_].first) return;
    last_ = w;
    steps_[next_++].second(w);
  }
  std::vector<Step> steps_;
  size_t next_ = 0;
  QPointer<QWidget> last_;
  QTimer timer_;
};

// Types any text, umlauts included (QTest's key clicks know ASCII only).
inline void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
}

inline void PressEscape(QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }
inline void PressEnter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallApplicationHooks();
    DemoDatabaseOptions o;
    o.orders = 600;
    o.seed = 5;
    o.today = D(2024, 4, 3);
    CreateDemoHostDatabase(db_, o);
  }
  void TearDown() override {
    window_.reset();
    controller_.reset();
  }

  void Start(std::vector<std::string> args = {}) {
    if (args.empty()) args = {db_, "1", "12340"};
    window_ = std::make_unique<MainWindow>();
    shell::ControllerOptions options;
    options.program_folder = dir_.str() + "program/";
    options.work_folder = dir_.str() + "work/";
    options.out_dir_override = out_;
    controller_ = std::make_unique<shell::Controller>(*window_, clock_, std::move(args), options);
    window_->Attach(*controller_);
    window_->show();
    QApplication::processEvents();  // the posted start message
    QApplication::processEvents();
  }

  template <class T>
  T* W(const char* name) {
    T* w = window_->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  OrderGrid* Grid() { return W<OrderGrid>("DBGrid_ORDERSMRWX"); }
  QString Cell(int row, int column) { return window_->ordersModel()->index(row, column).data().toString(); }
  int Rows() {
    auto* m = window_->ordersModel();
    while (m->canFetchMore({})) m->fetchMore({});
    return m->rowCount();
  }
  void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
    OrderGrid* g = Grid();
    g->scrollTo(window_->ordersModel()->index(row, 1));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, mods, g->visualRect(window_->ordersModel()->index(row, 1)).center());
  }
  // What the filtered host table holds, in view order, read through the cursor.
  std::vector<std::string> CursorIds() {
    std::vector<std::string> ids;
    db::Table& t = controller_->orders();
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID_ORDER").AsString());
    return ids;
  }

  mrw::test::TempDir dir_;
  std::string db_ = dir_.str() + "db/";
  std::string out_ = dir_.str() + "out";
  shell::FixedClock clock_{D(2024, 4, 3) + 0.6};
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<shell::Controller> controller_;
};

}  // namespace mrw::gui::window_test
