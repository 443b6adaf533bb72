// The main window driven as a user would: real widgets on the offscreen platform, the
// controller behind them on a demo host database with a fixed "today".
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "archive/extract.h"
#include "archive/reader.h"
#include "main_window_fixture.h"
#include "export/demo_host_database.h"
#include "gui/app_hooks.h"
#include "gui/date_field.h"
#include "gui/main_window.h"
#include "gui/order_grid.h"
#include "gui/orders_model.h"
#include "gui/slot_guard.h"
#include "gui/type_grid.h"
#include "foundation/errors.h"
#include "shell/clock.h"

namespace mrw::gui {
namespace {

namespace fs = std::filesystem;
using namespace mrw::gui::window_test;

TEST_F(MainWindowTest, NormalStartShowsTheDatabaseAndTodaysOrders) {
  Start();
  EXPECT_EQ(window_->windowTitle().toStdString(), "Auftrag-Export,  Datenbank: " + db_);
  EXPECT_EQ(W<QLabel>("fcStatusBar1Panel0")->text(), " Heute: 03.04.2024");
  EXPECT_TRUE(W<QToolButton>("fd")->isChecked());
  EXPECT_FALSE(W<QPushButton>("FlatButton_next")->isEnabled());
  EXPECT_EQ(W<DateField>("dcdatebegin")->date(), QDate(2024, 4, 3));
  // The grid shows what the controller's view holds, without having moved its cursor.
  const auto ids = CursorIds();
  ASSERT_EQ(Rows(), static_cast<int>(ids.size()));
  for (int r = 0; r < Rows(); ++r) {
    EXPECT_EQ(Cell(r, 0).toStdString(), ids[static_cast<size_t>(r)]);
    EXPECT_EQ(Cell(r, 2), "03.04.2024");
  }
  auto* header = Grid()->horizontalHeader();
  EXPECT_EQ(window_->ordersModel()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Kundenn.");
  EXPECT_EQ(header->sectionSize(1), 63);
  EXPECT_EQ(header->sectionSize(2), 75);
  auto* notice = W<QLabel>("HTMLabel1");
  EXPECT_TRUE(notice->text().contains("Nur Speichern benutzen (An/Aus)"));
  // The notice works its size out itself, as a plain label of the same text would.
  QLabel plain;
  plain.setTextFormat(Qt::RichText);
  plain.setContentsMargins(notice->contentsMargins());
  plain.setFont(notice->font());
  plain.setText(notice->text());
  EXPECT_EQ(notice->sizeHint(), plain.sizeHint());
  EXPECT_EQ(notice->minimumSizeHint(), plain.minimumSizeHint());
  EXPECT_EQ(notice->size().height(), plain.sizeHint().height());
  // Only-save is off: the account box, "Senden" and the folder button are there.
  EXPECT_FALSE(W<QComboBox>("DCAC")->isHidden());
  EXPECT_FALSE(W<QPushButton>("fbsend")->isHidden());
}

TEST_F(MainWindowTest, RangeButtonsAndDateEditsChooseTheView) {
  Start();
  QTest::mouseClick(W<QToolButton>("fw"), Qt::LeftButton);
  EXPECT_EQ(W<QLabel>("fcStatusBar1Panel0")->text(), " Woche vom 31.03.2024 bis 06.04.2024");
  EXPECT_TRUE(W<QToolButton>("fw")->isChecked());
  EXPECT_FALSE(W<QToolButton>("fd")->isChecked());
  EXPECT_EQ(W<DateField>("dcdatebegin")->date(), QDate(2024, 3, 31));  // written guarded: no range change
  EXPECT_EQ(W<QLabel>("fcStatusBar1Panel0")->text(), " Woche vom 31.03.2024 bis 06.04.2024");
  // A click on the pressed button leaves it pressed.
  QTest::mouseClick(W<QToolButton>("fw"), Qt::LeftButton);
  EXPECT_TRUE(W<QToolButton>("fw")->isChecked());

  // A typed range releases the buttons.
  auto* begin = W<DateField>("dcdatebegin");
  begin->Take(QDate(2024, 3, 20));
  EXPECT_EQ(W<QLabel>("fcStatusBar1Panel0")->text(), " Bereich vom 20.03.2024 bis 06.04.2024");
  EXPECT_FALSE(W<QToolButton>("fw")->isChecked());
  EXPECT_EQ(Rows(), static_cast<int>(CursorIds().size()));

  // End before begin: the message, and nothing else changes.
  ModalScript script({{"FSB_BOX", PressEscape}});
  W<DateField>("dcdateend")->Take(QDate(2024, 3, 1));
  EXPECT_EQ(script.done(), 1u);
  EXPECT_EQ(W<QLabel>("fcStatusBar1Panel0")->text(), " Bereich vom 20.03.2024 bis 06.04.2024");

  // A range without orders: the red warning and both buttons off; a range with orders again.
  begin->Take(QDate(2023, 1, 1));
  W<DateField>("dcdateend")->Take(QDate(2023, 1, 2));
  EXPECT_EQ(W<QLabel>("fcStatusBar1Panel1")->text(), "Für den gewählten Bereich keine Aufträge.");
  EXPECT_FALSE(W<QPushButton>("fbsave")->isEnabled());
  EXPECT_EQ(Rows(), 0);
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  EXPECT_EQ(W<QLabel>("fcStatusBar1Panel1")->text(), "");
  EXPECT_TRUE(W<QPushButton>("fbsave")->isEnabled());
}

TEST_F(MainWindowTest, TypesButtonShowsTheTypeGridAndItsBoxesFilter) {
  Start();
  const int compact = window_->height();
  EXPECT_EQ(window_->DesignHeight(), 339);
  auto* types = W<QToolButton>("ftypset");
  auto* hidden = window_->findChild<TypeGrid*>("editgrid");
  EXPECT_TRUE(!hidden || hidden->isHidden());
  QTest::mouseClick(types, Qt::LeftButton);
  auto* grid = W<TypeGrid>("editgrid");
  EXPECT_FALSE(grid->isHidden());
  EXPECT_EQ(window_->DesignHeight(), 523);
  EXPECT_EQ(window_->height() - compact, 523 - 339);
  // The grid fills the pane below the button with a 10-pixel gap.
  EXPECT_EQ(grid->geometry().top(), types->geometry().bottom() + 11);
  EXPECT_TRUE(grid->Checked(1, 1));  // no settings file: finished quotations
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  const int before = Rows();
  // Tick "Unfertige" of the order confirmations: more rows, the choice is stored.
  const QRect box = grid->BoxRect(2, 5);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
  EXPECT_TRUE(controller_->type_filter().Checked(selection::TypeColumn::Unfinished, 5));
  EXPECT_GT(Rows(), before);
  EXPECT_EQ(Rows(), static_cast<int>(CursorIds().size()));
  QTest::mouseClick(types, Qt::LeftButton);
  EXPECT_TRUE(grid->isHidden());
  EXPECT_EQ(window_->height(), compact);
}

TEST_F(MainWindowTest, TitleClicksSortByTheirIndexTags) {
  Start();
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  auto* header = Grid()->horizontalHeader();
  auto click_title = [&](int section) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
  };
  const auto natural = CursorIds();
  click_title(3);  // "Kundenn.": no tag, nothing changes
  EXPECT_EQ(controller_->orders().Index(), "");
  click_title(2);  // "Datum"
  EXPECT_EQ(controller_->orders().Index(), "DATE");
  const int n = Rows();
  ASSERT_GT(n, 2);
  std::vector<QDate> dates;
  for (int r = 0; r < n; ++r) dates.push_back(QDate::fromString(Cell(r, 2), "dd.MM.yyyy"));
  EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()) || std::is_sorted(dates.rbegin(), dates.rend()));
  click_title(0);  // "Nummer"
  EXPECT_EQ(controller_->orders().Index(), "ID_ORDER");
  std::vector<long long> numbers;
  for (int r = 0; r < Rows(); ++r) numbers.push_back(Cell(r, 0).toLongLong());
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) || std::is_sorted(numbers.rbegin(), numbers.rend()));
  EXPECT_EQ(numbers.size(), natural.size());
}

