// The main window without a mouse: what a keyboard user and an assistive tool (a screen
// reader's actions) can do, typed dates, a window that grows, and Qt's texts in German.
#include <QAccessible>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "db/connection.h"
#include "db/table.h"
#include "gui/date_field.h"
#include "gui/german_translations.h"
#include "gui/type_grid.h"
#include "main_window_fixture.h"
#include "shell/two_accounts.h"

namespace mrw::gui {
namespace {

using namespace window_test;

// Runs an object's accessible action (the first one it offers, "Toggle" or "Press") as an
// assistive tool does over the accessibility bus.
void DoAccessibleAction(QAccessibleInterface* target) {
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->actionInterface(), nullptr);
  const QStringList actions = target->actionInterface()->actionNames();
  ASSERT_FALSE(actions.isEmpty());
  target->actionInterface()->doAction(actions.first());
  QApplication::processEvents();
}

void DoAccessibleAction(QWidget* w) { DoAccessibleAction(QAccessible::queryAccessibleInterface(w)); }

QAccessibleInterface* AccessibleCell(QWidget* table, int row, int column) {
  QAccessibleInterface* t = QAccessible::queryAccessibleInterface(table);
  return t && t->tableInterface() ? t->tableInterface()->cellAt(row, column) : nullptr;
}

class WindowAccessTest : public MainWindowTest {
 protected:
  QString Status(int panel) { return W<QLabel>(panel == 0 ? "fcStatusBar1Panel0" : "fcStatusBar1Panel1")->text(); }
  void Activate() {
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
};

TEST_F(WindowAccessTest, RangeButtonsTypesButtonAndAccountBoxAnswerTheirAccessibleActions) {
  shell::test::WriteTwoAccounts(db_);
  Start();
  DoAccessibleAction(W<QToolButton>("fw"));
  EXPECT_EQ(Status(0), " Woche vom 31.03.2024 bis 06.04.2024");
  EXPECT_TRUE(W<QToolButton>("fw")->isChecked());
  EXPECT_FALSE(W<QToolButton>("fd")->isChecked());
  // The action on the pressed button applies its range again and leaves it pressed, as a
  // click does: the marks are forgotten.
  ClickRow(0, Qt::ControlModifier);
  ASSERT_EQ(controller_->marks().Count(), 1u);
  DoAccessibleAction(W<QToolButton>("fw"));
  EXPECT_TRUE(W<QToolButton>("fw")->isChecked());
  EXPECT_EQ(controller_->marks().Count(), 0u);
  DoAccessibleAction(W<QToolButton>("fm"));
  EXPECT_EQ(Status(0), " Monat vom 01.04.2024 bis 30.04.2024");

  DoAccessibleAction(W<QToolButton>("ftypset"));
  EXPECT_FALSE(W<TypeGrid>("editgrid")->isHidden());

  // An account chosen by any means (not only by the popup list) is the one remembered.
  auto* accounts = W<QComboBox>("DCAC");
  ASSERT_EQ(accounts->count(), 2);
  accounts->setCurrentIndex(1);
  EXPECT_EQ(controller_->account_box().selected, 1);
}

TEST_F(WindowAccessTest, TypeBoxesTickBySpaceByAClickAnywhereInTheCellAndByTheirToggleAction) {
  Start();
  Activate();
  W<QToolButton>("ftypset")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(W<QToolButton>("ftypset"), Qt::Key_Space);
  auto* grid = W<TypeGrid>("editgrid");
  ASSERT_FALSE(grid->isHidden());
  const auto ticked = [this](selection::TypeColumn column, int row) { return controller_->type_filter().Checked(column, row); };

  // Tab reaches the grid on the first box; Space clears it, the arrows move on.
  QTest::keyClick(W<QToolButton>("ftypset"), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), grid) << QApplication::focusWidget()->objectName().toStdString();
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_FALSE(ticked(selection::TypeColumn::Finished, 1));
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Right);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_TRUE(ticked(selection::TypeColumn::Unfinished, 2));

