// No exception may reach Qt's event loop: every slot of the dialogs runs its body through
// GuardSlot, which shows what escapes it. An mrw::Error or other std::exception is shown in
// the HTML message box with the error heading, anything else as a critical error.
#pragma once

#include <QWidget>
#include <functional>

namespace mrw::gui {

void GuardSlot(QWidget* parent, const std::function<void()>& body);

}  // namespace mrw::gui
