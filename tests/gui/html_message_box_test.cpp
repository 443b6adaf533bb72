/*
 * Drives the modal HTML message and question boxes. WhenModal takes a callback for the window
 * named FSB_BOX, and that callback finds children by object name, presses keys or clicks, and ends
 * the box so the blocking ShowHtmlMessage or AskHtmlQuestion call returns. After each call the
 * tests expect *seen to be true. LinkTest swaps the desktop actions for recorders, so link clicks
 * can be checked without opening anything.
 */
#include "gui/html_message_box.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>
#include <optional>

#include "delivery/save.h"
#include "foundation/html_message.h"
#include "gui/link_opener.h"
#include "modal.h"

namespace mrw::gui {
namespace {

using test::BoxText;
using test::WhenModal;

// One key press and its expected result. `closes` says whether the key alone ends the box, and
// `yes` is the answer expected afterwards.
struct KeyCase {
  const char* what;
  bool question;
  bool focus_no;  // question: move the focus to "Nein" first (by mouse-free setFocus)
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool closes;
  bool yes;  // the answer when it closes
};

// Runs the box, presses the key on the focused widget, and reports whether the box closed
// from it and with which answer; a box the key did not close is closed with its button
// afterwards (which answers no).
std::pair<bool, bool> PressInBox(const KeyCase& c) {
  bool closed_by_key = false;
  auto seen = WhenModal("FSB_BOX", [&](QWidget* box) {
    if (c.focus_no) box->findChild<QPushButton*>("FB_BREAK1")->setFocus();
    // Falls back to the box itself when no child has focus, so the key still reaches the dialog.
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, c.key, c.modifiers);
    closed_by_key = !box->isVisible();
    // A key that left the box open must still end it: "Nein" for a question, the close button for
    // a message. Without this the modal call would never return.
    if (!closed_by_key) box->findChild<QPushButton*>(c.question ? "FB_BREAK1" : "FB_BREAK2")->click();
  });
  bool answer = false;
  // For a message the answer stays false, because ShowHtmlMessage gives none.
  if (c.question) answer = AskHtmlQuestion(nullptr, "Frage?");
  else ShowHtmlMessage(nullptr, "Nachricht");
  EXPECT_TRUE(*seen) << c.what;
  return {closed_by_key, answer};
}

// In a message box, Enter, Esc, the arrow keys, space and plain letters all close it, while Shift
// or Ctrl combinations, F1 and Tab do not. In a question only Enter and Esc close it. Enter
// answers for the focused button, and Esc answers no.
TEST(HtmlMessageBox, Keys) {
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  for (const KeyCase& c : std::vector<KeyCase>{
           {"message Enter", false, false, Qt::Key_Return, none, true, false},
           {"message Esc", false, false, Qt::Key_Escape, none, true, false},
           {"message Left", false, false, Qt::Key_Left, none, true, false},
           {"message Right", false, false, Qt::Key_Right, none, true, false},
           {"message space", false, false, Qt::Key_Space, none, true, false},
           {"message x", false, false, Qt::Key_X, none, true, false},
           {"message Shift+A", false, false, Qt::Key_A, Qt::ShiftModifier, false, false},
           {"message Ctrl+C", false, false, Qt::Key_C, Qt::ControlModifier, false, false},
           {"message F1", false, false, Qt::Key_F1, none, false, false},
           {"message Tab", false, false, Qt::Key_Tab, none, false, false},
           {"question Enter on Ja", true, false, Qt::Key_Return, none, true, true},
           {"question Enter on Nein", true, true, Qt::Key_Return, none, true, false},
           {"question Esc", true, false, Qt::Key_Escape, none, true, false},
           {"question space", true, false, Qt::Key_Space, none, false, false},
           {"question j", true, false, Qt::Key_J, none, false, false},
       }) {
    auto [closed, yes] = PressInBox(c);
    EXPECT_EQ(closed, c.closes) << c.what;
    EXPECT_EQ(yes, c.yes) << c.what;
  }
}

// The question opens with focus on "Ja". Right moves the focus to "Nein" and Left moves it back.
// The last Left followed by keypad Enter must end with a no answer.
TEST(HtmlMessageBox, LeftAndRightMoveBetweenYesAndNo) {
  auto seen = WhenModal("FSB_BOX", [](QWidget* box) {
    auto* yes = box->findChild<QPushButton*>("FB_OK");
    auto* no = box->findChild<QPushButton*>("FB_BREAK1");
    EXPECT_EQ(box->focusWidget(), yes);
    QTest::keyClick(box->focusWidget(), Qt::Key_Right);
    EXPECT_EQ(box->focusWidget(), no);
    QTest::keyClick(box->focusWidget(), Qt::Key_Left);
    EXPECT_EQ(box->focusWidget(), yes);
    QTest::keyClick(box->focusWidget(), Qt::Key_Left);
    QTest::keyClick(box->focusWidget(), Qt::Key_Enter);
  });
  EXPECT_FALSE(AskHtmlQuestion(nullptr, "Eintrag löschen?"));
  EXPECT_TRUE(*seen);
}

// A question shows the Pquestion panel, hides Pmsg and its help button, and keeps a width of 406.
// Bold markup is rendered, so the box text has no tags. With no title given, the caption is the
// application display name, including its leading space.
TEST(HtmlMessageBox, PanelsButtonsAndCaption) {
  QApplication::setApplicationDisplayName(" Auftrag Export");
  auto seen = WhenModal("FSB_BOX", [](QWidget* box) {
    EXPECT_EQ(box->windowTitle(), " Auftrag Export");
    EXPECT_TRUE(box->findChild<QWidget*>("Pquestion")->isVisible());
    EXPECT_FALSE(box->findChild<QWidget*>("Pmsg")->isVisible());
    EXPECT_FALSE(box->findChild<QWidget*>("FBhelpQ")->isVisible());
    EXPECT_EQ(box->findChild<QPushButton*>("FB_OK")->text(), "Ja");
    EXPECT_EQ(box->findChild<QPushButton*>("FB_BREAK1")->text(), "Nein");
    EXPECT_EQ(box->width(), 406);
    EXPECT_EQ(BoxText(box), "Möchten Sie eine Nachricht hinzufügen?");
    box->findChild<QPushButton*>("FB_OK")->click();
  });
  EXPECT_TRUE(AskHtmlQuestion(nullptr, "<B>Möchten Sie eine Nachricht hinzufügen?</B>"));
  EXPECT_TRUE(*seen);

  // An explicit title replaces the display name. Giving help text shows FBhelpS, and clicking it
  // opens FP_help and makes the box taller.
  seen = WhenModal("FSB_BOX", [](QWidget* box) {
    EXPECT_EQ(box->windowTitle(), "Eigener Titel");
    EXPECT_EQ(box->findChild<QPushButton*>("FB_BREAK2")->text(), "Schließen");
    auto* help = box->findChild<QPushButton*>("FBhelpS");
    ASSERT_TRUE(help->isVisible());
    const int before = box->height();
    help->click();
    EXPECT_TRUE(box->findChild<QWidget*>("FP_help")->isVisible());
    EXPECT_GT(box->height(), before);
    box->findChild<QPushButton*>("FB_BREAK2")->click();
  });
  ShowHtmlMessage(nullptr, "Text", "<B>Hilfe</B> zum Text", "Eigener Titel");
  EXPECT_TRUE(*seen);
}

TEST(HtmlMessageBox, LongMessagesAreCutAndNoTallerThanSeventyPercentOfTheScreen) {
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "Zeile " + std::to_string(i) + "\r\n";
  auto seen = WhenModal("FSB_BOX", [](QWidget* box) {
    // A cut message shows 21 lines, the dots line and the last line, which is 23 lines with the
    // last ones at indexes 20 to 22.
    const QStringList lines = BoxText(box).split('\n');
    ASSERT_EQ(lines.size(), 23);
    EXPECT_EQ(lines[20], "Zeile 21");
    EXPECT_EQ(lines[21], "................");
    EXPECT_EQ(lines[22], "Zeile 30");
    box->close();
  });
  ShowHtmlMessage(nullptr, thirty);
  EXPECT_TRUE(*seen);

  std::string long_text;
  for (int i = 0; i < 25; ++i) {
    for (int w = 0; w < 60; ++w) long_text += "Wort ";
    long_text += "<BR>";
  }
  seen = WhenModal("FSB_BOX", [](QWidget* box) {
    // The height is capped at 70% of the screen's available height and must lie within 40 pixels
    // below the cap. For example, 1000 pixels available gives a cap of 700, so the height must be
    // from 661 to 700. The rest scrolls.
    const int limit = static_cast<int>(std::lround(box->screen()->availableGeometry().height() * 0.7));
    EXPECT_LE(box->height(), limit);
    EXPECT_GT(box->height(), limit - 40);
    EXPECT_GT(box->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
    box->close();
  });
  ShowHtmlMessage(nullptr, long_text);
  EXPECT_TRUE(*seen);

  // A short message: only as high as its text.
  seen = WhenModal("FSB_BOX", [](QWidget* box) {
    // The leading breaks are dropped, so one short line keeps the box below 120 pixels.
    EXPECT_LT(box->height(), 120);
    box->close();
  });
  ShowHtmlMessage(nullptr, "\r\n\r\nKurz");
  EXPECT_TRUE(*seen);
}

class LinkTest : public ::testing::Test {
 protected:
  // Records each file shown and each URL opened instead of acting on the desktop. TearDown
  // installs empty actions again, so later tests are not recorded.
  void SetUp() override {
    SetDesktopActions({[this](const QString& file) { shown.push_back(file); },
                       [this](const QUrl& url) { opened.push_back(url); }});
  }
  void TearDown() override { SetDesktopActions({}); }
  std::vector<QString> shown;
  std::vector<QUrl> opened;
};

// Parses the SBHTM label's HTML into a document and collects the href of each anchor fragment in
// text order.
std::vector<QString> Anchors(QWidget* box) {
  QTextDocument doc;
  doc.setHtml(box->findChild<QLabel*>("SBHTM")->text());
  std::vector<QString> hrefs;
  for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isAnchor()) hrefs.push_back(it.fragment().charFormat().anchorHref());
    }
  }
  return hrefs;
}

