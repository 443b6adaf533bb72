// The names files get inside a transfer package.
//
// Packages are unpacked on Windows and carry their names in Windows-1252, so every file
// name must be one a Windows file system can create and the code page can hold.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

namespace mrw {

// The longest file name (UTF-8 bytes) a package file may have: the work copy is written
// under a temporary name 14 bytes longer than the file's own, and no name part may exceed
// 255 bytes here nor 255 characters on the receiver's side.
inline constexpr size_t kMaxPackageNameBytes = 241;

// `name` as a Windows file system can create it: CleanFileName's characters (control
// characters, \ / : * ? " < > |) dropped, trailing dots and blanks cut (Windows drops
// them itself, which would make two names one), a reserved device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, with any extension) prefixed by "_", and "_" for what is left empty.
// Throws mrw::Error naming `path` when the name has no Windows-1252 form (characters
// outside the code page, bytes that are no UTF-8) or is longer than kMaxPackageNameBytes.
std::string PackageName(const std::string& name, const std::string& path);

// The names given in one package folder, unique without regard to letter case (as Windows
// compares them).
class PackageFolderNames {
 public:
  // `name` when it is still free, else the first free of "stem (2).ext", "stem (3).ext", ...
  // Throws mrw::Error naming `path` when that makes the name too long.
  std::string Take(const std::string& name, const std::string& path);

 private:
  std::unordered_set<std::string> taken_;  // upper case
};

}  // namespace mrw
