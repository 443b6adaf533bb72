// The INI reader on arbitrary file contents: every read operation, then a write that
// rewrites the file (or is refused with mrw::Error).
#include "foundation/errors.h"
#include "foundation/fast_ini_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = mrw::fuzz::ScratchFile("input.ini", mrw::fuzz::AsView(data, size));
  try {
    mrw::TFastIniFile ini(path);
    for (const std::string& section : ini.ReadSections()) {
      ini.ReadSectionValues(section);
      for (const std::string& key : ini.ReadSection(section)) {
        ini.ReadInteger(section, key, 0);
        ini.SetStripQuotes(true);
        ini.ReadString(section, key, "");
        ini.SetStripQuotes(false);
      }
    }
    ini.WriteString("LMAIL", "LAST", "a@b.de");
    ini.DeleteKey("Setup", "Path");
    ini.UpdateFile();
  } catch (const mrw::Error&) {
  }
  return 0;
}
