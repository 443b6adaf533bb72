// Read-only stand-in of the local machine's registry: INI files whose sections are key
// paths and whose keys are value names, e.g.
//
//   [SOFTWARE\Vendor\Product]
//   InstallLocation=/opt/product
//
// Where the files are: $QM_REGISTRY_FILE alone when that is set; else the user's
// ${XDG_CONFIG_HOME:-~/.config}/quillmar/registry.ini, then the machine's
// /etc/quillmar/registry.ini. A value is taken from the first file that has it, so a
// user's own installation wins over the machine's. Key paths are written without the
// leading "\" (one is accepted too) and, like value names, compare without regard to
// letter case. Nothing is ever written.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mrw {

// The files searched, in order (whether they exist or not).
std::vector<std::string> RegistryFilePaths();

// The value's text; nullopt when no file has the key and value (a file that does not exist
// or cannot be read has none).
std::optional<std::string> RegistryReadString(const std::string& keyPath, const std::string& valueName);

}  // namespace mrw
