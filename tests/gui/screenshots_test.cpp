// Pictures of the dialogs for a look by eye: runs only when MRW_SHOT_DIR names a folder,
// e.g. MRW_SHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/debug/test_gui --gtest_filter="Screenshots*"
// (the X11 platform's own D-Bus connection leaves a small allocation at exit).
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTextEdit>
#include <cstdlib>

#include "delivery/save.h"
#include "gui/html_message_box.h"
#include "gui/message_editor.h"
#include "gui/recipient_dialog.h"
#include "modal.h"

namespace mrw::gui {
namespace {

void Shoot(const char* dialog, const QString& file, const std::function<void(QWidget*)>& prepare = {}) {
  const QString dir = QString::fromLocal8Bit(std::getenv("MRW_SHOT_DIR"));
  test::WhenModal(dialog, [=](QWidget* w) {
    if (prepare) prepare(w);
    QTimer::singleShot(300, w, [=] {
      QPixmap shot = w->grab();
      EXPECT_TRUE(shot.save(QDir(dir).filePath(file)));
      shot.copy(0, 0, 220, 60).scaled(660, 180).save(QDir(dir).filePath("zoom_" + file));
      w->close();
    });
  });
}

TEST(Screenshots, EachDialog) {
  if (!std::getenv("MRW_SHOT_DIR")) GTEST_SKIP() << "MRW_SHOT_DIR not set";
  QApplication::setApplicationDisplayName(" Auftrag Export");
  Shoot("FSB_BOX", "message.png");
  ShowHtmlMessage(nullptr, delivery::SavedMessageHtml("/home/anna/Desktop/Auftrag Export/Auftrag_2026-12-12.Qtf"));
  Shoot("FSB_BOX", "question.png");
  AskHtmlQuestion(nullptr, "<B>Möchten Sie eine Nachricht hinzufügen?</B>", "Die Nachricht wird als <B>info.rtf</B> beigelegt.");
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "Zeile " + std::to_string(i) + " mit Umlauten äöü ÄÖÜ ß\r\n";
  Shoot("FSB_BOX", "long.png");
  ShowHtmlMessage(nullptr, lines);
  Shoot("FTip", "editor.png", [](QWidget* w) {
    w->findChild<QTextEdit*>("RichEdit")->setPlainText(
        "Guten Tag,\nanbei die Aufträge für Müller.\nfile://[SERVER]Briefe/Brief*1.rtf\nwww.example.org\n\nGrüße");
  });
  RunMessageEditor(nullptr);
  delivery::RecipientDialogState state;
  state.history = {"anna@example.org", "bernd.mueller@example.org", "carla@example.org"};
  state.selected = 0;
  state.address = "bernd.mueller@example.org";
  Shoot("Sendedit", "recipient.png");
  RunRecipientDialog(nullptr, state);
}

}  // namespace
}  // namespace mrw::gui
