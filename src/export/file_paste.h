// File links in the message editor's "Kopieren" and "Einfügen", without the clipboard:
// which linked files a selection names, which files a paste brings in, and the folder the
// copy dialog opens in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/file_links.h"

namespace mrw {

// The key of UserMode.INI (section "MODE") that keeps the folder last chosen in the copy
// dialog.
inline constexpr const char* kCopyInitialDirKey = "XCopy_InitialDir";

// The existing files the links of `text` name, in order, each once. "Once" goes by the
// file, not by the spelling of its name: the same file reached twice is left out, two
// names differing only in case are two files where the file system tells them apart.
std::vector<std::string> LinkedFiles(std::string_view text, const DocRoots& roots);

// The files a paste brings in, from the first source that yields any:
//  1. `text_lines`, when every non-empty line is a link that names an existing file;
//  2. `offered_paths` (files and folders the clipboard offers): a file as it is, a folder
//     as every file below it, its subfolders' files before its own.
// A file already gathered is left out (same file, as above). Hidden files and folders and links to folders
// are passed over, as the folder listing of the file layer does.
std::vector<std::string> GatherPasteFiles(const std::vector<std::string>& text_lines,
                                          const std::vector<std::string>& offered_paths,
                                          const DocRoots& roots);

// The link lines for `files` (each WriteFileLink, so each ends with CR LF).
std::string FileLinkLines(const std::vector<std::string>& files, const DocRoots& roots);

// XCopy_InitialDir in the UserMode.INI of `settings_folder` ("" = the program's folder).
std::string ReadCopyInitialDir(const std::string& settings_folder = "");
void WriteCopyInitialDir(const std::string& dir, const std::string& settings_folder = "");

}  // namespace mrw
