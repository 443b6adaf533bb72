#include "gui/window_fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace mrw::gui {

void RegisterWindowFonts() {
  static const bool done = [] {
    // Only the regular Tahoma face: with the package's bold face registered as well,
    // bold text came out in the fallback face; without it the bold is drawn from the
    // regular face.
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/ms_sans_serif.ttf"}) {
      if (QFile::exists(file)) QFontDatabase::addApplicationFont(file);
    }
    return true;
  }();
  (void)done;
}

}  // namespace mrw::gui
