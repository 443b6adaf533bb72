/*
 * Works out which files the links in copied text name and which files a paste brings in, each file
 * kept once in the order it is first found. LinkedFiles and GatherPasteFiles resolve links through
 * file_links and pass every result through UniqueFiles. Folders offered on paste are expanded
 * depth first through SubFolders and AddFolderFiles. The copy dialog's last folder is read from
 * and written to the user-mode settings.
 */
#include "export/file_paste.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/codepage.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/user_mode.h"

namespace mrw {
namespace {

// Keeps the order of first appearance and drops a later name for a file already there.
// Names that differ only in letter case are one file where the file system ignores case
// (a shared Windows folder) and two files where it does not, so the file's identity
// decides rather than the spelling.
class UniqueFiles {
 public:
  void Add(const std::string& path) {
    struct stat st {};
    // The key is device plus inode, so two spellings of one file collapse into one; a path that
    // stat cannot read gets "?" plus the path, so it matches only the identical spelling.
    std::string key = stat(path.c_str(), &st) == 0
                          ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                          : "?" + path;
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
    keys_.push_back(std::move(key));
    files_.push_back(path);
  }
  // The list is moved out, so each UniqueFiles gives its result only once.
  std::vector<std::string> Take() { return std::move(files_); }

 private:
  std::vector<std::string> keys_;
  std::vector<std::string> files_;
};

bool IsHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

// Subfolders (not hidden, not links) sorted without regard to case, as FindFiles sorts.
std::vector<std::string> SubFolders(const std::string& folder) {
  std::vector<std::string> folders;
  std::error_code ec;
  // Iteration stops quietly at the first error and keeps the folders found so far; a folder that
  // cannot be opened gives none.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    // Links to folders are skipped, so the recursion in AddFolderFiles never follows one.
    if (IsHiddenName(name) || it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    folders.push_back(name);
  }
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return AnsiCompareText(Utf8ToAnsi(a), Utf8ToAnsi(b)) < 0;
  });
  return folders;
}

void AddFolderFiles(const std::string& folder, UniqueFiles& out) {
  const std::string base = AddPathDelimiter(folder);
  // Subfolders are walked before the folder's own files: for a/x and a/b/y the order is y, then x.
  for (const std::string& sub : SubFolders(base)) AddFolderFiles(base + sub, out);
  std::vector<std::string> files;
  FindFiles(base + "*", files, false, base);
  for (const std::string& file : files) out.Add(file);
}

std::string TrimLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

}  // namespace

std::vector<std::string> LinkedFiles(std::string_view text, const DocRoots& roots) {
  UniqueFiles files;
  for (const std::string& link : FindFileLinks(text)) {
    std::string file = ResolveFileLink(link, roots);
    if (!file.empty()) files.Add(file);
  }
  return files.Take();
}

std::vector<std::string> GatherPasteFiles(const std::vector<std::string>& text_lines,
                                          const std::vector<std::string>& offered_paths,
                                          const DocRoots& roots) {
  UniqueFiles from_text;
  // Stays false when every line is empty, so text without any link falls back to the offered
  // paths.
  bool all_links = false;
  for (const std::string& raw : text_lines) {
    const std::string line = TrimLineEnd(raw);
    if (line.empty()) continue;
    std::string file = line.starts_with(kFileLinkPrefix) ? ResolveFileLink(line, roots) : "";
    // One line that is not a link, or a link without an existing file, throws away everything
    // gathered from the text.
    if (file.empty()) {
      all_links = false;
      break;
    }
    all_links = true;
    from_text.Add(file);
  }
  if (all_links) return from_text.Take();

  UniqueFiles offered;
  for (const std::string& path : offered_paths) {
    if (path.empty()) continue;
    // Folders and files share one UniqueFiles, so a file offered on its own and also inside an
    // offered folder appears once; a path that is neither a folder nor an existing file is
    // dropped.
    if (IsFolder(path)) {
      AddFolderFiles(path, offered);
    } else if (FileExistsEx(path)) {
      offered.Add(path);
    }
  }
  return offered.Take();
}

std::string FileLinkLines(const std::vector<std::string>& files, const DocRoots& roots) {
  std::string text;
  for (const std::string& file : files) text += WriteFileLink(file, roots);
  return text;
}

std::string ReadCopyInitialDir(const std::string& settings_folder) {
  return UserModeReadString(kCopyInitialDirKey, "", settings_folder);
}

void WriteCopyInitialDir(const std::string& dir, const std::string& settings_folder) {
  UserModeWriteString(kCopyInitialDirKey, dir, settings_folder);
}

}  // namespace mrw