  // A click at the right edge of a cell, far from the drawn box, ticks it, once.
  const QRect cell = grid->BoxRect(1, 5);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 2, cell.center().y()));
  EXPECT_TRUE(ticked(selection::TypeColumn::Finished, 5));
  EXPECT_TRUE(grid->Checked(1, 5));

  // The accessible action ticks and clears, and the state says so.
  QAccessibleInterface* box = AccessibleCell(grid, 3, 2);  // "LIEFERSCHEIN", "Unfertige"
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->state().checked);
  DoAccessibleAction(box);
  EXPECT_TRUE(ticked(selection::TypeColumn::Unfinished, 4));
  EXPECT_TRUE(AccessibleCell(grid, 3, 2)->state().checked);
  DoAccessibleAction(AccessibleCell(grid, 3, 2));
  EXPECT_FALSE(ticked(selection::TypeColumn::Unfinished, 4));
}

TEST_F(WindowAccessTest, OrderRowsAreMarkedAndUnmarkedByTheirCellsToggleAction) {
  Start();
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  ASSERT_GE(Rows(), 4);
  ClickRow(1);  // the current row can be marked this way as well
  for (int row : {3, 1}) DoAccessibleAction(AccessibleCell(Grid(), row, 2));
  ASSERT_EQ(controller_->marks().Count(), 2u);
  EXPECT_EQ(controller_->marks().Marks()[0].label, Cell(3, 0).toStdString());
  EXPECT_EQ(controller_->marks().Marks()[1].label, Cell(1, 0).toStdString());
  DoAccessibleAction(AccessibleCell(Grid(), 3, 0));
  ASSERT_EQ(controller_->marks().Count(), 1u);
  EXPECT_EQ(controller_->marks().Marks()[0].label, Cell(1, 0).toStdString());
}

TEST_F(WindowAccessTest, EveryControlHasAnAccessibleName) {
  Start();
  QTest::mouseClick(W<QToolButton>("ftypset"), Qt::LeftButton);
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    const bool control = w->focusPolicy() & Qt::TabFocus;
    const auto* label = qobject_cast<QLabel*>(w);
    const bool picture = label && !label->pixmap().isNull();
    if (!w->isVisibleTo(window_.get()) || !(control || picture)) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << w->objectName().toStdString() << " "
                                                                 << w->metaObject()->className();
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(W<QToolButton>("FlatButton1"))->text(QAccessible::Name),
            "Verzeichnis Ausgabedatei");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(W<DateField>("dcdatebegin")->lineEdit())->text(QAccessible::Name),
            "Datum, Beginn");
}

TEST_F(WindowAccessTest, TabWalksTheControlsInOrderAndLeavesBothGrids) {
  Start();
  QTest::mouseClick(W<QToolButton>("ftypset"), Qt::LeftButton);
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  Activate();
  W<QLabel>("HTMLabel1")->setFocus(Qt::TabFocusReason);
  const std::vector<QWidget*> expected = {
      W<QComboBox>("DCAC"),       W<QPushButton>("fbsend"), W<QPushButton>("fbsave"),
      W<QToolButton>("FlatButton1"), W<QToolButton>("fd"),  W<QToolButton>("fw"),
      W<QToolButton>("fm"),       W<DateField>("dcdatebegin")->lineEdit(),
      W<DateField>("dcdateend")->lineEdit(), W<QToolButton>("ftypset"), W<TypeGrid>("editgrid"),
      Grid(),                     W<QLabel>("HTMLabel1")};
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString() << " expected, got "
                                                 << QApplication::focusWidget()->objectName().toStdString();
    if (next == Grid()) QTest::keyClick(Grid(), Qt::Key_Down);  // a current row, then Tab still leaves
  }
  // Arriving by Tab, the link has the focus: Enter switches the only-save mode.
  QTest::keyClick(W<QLabel>("HTMLabel1"), Qt::Key_Return);
  EXPECT_TRUE(controller_->OnlySave());
}

