/*
 * Tests the message editor through its real widgets: the modal run that returns the typed note,
 * copying and pasting of file links written against a server root, the context menu, link clicks
 * and plain-text printing. Each modal answer is scripted with WhenModal, whose returned flag tells
 * whether that dialog came up. The EditorLinks fixture points the editor at temporary server and
 * internal roots and a settings folder. It also gives the editor a copy retry whose wait does
 * nothing, and a save-file chooser that records each suggested path and returns whatever `answer`
 * holds at that moment.
 */
#include "gui/message_editor.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/temp_dir.h"
#include "export/file_paste.h"
#include "gui/link_opener.h"
#include "modal.h"

namespace mrw::gui {
namespace {

using test::BoxText;
using test::WhenModal;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, since the
// iterator range is then empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MessageEditor, WeiterReturnsTheTypedTextEscAndCloseReturnNothing) {
  auto seen = WhenModal("FTip", [](QWidget* editor) {
    EXPECT_EQ(editor->windowTitle(), "Nachricht hinzufügen");
    auto* edit = editor->findChild<QTextEdit*>("RichEdit");
    EXPECT_TRUE(edit->font().bold());
    EXPECT_EQ(edit->font().pointSize(), 10);
    QTest::keyClicks(edit, "Guten Tag");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "Zweite Zeile");
    editor->findChild<QPushButton*>("FlatButton2")->click();
  });
  // "Guten Tag", a Return and "Zweite Zeile" come back as one string with the Return turned into a
  // newline.
  EXPECT_EQ(RunMessageEditor(nullptr), std::optional<std::string>("Guten Tag\nZweite Zeile"));
  EXPECT_TRUE(*seen);

  seen = WhenModal("FTip", [](QWidget* editor) {
    auto* edit = editor->findChild<QTextEdit*>("RichEdit");
    QTest::keyClicks(edit, "verworfen");
    QTest::keyClick(edit, Qt::Key_Escape);
  });
  // Escape throws away the text already typed, so nothing is returned, the same as closing the
  // window below.
  EXPECT_EQ(RunMessageEditor(nullptr), std::nullopt);
  EXPECT_TRUE(*seen);

  seen = WhenModal("FTip", [](QWidget* editor) { editor->close(); });
  EXPECT_EQ(RunMessageEditor(nullptr), std::nullopt);
  EXPECT_TRUE(*seen);
}

class EditorLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both roots end in a slash, so a link's relative part joins onto them by plain concatenation,
    // as the expected paths in these tests do.
    roots = {dir.str() + "server/", dir.str() + "intern/"};
    test::WriteFile(roots.server + "Briefe/Brief 1.rtf", "Inhalt");
    test::WriteFile(roots.server + "Briefe/Anlage.pdf", "pdf");
    std::filesystem::create_directories(dir / "ablage");
    editor.SetDocRoots(roots);
    editor.SetSettingsFolder(dir.str());
    // The wait function ignores its delay, so a failing copy's retries take no real time.
    editor.SetCopyRetry(RetryPolicy{2, std::chrono::milliseconds(1), [](std::chrono::milliseconds) {}});
    editor.SetSaveFileChooser([this](QWidget*, const std::string& suggested) {
      suggestions.push_back(suggested);
      return answer;
    });
  }
  // The copy tests act on the selection, so the whole text is selected.
  void Select(const QString& text) {
    editor.Edit()->setPlainText(text);
    editor.Edit()->selectAll();
  }
  test::TempDir dir;
  DocRoots roots;
  MessageEditor editor;
  std::vector<std::string> suggestions;
  std::string answer;
};

TEST_F(EditorLinks, CopyOfOneLinkOffersTheSaveDialogAndCancelPutsTheFileOnTheClipboard) {
  // With a remembered copy folder, the suggestion is that folder plus the linked file's name, with
  // the link's '*' turned back into a space.
  WriteCopyInitialDir(dir.str() + "ablage", dir.str());
  Select("Anbei file://[SERVER]Briefe/Brief*1.rtf und mehr");
  editor.CopyWithLinks();
  EXPECT_EQ(suggestions, std::vector<std::string>{dir.str() + "ablage/Brief 1.rtf"});
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  // The dialog gave no target, so the file itself goes on the clipboard as a local URL, together
  // with a GNOME copied-files entry that starts with the copy verb.
  EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(roots.server + "Briefe/Brief 1.rtf"))});
  EXPECT_TRUE(data->data("x-special/gnome-copied-files").startsWith("copy\nfile://"));
}