TEST_F(LinkTest, TheSavedMessageLinkShowsThePackageAndClosesTheBox) {
  // The path holds markup of its own. Exactly one anchor must come out, which means
  // SavedMessageHtml escaped it, and its href is the scheme plus the path.
  const std::string path = "/tmp/<A href=\"x://y\">a</A>.Qtf";
  auto seen = WhenModal("FSB_BOX", [&](QWidget* box) {
    const std::vector<QString> hrefs = Anchors(box);
    ASSERT_EQ(hrefs.size(), 1u);
    EXPECT_EQ(hrefs[0], "SHOpenFolderAndSelectItems://" + QString::fromStdString(path));
    // A link that asks for nothing keeps the box open.
    emit box->findChild<QLabel*>("SBHTM")->linkActivated("kein Ziel");
    EXPECT_TRUE(box->isVisible());
    emit box->findChild<QLabel*>("SBHTM")->linkActivated(hrefs[0]);
    EXPECT_FALSE(box->isVisible());
  });
  ShowHtmlMessage(nullptr, delivery::SavedMessageHtml(path));
  EXPECT_TRUE(*seen);
  EXPECT_EQ(shown, std::vector<QString>{QString::fromStdString(path)});

  // In a question a link click answers no.
  seen = WhenModal("FSB_BOX", [](QWidget* box) {
    emit box->findChild<QLabel*>("SBHTM")->linkActivated("https://example.org/x");
  });
  // In a question a link click opens the URL, closes the box and answers no.
  EXPECT_FALSE(AskHtmlQuestion(nullptr, "<A href=\"https://example.org/x\">x</A>?"));
  EXPECT_TRUE(*seen);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://example.org/x"));
}