TEST_F(MainWindowTest, TheGridReadsTheRowsItShowsAndTheRestOfItsFirstBatchOnceDrawn) {
  Start();
  OrdersModel* model = window_->ordersModel();
  const int shown = Grid()->RowsBeforeDrawing();
  // Every date: more rows than the grid shows at its size.
  W<DateField>("dcdatebegin")->Take(QDate(1990, 1, 1));
  const auto ids = CursorIds();
  ASSERT_GT(static_cast<int>(ids.size()), shown);
  EXPECT_EQ(model->rowCount(), shown);
  for (int r = 0; r < shown; ++r) EXPECT_EQ(Cell(r, 0).toStdString(), ids[static_cast<size_t>(r)]);
  // Once drawn, the rest of the first batch (more come by scrolling); but a view read
  // anew in between waits for its own drawing.
  Grid()->viewport()->repaint();
  W<DateField>("dcdatebegin")->Take(QDate(1990, 1, 2));
  QCoreApplication::sendPostedEvents(Grid(), QEvent::MetaCall);
  EXPECT_EQ(model->rowCount(), shown);
  W<DateField>("dcdatebegin")->Take(QDate(1990, 1, 1));
  Grid()->viewport()->repaint();
  QApplication::processEvents();
  const int batch = std::min(static_cast<int>(ids.size()), OrdersModel::kFetchStep);
  EXPECT_EQ(model->rowCount(), batch);
  for (int r = 0; r < batch; ++r) EXPECT_EQ(Cell(r, 0).toStdString(), ids[static_cast<size_t>(r)]);

  // A hidden grid is not drawn: it reads the whole first batch at once.
  window_->hide();
  W<DateField>("dcdatebegin")->Take(QDate(1991, 1, 1));
  EXPECT_EQ(model->rowCount(), std::min(static_cast<int>(CursorIds().size()), OrdersModel::kFetchStep));
}

