/*
 * Runs a slot body and shows any exception it throws through the general error display on parent,
 * so the slot still returns normally.
 */
#include "gui/slot_guard.h"

#include <exception>

#include "gui/app_hooks.h"

namespace mrw::gui {

void GuardSlot(QWidget* parent, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowGeneralError(parent, e.what());
  } catch (...) {
    // Exceptions that do not derive from std::exception get a fixed German text.
    ShowGeneralError(parent, "Unbekannter Fehler");
  }
}

}  // namespace mrw::gui