TEST_F(LinkTest, AFileNameWithMarkupShowsAsText) {
  const std::string name = "<A href=\"x://y\">a</A>.Qtf";
  auto seen = WhenModal("FSB_BOX", [&](QWidget* box) {
    EXPECT_TRUE(Anchors(box).empty());
    // The escaped name gives no anchor and appears as literal text under the heading line.
    EXPECT_EQ(BoxText(box), QString::fromStdString("Möglicher Fehler:\nDatei /tmp/" + name + " kann nicht erstellt werden"));
    box->close();
  });
  ShowHtmlMessage(nullptr, PossibleErrorPrefix() + HtmlEscape("Datei /tmp/" + name + " kann nicht erstellt werden"));
  EXPECT_TRUE(*seen);
}

TEST_F(LinkTest, OpenLinkTargetKinds) {
  // A plain path has no scheme: nothing is recorded and the call returns false. "fileselect"
  // matches in any case and goes to `shown`, while file: and mailto: go to `opened`, with the
  // file: link as a local-file URL.
  EXPECT_FALSE(OpenLinkTarget("/home/u/a.pdf"));
  EXPECT_TRUE(OpenLinkTarget("fileselect:///home/u/a b.Qtf"));
  EXPECT_TRUE(OpenLinkTarget("file:///home/u/a b.pdf"));
  EXPECT_TRUE(OpenLinkTarget("mailto:a@b.de"));
  EXPECT_EQ(shown, std::vector<QString>{"/home/u/a b.Qtf"});
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile("/home/u/a b.pdf"), QUrl("mailto:a@b.de")}));
}

}  // namespace
}  // namespace mrw::gui
