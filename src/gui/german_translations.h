// Qt's own texts in German: the standard dialogs (folder choice, print, file save) and the
// standard buttons speak the program's language. Loads Qt's German catalogue once per
// application; false when it is not installed (the texts stay English then).
#pragma once

namespace mrw::gui {

bool LoadGermanTranslations();

}  // namespace mrw::gui
