// Opening the target of a link in a message: a file to be shown selected in its folder
// ("SHOpenFolderAndSelectItems://PATH", "fileselect://PATH") goes to the desktop's file
// manager over D-Bus (org.freedesktop.FileManager1.ShowItems), falling back to opening
// its folder; any other target with "://" or "mailto:" is opened as the desktop opens it
// (never through a shell). Neither call waits for the program that opens the target.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <string>

namespace mrw::gui {

// False when the target asks for nothing (it has neither "://" nor "mailto:") or names
// nothing that can be opened; true when it was handed on.
bool OpenLinkTarget(const std::string& href);

// The two desktop actions behind OpenLinkTarget. Tests put recorders here so that nothing
// is started; an empty member restores the real action.
struct DesktopActions {
  std::function<void(const QString& file)> show_file_in_folder;
  std::function<void(const QUrl& url)> open_url;
};
void SetDesktopActions(DesktopActions actions);

}  // namespace mrw::gui
