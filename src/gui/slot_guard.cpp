#include "gui/slot_guard.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "foundation/html_message.h"
#include "gui/html_message_box.h"

namespace mrw::gui {

void GuardSlot(QWidget* parent, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    try {
      ShowHtmlMessage(parent, PossibleErrorPrefix() + HtmlEscape(e.what()));
    } catch (...) {
      QMessageBox::critical(parent, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()));
    }
  } catch (...) {
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), QStringLiteral("Unbekannter Fehler"));
  }
}

}  // namespace mrw::gui