TEST_F(EditorLinks, CopyToAChosenTargetRemembersTheFolderAndAsksBeforeOverwriting) {
  Select("file://[SERVER]Briefe/Brief*1.rtf");
  answer = dir.str() + "ablage/Kopie.rtf";
  editor.CopyWithLinks();
  EXPECT_EQ(ReadAll(answer), "Inhalt");
  // The chosen target's folder is stored in the settings folder for the next suggestion.
  EXPECT_EQ(ReadCopyInitialDir(dir.str()), dir.str() + "ablage");

  test::WriteFile(answer, "alt");
  // First refuse and then accept the overwrite question; refusing leaves the old "alt" content in
  // place.
  for (bool overwrite : {false, true}) {
    auto seen = WhenModal("FSB_BOX", [&](QWidget* box) {
      EXPECT_EQ(BoxText(box), QString::fromStdString(answer + "\nexistiert bereits. Überschreiben?"));
      box->findChild<QPushButton*>(overwrite ? "FB_OK" : "FB_BREAK1")->click();
    });
    editor.CopyWithLinks();
    EXPECT_TRUE(*seen);
    EXPECT_EQ(ReadAll(answer), overwrite ? "Inhalt" : "alt");
  }
}

TEST_F(EditorLinks, AFailedCopyShowsTheError) {
  // A plain file where the target folder should be makes that target unwritable, and a named pipe
  // serves as the source for the can't-open case.
  test::WriteFile(dir.str() + "keinordner", "x");
  ASSERT_EQ(mkfifo((roots.server + "Briefe/Rohr").c_str(), 0600), 0);
  struct Case {
    std::string link;
    std::string target;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           // The copy gives up on a target it can never write.
           {"file://[SERVER]Briefe/Brief*1.rtf", dir.str() + "keinordner/Kopie.rtf",
            "Datei " + dir.str() + "keinordner/Kopie.rtf kann nicht erstellt werden"},
           // The source cannot be read: the copy throws.
           {"file://[SERVER]Briefe/Rohr", dir.str() + "ablage/Rohr",
            "Datei " + roots.server + "Briefe/Rohr kann nicht geöffnet werden"},
       }) {
    Select(QString::fromStdString(c.link));
    answer = c.target;
    QString shown;
    auto seen = WhenModal("FSB_BOX", [&](QWidget* box) {
      shown = BoxText(box);
      box->close();
    });
    editor.CopyWithLinks();
    EXPECT_TRUE(*seen) << c.link;
    // Each error reaches the box after a "Möglicher Fehler:" line.
    EXPECT_EQ(shown.toStdString(), "Möglicher Fehler:\n" + c.error);
  }
}

TEST_F(EditorLinks, CopyWithoutLinksOrWithSeveralFiles) {
  // A link to a file that does not exist is copied as plain text, exactly as typed, and no save
  // dialog is offered.
  Select("nur Text file://[SERVER]fehlt.txt");
  editor.CopyWithLinks();
  EXPECT_EQ(QApplication::clipboard()->text(), "nur Text file://[SERVER]fehlt.txt");
  EXPECT_TRUE(suggestions.empty());

  // Two linked files skip the save dialog and both go on the clipboard as URLs.
  Select("file://[SERVER]Briefe/Brief*1.rtf\nfile://[SERVER]Briefe/Anlage.pdf");
  editor.CopyWithLinks();
  EXPECT_TRUE(suggestions.empty());
  EXPECT_EQ(QApplication::clipboard()->mimeData()->urls().size(), 2);
}