TEST_F(MainWindowTest, MarkedRowsAreSavedInMarkingOrderWithTheNoteTypedInTheEditor) {
  Start();
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  ASSERT_GE(Rows(), 8);
  // Mark rows 7, 3, 5 with Ctrl+click; mark and unmark 1 with Space.
  ClickRow(7, Qt::ControlModifier);
  ClickRow(3, Qt::ControlModifier);
  ClickRow(1);
  QTest::keyClick(Grid(), Qt::Key_Space);
  QTest::keyClick(Grid(), Qt::Key_Space);
  ClickRow(5, Qt::ControlModifier);
  ASSERT_EQ(controller_->marks().Count(), 3u);
  const QString first_label = window_->ordersModel()->headerData(7, Qt::Vertical, Qt::DisplayRole).toString();
  EXPECT_EQ(first_label, Cell(7, 0));  // the mark's label shows in the grid
  const std::vector<QString> expected = {Cell(7, 0), Cell(3, 0), Cell(5, 0)};

  // "Speichern": yes to the question, a note typed in the real editor, the saved message.
  ModalScript script({{"FSB_BOX", PressEnter},
                      {"FTip",
                       [](QWidget* editor) {
                         auto* edit = editor->findChild<QTextEdit*>("RichEdit");
                         TypeText(edit, QString::fromUtf8("Grüße an die Filiale"));
                         QTest::mouseClick(editor->findChild<QWidget*>("FlatButton2"), Qt::LeftButton);
                       }},
                      {"FSB_BOX", PressEscape}});
  QTest::mouseClick(W<QPushButton>("fbsave"), Qt::LeftButton);
  EXPECT_EQ(script.done(), 3u);
  ASSERT_TRUE(controller_->LastSave().saved);
  const auto& map = controller_->export_state().OrderIdMap;
  ASSERT_EQ(map.size(), 3u);
  // Old IDs in marking order: the rows' ID fields, not their order numbers, so compare by
  // the bookmarks the marks hold.
  const auto& marks = controller_->marks().Marks();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(QString::fromStdString(marks[i].label), expected[i]);
  auto entries = archive::ReadArchiveContents(controller_->LastSave().package_path);
  bool found_note = false;
  for (const auto& e : entries)
    if (e.info.name.find("info.rtf") != std::string::npos) found_note = e.data.find("Gr\xFC\xDF" "e an die Filiale") != std::string::npos;
  EXPECT_TRUE(found_note);
}

