// Acting on a modal dialog from inside a test: the dialog's exec() blocks the test, so the
// action is queued before and runs once the named dialog is the active modal widget.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace mrw::test {

// Runs `act` on the modal widget called `name` as soon as it shows (checked every 10 ms,
// for up to 5 s). Afterwards `*seen` tells whether it ever came.
inline std::shared_ptr<bool> WhenModal(const QString& name, std::function<void(QWidget*)> act) {
  auto seen = std::make_shared<bool>(false);
  auto tries = std::make_shared<int>(500);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible() && w->objectName() == name) {
      *seen = true;
      act(w);
      poll->operator=(nullptr);  // break the cycle
      return;
    }
    if (--*tries > 0) QTimer::singleShot(10, *poll);
    else poll->operator=(nullptr);
  };
  QTimer::singleShot(0, *poll);
  return seen;
}

// The message box's text as it reads on screen.
inline QString BoxText(QWidget* box) {
  QTextDocument doc;
  doc.setHtml(box->findChild<QLabel*>("SBHTM")->text());
  return doc.toPlainText();
}

}  // namespace mrw::test