TEST_F(EditorLinks, PasteOfAFolderInsertsOneLinkPerFileSubfoldersFirst) {
  test::WriteFile(roots.server + "Briefe/unter/Tief.txt", "t");
  // setMimeData takes ownership of the object, so it is created with new and never deleted here.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(roots.server + "Briefe")),
                 QUrl::fromLocalFile(QString::fromStdString(roots.server + "Briefe/Anlage.pdf"))});
  QApplication::clipboard()->setMimeData(data);
  editor.Edit()->setPlainText("Vorher ERSETZT nachher");
  QTextCursor cursor = editor.Edit()->document()->find("ERSETZT");
  editor.Edit()->setTextCursor(cursor);
  // Two URLs give three links, each followed by a newline, and they replace the selected word: the
  // subfolder's file comes first, and Anlage.pdf appears once although it is named both inside the
  // folder and on its own.
  editor.PasteWithLinks();
  EXPECT_EQ(editor.Text(),
            "Vorher file://[SERVER]Briefe/unter/Tief.txt\nfile://[SERVER]Briefe/Anlage.pdf\n"
            "file://[SERVER]Briefe/Brief*1.rtf\n nachher");

  // Plain text pastes as usual.
  QApplication::clipboard()->setText("einfach");
  editor.Edit()->clear();
  editor.PasteWithLinks();
  EXPECT_EQ(editor.Text(), "einfach");
}

TEST_F(EditorLinks, ContextMenuEntries) {
  QMenu* menu = editor.PrepareContextMenu();
  auto action = [menu](const QString& name) { return menu->findChild<QAction*>(name); };
  // With nothing selected, only paste and select-all are enabled, and the symbol entry is hidden.
  EXPECT_FALSE(action("Ausschneiden")->isEnabled());
  EXPECT_FALSE(action("Kopieren")->isEnabled());
  EXPECT_TRUE(action("Einfügen")->isEnabled());
  EXPECT_TRUE(action("Alles markieren")->isEnabled());
  EXPECT_FALSE(action("Symbol einfügen")->isVisible());

  Select("Text");
  editor.PrepareContextMenu();
  EXPECT_TRUE(action("Ausschneiden")->isEnabled());
  EXPECT_TRUE(action("Kopieren")->isEnabled());

  editor.Edit()->setReadOnly(true);
  editor.PrepareContextMenu();
  EXPECT_FALSE(action("Ausschneiden")->isEnabled());
  EXPECT_TRUE(action("Kopieren")->isEnabled());
  EXPECT_FALSE(action("Einfügen")->isEnabled());
}

TEST_F(EditorLinks, AClickOnALinkOpensIt) {
  std::vector<QUrl> opened;
  // The second entry collects each URL the editor opens instead of launching it.
  SetDesktopActions({[](const QString&) {}, [&](const QUrl& url) { opened.push_back(url); }});
  editor.show();
  QTextEdit* edit = editor.Edit();
  edit->setPlainText("siehe www.example.org und file://[SERVER]Briefe/Brief*1.rtf oder file://[SERVER]fehlt");
  auto click_at = [edit](const QString& word, int offset) {
    QTextCursor cursor = edit->document()->find(word);
    cursor.setPosition(cursor.selectionStart() + offset);
    // Two pixels right of the caret's centre lands inside the character at that offset.
    const QPoint pos = edit->cursorRect(cursor).center() + QPoint(2, 0);
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pos);
  };
  click_at("www.example.org", 4);
  click_at("siehe", 1);  // plain text
  click_at("file://[SERVER]Briefe", 9);
  click_at("file://[SERVER]fehlt", 9);  // names no file
  // Resets the hooks so that nothing keeps a reference to the local vector after the test.
  SetDesktopActions({});
  // Only two opens: the bare www address gains http, and the server link resolves to its real file
  // with a space; plain text and a link naming no file open nothing.
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("http://www.example.org"),
                                       QUrl::fromLocalFile(QString::fromStdString(roots.server + "Briefe/Brief 1.rtf"))}));
}

TEST(PrintPlainText, TwentyMillimetreMarginsAndTheFirstLineAsTitle) {
  test::TempDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "druck.pdf"));
  PrintPlainText(printer, "Betreff der Nachricht\nZweite Zeile", QFont("Tahoma", 10));
  EXPECT_EQ(printer.docName(), "Betreff der Nachricht");
  const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
  EXPECT_NEAR(margins.left(), 20, 0.01);
  EXPECT_NEAR(margins.top(), 20, 0.01);
  EXPECT_NEAR(margins.right(), 20, 0.01);
  EXPECT_NEAR(margins.bottom(), 20, 0.01);
  // The PDF printer writes a real file, so the header check shows that the page output was
  // produced.
  EXPECT_TRUE(ReadAll(dir / "druck.pdf").starts_with("%PDF"));
}

}  // namespace
}  // namespace mrw::gui
