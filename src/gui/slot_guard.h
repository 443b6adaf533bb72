// No exception may reach Qt's event loop: every slot of the windows runs its body through
// GuardSlot. What escapes it is shown by the application's general error display (an
// error box with the error's text and the application title), and the program goes on.
#pragma once

#include <QWidget>
#include <functional>

namespace mrw::gui {

void GuardSlot(QWidget* parent, const std::function<void()>& body);

}  // namespace mrw::gui
