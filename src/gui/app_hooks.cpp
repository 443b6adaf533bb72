#include "gui/app_hooks.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>

#include "archive/backup_errors.h"
#include "foundation/ui_hooks.h"
#include "gui/qt_strings.h"
#include "gui/window_fonts.h"

namespace mrw::gui {

void ShowGeneralError(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), Q(text), QMessageBox::Ok, parent);
  box.setObjectName("GeneralError");
  box.exec();
}

void InstallApplicationHooks() {
  // Not the display name, which Qt would append to every window title on X11; boxes
  // without caption take kApplicationTitle themselves.
  QCoreApplication::setApplicationName(kApplicationName);
  QGuiApplication::setDesktopFileName(kDesktopEntryId);
  // The window's font; fontconfig maps Tahoma, Arial and MS Sans Serif to the
  // metric-compatible fonts the install script adds.
  RegisterWindowFonts();
  QFont font("Tahoma");
  font.setPointSize(9);
  QApplication::setFont(font);

  archive::SetDefaultErrorReporter([](int, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, "Fehler", Q(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName("BackupError");
    box.exec();
  });
  archive::SetDefaultDiskRequester([](std::uint16_t disk) {
    QMessageBox box(QMessageBox::Information, "Information", Q(archive::DiskRequestText(disk)), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.addButton("OK", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton("Abbrechen", QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() != cancel;
  });
  UiHooks hooks = CurrentUiHooks();
  hooks.show_fatal_message = [](const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), Q(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  };
  InstallUiHooks(std::move(hooks));
}

}  // namespace mrw::gui
