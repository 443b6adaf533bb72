// The dialogs are drawn in Tahoma, Arial and MS Sans Serif. Fontconfig substitutes
// metric-compatible faces where they are installed; the Tahoma and MS Sans Serif faces
// that come with the wine font package lie outside fontconfig's folders, so the program
// registers them itself when they are there (the program calls this before its first
// window; the dialogs call it too). Safe to call more than once.
#pragma once

namespace mrw::gui {

void RegisterWindowFonts();

}  // namespace mrw::gui