TEST_F(WindowAccessTest, MnemonicsPressTheMainButtons) {
  Start();
  Activate();
  QTest::keyClick(window_.get(), Qt::Key_O, Qt::AltModifier);
  QTest::qWait(200);  // the button's animated click
  EXPECT_TRUE(W<QToolButton>("fw")->isChecked());
  EXPECT_EQ(Status(0), " Woche vom 31.03.2024 bis 06.04.2024");
  QTest::keyClick(window_.get(), Qt::Key_3, Qt::AltModifier);
  QTest::qWait(200);
  EXPECT_TRUE(W<QToolButton>("fm")->isChecked());
  // The texts themselves are the window's, only a letter is underlined.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(W<QPushButton>("fbsave"))->text(QAccessible::Name), "Speichern");
}

TEST(TypedDate, FullAndShortFormsWithOrWithoutAWeekday) {
  const QDate today(2026, 12, 12);
  const struct {
    const char* text;
    QDate date;
  } cases[] = {
      {"05.03.2024", QDate(2024, 3, 5)},  {"5.3.24", QDate(2024, 3, 5)},
      {"Di. 05.03.2024", QDate(2024, 3, 5)}, {"Dienstag, 5.3.2024", QDate(2024, 3, 5)},
      {" 1.1.46 ", QDate(2046, 1, 1)},   {"1.1.47", QDate(1947, 1, 1)},
      {"31.02.2024", QDate()},           {"05.03.202", QDate()},
      {"05.03.", QDate()},               {"", QDate()},
      {"05032024", QDate()},             {"x05.03.2024y", QDate()},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTypedDate(QString::fromUtf8(c.text), today), c.date) << c.text;
}

TEST_F(WindowAccessTest, TypedDatesAreTakenWhenCompleteAndShowTheirWeekday) {
  Start();
  Activate();
  auto* begin = W<DateField>("dcdatebegin")->lineEdit();
  EXPECT_EQ(begin->text(), QString::fromUtf8("Mi. 03.04.2024"));
  // A four-digit year completes the date at once.
  begin->setFocus();
  begin->selectAll();
  QTest::keyClicks(begin, "20.03.2024");
  EXPECT_EQ(Status(0), " Bereich vom 20.03.2024 bis 03.04.2024");
  EXPECT_EQ(begin->text(), QString::fromUtf8("Mi. 20.03.2024"));
  // A short date counts with Enter; the weekday stays in front.
  begin->selectAll();
  QTest::keyClicks(begin, "5.3.24");
  EXPECT_EQ(Status(0), " Bereich vom 20.03.2024 bis 03.04.2024");
  QTest::keyClick(begin, Qt::Key_Return);
  EXPECT_EQ(Status(0), " Bereich vom 05.03.2024 bis 03.04.2024");
  EXPECT_EQ(begin->text(), QString::fromUtf8("Di. 05.03.2024"));
  // An emptied field says it must be filled, without a message box, and gives way to the
  // date shown when left.
  const QString usual_tip = begin->toolTip();
  begin->selectAll();
  QTest::keyClick(begin, Qt::Key_Delete);
  EXPECT_EQ(begin->toolTip(), QString::fromUtf8("Datum muss ausgefüllt sein."));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(begin)->text(QAccessible::Description),
            QString::fromUtf8("Datum muss ausgefüllt sein."));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QTest::keyClick(begin, Qt::Key_Return);
  EXPECT_EQ(begin->text(), QString::fromUtf8("Di. 05.03.2024"));
  EXPECT_EQ(begin->toolTip(), usual_tip);
  EXPECT_EQ(Status(0), " Bereich vom 05.03.2024 bis 03.04.2024");
  // Up steps a day; a text that is no date gives way to the date shown.
  QTest::keyClick(begin, Qt::Key_Up);
  EXPECT_EQ(Status(0), " Bereich vom 06.03.2024 bis 03.04.2024");
  begin->selectAll();
  QTest::keyClicks(begin, "6.3.");
  QTest::keyClick(begin, Qt::Key_Return);
  EXPECT_EQ(begin->text(), QString::fromUtf8("Mi. 06.03.2024"));
  // Alt+Down opens the calendar on the date shown; a day picked there is taken.
  QDate offered;
  QTimer::singleShot(100, [&] {
    auto* calendar = QApplication::activePopupWidget()->findChild<QCalendarWidget*>();
    offered = calendar->selectedDate();
    emit calendar->clicked(QDate(2024, 3, 10));
  });
  QTest::keyClick(begin, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(offered, QDate(2024, 3, 6));
  EXPECT_EQ(Status(0), " Bereich vom 10.03.2024 bis 03.04.2024");
}

