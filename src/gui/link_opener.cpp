/*
 * Opens a link's target by the kind ClassifyLinkTarget gives it: a file to select goes to the file
 * manager's ShowItems call on the session bus (or to its folder), and any other target becomes a
 * URL the desktop opens. Actions() holds one DesktopActions for the process; its non-empty members
 * replace the real actions for every later call.
 */
#include "gui/link_opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

#include "foundation/html_message.h"

namespace mrw::gui {
namespace {

void OpenFolderOf(const QString& file) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

// Asks the file manager to show the file selected; when nobody answers the call (no file
// manager on the bus), the folder is opened instead. The call is asynchronous.
void ShowFileInFolder(const QString& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    OpenFolderOf(file);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  // ShowItems takes a list of file URLs and a startup id, sent empty here.
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  // The call times out after 5000 ms; the watcher has no parent and is freed only by the lambda's
  // deleteLater.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [file](QDBusPendingCallWatcher* w) {
    if (w->isError()) OpenFolderOf(file);
    w->deleteLater();
  });
}

DesktopActions& Actions() {
  static DesktopActions actions;
  return actions;
}

}  // namespace

void SetDesktopActions(DesktopActions actions) { Actions() = std::move(actions); }

bool OpenLinkTarget(const std::string& href) {
  const LinkTarget target = ClassifyLinkTarget(href);
  switch (target.kind) {
    case LinkTarget::Kind::None:
      return false;
    case LinkTarget::Kind::SelectFile: {
      // An empty path opens nothing and reports false.
      if (target.value.empty()) return false;
      const QString file = QString::fromStdString(target.value);
      if (Actions().show_file_in_folder) Actions().show_file_in_folder(file);
      else ShowFileInFolder(file);
      return true;
    }
    case LinkTarget::Kind::OpenWithDesktop: {
      const QString value = QString::fromStdString(target.value).trimmed();
      // A value starting with '/' is a local path; anything else must parse strictly as a URL.
      const QUrl url = value.startsWith('/') ? QUrl::fromLocalFile(value) : QUrl(value, QUrl::StrictMode);
      if (!url.isValid() || url.isEmpty()) return false;
      if (Actions().open_url) Actions().open_url(url);
      else QDesktopServices::openUrl(url);
      return true;
    }
  }
  return false;
}

}  // namespace mrw::gui