TEST_F(MainWindowTest, ASecondSaveClickDuringPackingChangesNothing) {
  Start();
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  auto* save = W<QPushButton>("fbsave");
  int clicks_tried = 0;
  bool saw_disabled = false;
  // While the export runs, its progress lets events through: click "Speichern" and "Woche".
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (!controller_->Busy()) return;
    ++clicks_tried;
    saw_disabled = saw_disabled || !save->isEnabled();
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(W<QToolButton>("fw"), Qt::LeftButton);
  });
  poke.start(0);
  ModalScript script({{"FSB_BOX", PressEscape}, {"FSB_BOX", PressEscape}});  // no note; saved
  QTest::mouseClick(save, Qt::LeftButton);
  poke.stop();
  ASSERT_TRUE(controller_->LastSave().saved);
  EXPECT_TRUE(W<QToolButton>("fm")->isChecked());
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
  EXPECT_GT(clicks_tried, 0);
  EXPECT_TRUE(saw_disabled);
  EXPECT_TRUE(save->isEnabled());
}

TEST_F(MainWindowTest, TheCancelButtonStopsASaveAndLeavesNothing) {
  Start();
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  auto* cancel = W<QPushButton>("fbcancelexport");
  EXPECT_EQ(cancel->accessibleName(), "Export abbrechen");
  EXPECT_FALSE(cancel->isVisible());
  bool pressed = false;
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (pressed || !cancel->isVisible() || !cancel->isEnabled()) return;
    pressed = true;
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  poke.start(0);
  QTest::mouseClick(W<QPushButton>("fbsave"), Qt::LeftButton);
  poke.stop();
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(controller_->LastSave().saved);
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_TRUE(!fs::exists(out_) || fs::is_empty(out_));
  EXPECT_FALSE(fs::exists(controller_->work_folder() + "MRW"));
}

}  // namespace
}  // namespace mrw::gui

namespace mrw::gui {
namespace {

// Pictures of the main window for a look by eye and for the README; runs only when
// MRW_SHOT_DIR names a folder (scripts/screenshots).
TEST_F(MainWindowTest, Screenshots) {
  const char* dir = std::getenv("MRW_SHOT_DIR");
  if (!dir) GTEST_SKIP() << "MRW_SHOT_DIR not set";
  Start();
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  ClickRow(2, Qt::ControlModifier);
  ClickRow(4, Qt::ControlModifier);
  ClickRow(1);
  QTest::qWait(300);
  EXPECT_TRUE(window_->grab().save(QString::fromLocal8Bit(dir) + "/main.png"));
  QTest::mouseClick(W<QToolButton>("ftypset"), Qt::LeftButton);
  QTest::qWait(300);
  EXPECT_TRUE(window_->grab().save(QString::fromLocal8Bit(dir) + "/main_types.png"));
  // Made larger, with every type shown: the grid takes the room, no text is cut.
  for (int row = 1; row <= selection::kTypeRows; ++row) controller_->editgridCheckBoxClick(1, row, true);
  window_->TypeBoxesLoaded();
  window_->resize(window_->width() + 260, window_->height() + 120);
  ClickRow(3, Qt::ControlModifier);
  QTest::qWait(300);
  EXPECT_TRUE(window_->grab().save(QString::fromLocal8Bit(dir) + "/main_resized.png"));
}

}  // namespace
}  // namespace mrw::gui

namespace mrw::gui {
namespace {

TEST(GeneralError, AnErrorEscapingASlotIsShownInTheErrorBoxAndTheProgramGoesOn) {
  InstallApplicationHooks();
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  ModalScript script({{"GeneralError", [&](QWidget* w) {
                         auto* box = static_cast<QMessageBox*>(w);
                         caption = box->windowTitle();
                         text = box->text();
                         icon = box->icon();
                         box->accept();
                       }}});
  bool after = false;
  GuardSlot(nullptr, [] { throw Error("Tabelle Auftraege.ADT kann nicht gelesen werden"); });
  after = true;
  EXPECT_EQ(script.done(), 1u);
  EXPECT_EQ(caption, " Auftrag Export");
  EXPECT_EQ(text, QString::fromUtf8("Tabelle Auftraege.ADT kann nicht gelesen werden"));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace mrw::gui