TEST_F(WindowAccessTest, EnterOrLeavingAnUnchangedDateKeepsTheRangeAndTheMarks) {
  Start();
  Activate();
  QTest::mouseClick(W<QToolButton>("fw"), Qt::LeftButton);
  ClickRow(0, Qt::ControlModifier);
  ASSERT_EQ(controller_->marks().Count(), 1u);
  auto* end = W<DateField>("dcdateend")->lineEdit();
  end->setFocus();
  QTest::keyClick(end, Qt::Key_Return);
  QTest::keyClick(end, Qt::Key_Tab);
  EXPECT_EQ(Status(0), " Woche vom 31.03.2024 bis 06.04.2024");
  EXPECT_TRUE(W<QToolButton>("fw")->isChecked());
  EXPECT_EQ(controller_->marks().Count(), 1u);
}

TEST_F(WindowAccessTest, TheWindowGrowsWithTheGridAndColumnsFitTheirTexts) {
  Start();
  for (int row = 1; row <= selection::kTypeRows; ++row) controller_->editgridCheckBoxClick(1, row, true);
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  ASSERT_GT(Rows(), 20);
  EXPECT_LT(window_->minimumWidth(), window_->maximumWidth());
  EXPECT_LT(window_->minimumHeight(), window_->maximumHeight());
  const QSize grid_before = Grid()->size();
  window_->resize(window_->width() + 200, window_->height() + 150);
  QApplication::processEvents();
  EXPECT_EQ(Grid()->width(), grid_before.width() + 200);
  EXPECT_EQ(Grid()->height(), grid_before.height() + 150);

  // Every text shown, the type names and the longest names included, fits its column.
  const QFontMetrics cells(Grid()->font());
  for (int r = 0; r < Rows(); ++r) {
    for (int c = 0; c < 5; ++c) {
      EXPECT_LE(cells.horizontalAdvance(Cell(r, c)) + 6, Grid()->columnWidth(c)) << Cell(r, c).toStdString();
    }
  }
  // The last column takes what is left of the grid's width.
  int used = 0;
  for (int c = 0; c < 5; ++c) used += Grid()->columnWidth(c);
  EXPECT_GE(used, Grid()->viewport()->width());
}

TEST(GermanTranslations, QtsOwnDialogsAndButtonsSpeakGerman) {
  ASSERT_TRUE(LoadGermanTranslations());
  QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), "Abbrechen");
  EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove('&'), "Speichern");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");
}

}  // namespace
}  // namespace mrw::gui

namespace mrw::gui {
namespace {

using namespace window_test;

// Another workstation removes an order of the view while this one shows it: after a save
// the grid shows the view as the export read it, not the rows it held before.
TEST_F(MainWindowTest, AfterASaveTheGridShowsTheViewAsItIsNow) {
  Start();
  QTest::mouseClick(W<QToolButton>("fm"), Qt::LeftButton);
  const int before = Rows();
  ASSERT_GE(before, 3);
  const std::string gone = Cell(1, 0).toStdString();
  {
    db::Connection conn;
    conn.SetPath(db_);
    conn.Open();
    db::Table other(conn, "Auftraege.ADT");
    other.Open();
    for (other.First(); !other.Eof(); other.Next()) {
      if (other.FieldByName("ID_ORDER").AsString() == gone) {
        other.Delete();
        break;
      }
    }
  }
  ModalScript script({{"FSB_BOX", PressEscape}, {"FSB_BOX", PressEscape}});  // no note; saved
  QTest::mouseClick(W<QPushButton>("fbsave"), Qt::LeftButton);
  ASSERT_TRUE(controller_->LastSave().saved);
  EXPECT_EQ(Rows(), before - 1);
  EXPECT_EQ(Rows(), static_cast<int>(CursorIds().size()));
  for (int r = 0; r < Rows(); ++r) EXPECT_NE(Cell(r, 0).toStdString(), gone);
}

}  // namespace
}  // namespace mrw::gui
