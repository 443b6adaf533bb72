/*
 * Each test queues WhenModal actions for the dialog named "Sendedit" before calling
 * RunRecipientDialog, which blocks until the dialog closes. Those actions find the edit, list and
 * buttons by their object names, check what the dialog shows and then type, click or press keys. A
 * message box that the dialog opens gets its own WhenModal action, queued just before the step
 * that opens it, because that box's exec blocks the step until it closes. The returned bool and
 * the state written back are checked after RunRecipientDialog returns.
 */
#include "gui/recipient_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "modal.h"

namespace mrw::gui {
namespace {

using delivery::RecipientDialogState;
using test::BoxText;
using test::WhenModal;

// The address differs from the selected entry, so the first test can show that the edit starts
// with the address rather than with the selected history line.
RecipientDialogState History() {
  RecipientDialogState state;
  state.history = {"anna@example.org", "bernd@example.org", "carla@example.org"};
  state.selected = 0;
  state.address = "zuletzt@example.org";
  return state;
}

QLineEdit* Edit(QWidget* d) { return d->findChild<QLineEdit*>("FlatEdit_faxnumber_"); }
QListWidget* List(QWidget* d) { return d->findChild<QListWidget*>("FlatListBox_FaxNedit"); }

TEST(RecipientDialog, ShowsTheStateEnterConfirmsUncheckedEscCancels) {
  RecipientDialogState state = History();
  auto seen = WhenModal("Sendedit", [](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Emailadresse eingeben:");
    EXPECT_EQ(List(d)->count(), 3);
    EXPECT_EQ(List(d)->currentRow(), 0);
    EXPECT_EQ(Edit(d)->text(), "zuletzt@example.org");
    EXPECT_EQ(d->focusWidget(), Edit(d));
    Edit(d)->clear();
    QTest::keyClicks(Edit(d), " ohne at ");
    // Return accepts the dialog even though the text has no '@' and has spaces at both ends: Enter
    // skips the check that the send button makes.
    QTest::keyClick(Edit(d), Qt::Key_Return);
  });
  EXPECT_TRUE(RunRecipientDialog(nullptr, state));
  EXPECT_TRUE(*seen);
  // The address is stored exactly as typed, with its spaces.
  EXPECT_EQ(state.address, " ohne at ");

  state = History();
  seen = WhenModal("Sendedit", [](QWidget* d) {
    EXPECT_EQ(Edit(d)->selectedText(), "zuletzt@example.org");
    // The initial text is all selected, so the cursor goes to the end without a selection and the
    // typed "x" is appended instead of replacing the text.
    Edit(d)->end(false);
    QTest::keyClicks(Edit(d), "x");
    QTest::keyClick(List(d), Qt::Key_Escape);
  });
  EXPECT_FALSE(RunRecipientDialog(nullptr, state));
  EXPECT_TRUE(*seen);
  // The dialog was cancelled, yet the edited text is still written back to the address.
  EXPECT_EQ(state.address, "zuletzt@example.orgx");
}

TEST(RecipientDialog, SendRefusesAnAddressWithoutAt) {
  RecipientDialogState state;
  int refusals = 0;
  auto seen = WhenModal("Sendedit", [&](QWidget* d) {
    EXPECT_EQ(List(d)->count(), 0);
    QTest::keyClicks(Edit(d), "keine-adresse");
    // Queued before the click below, whose refusal box blocks inside that click. After the box is
    // closed, the dialog is still open, so the address is completed and sent again. A refusal
    // count of 1 shows that the second send passes the check.
    WhenModal("FSB_BOX", [&, d](QWidget* box) {
      ++refusals;
      EXPECT_EQ(BoxText(box), "Geben Sie Bitte eine Emailadresse ein.");
      box->close();
      EXPECT_TRUE(d->isVisible());
      QTest::keyClicks(Edit(d), "@example.org");
      d->findChild<QPushButton*>("FlatButton_change_faxnumber")->click();
    });
    d->findChild<QPushButton*>("FlatButton_change_faxnumber")->click();
  });
  EXPECT_TRUE(RunRecipientDialog(nullptr, state));
  EXPECT_TRUE(*seen);
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(state.address, "keine-adresse@example.org");
}

TEST(RecipientDialog, ClickChoosesF2FocusesDelRemovesAfterAsking) {
  RecipientDialogState state = History();
  auto seen = WhenModal("Sendedit", [](QWidget* d) {
    QListWidget* list = List(d);
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(Edit(d)->text(), "bernd@example.org");
    EXPECT_EQ(d->focusWidget(), list);
    QTest::keyClick(list, Qt::Key_F2);
    EXPECT_EQ(d->focusWidget(), Edit(d));
    list->setFocus();
    // No keeps the line; yes removes it.
    WhenModal("FSB_BOX", [d](QWidget* box) {
      EXPECT_EQ(BoxText(box), "Eintrag löschen?");
      // FB_BREAK1 answers no, so all three lines stay in the list.
      box->findChild<QPushButton*>("FB_BREAK1")->click();
      EXPECT_EQ(List(d)->count(), 3);
      WhenModal("FSB_BOX", [d](QWidget* box2) {
        box2->findChild<QPushButton*>("FB_OK")->click();
        // After the yes, Escape cancels the dialog. The removal and the address taken from the
        // click are kept anyway, as the checks below show.
        QTest::keyClick(d, Qt::Key_Escape);
      });
      QTest::keyClick(List(d), Qt::Key_Delete);
    });
    QTest::keyClick(list, Qt::Key_Delete);
  });
  EXPECT_FALSE(RunRecipientDialog(nullptr, state));
  EXPECT_TRUE(*seen);
  EXPECT_EQ(state.history, (std::vector<std::string>{"anna@example.org", "carla@example.org"}));
  EXPECT_EQ(state.address, "bernd@example.org");
}

}  // namespace
}  // namespace mrw::gui
