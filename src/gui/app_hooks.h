// What the program installs once it has a QApplication: the application title, the fonts
// the window expects, the archive writer's own dialogs (the "Fehler" box and the volume
// request) and the fatal-message box of the foundation, and the general error display
// that every slot uses for an error nothing else caught.
#pragma once

#include <string>

class QWidget;

namespace mrw::gui {

// The caption of boxes that pass none (with the leading blank).
inline constexpr const char* kApplicationTitle = " Auftrag Export";

// The name the desktop knows the program by: the window class (X11), and with the
// desktop entry's id (the Wayland app id) the menu entry and icon it belongs to.
inline constexpr const char* kApplicationName = "Marrowby";
inline constexpr const char* kDesktopEntryId = "org.marrowby.Marrowby";

void InstallApplicationHooks();

// The general error display: an error box (error icon) with the text and the application
// title as caption; returns when the user closed it.
void ShowGeneralError(QWidget* parent, const std::string& text);

}  // namespace mrw::gui
