/*
 * Creates folders, finds the program, temporary, special and client folders, deletes files and
 * folder trees, and lists files by mask. Special folders come from XdgUserDir: first the
 * user-dirs.dirs file, then the environment, then a fallback below HomeFolder. Deleting and
 * listing both read folders through VisibleEntries, which lstat's each entry, so a link is seen as
 * a link and each caller decides whether to follow it; the delete functions never descend through
 * a link to a folder. Masks go through MatchesFileMask, which upper-cases both sides and runs
 * Glob, where "?" stands for one whole UTF-8 character.
 */
#include "foundation/folders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/guid.h"
#include "foundation/paths.h"
#include "foundation/private_folder.h"
#include "foundation/runtime_dir.h"
#include "foundation/ui_hooks.h"

namespace mrw {
namespace {

// A lone "/" is kept so the root stays the root; "a/b//" becomes "a/b".
std::string StripDelimiters(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Recursive: every missing parent is made before the folder itself, and the result is false as
// soon as any parent fails.
bool ForceFoldersBelow(const std::string& folder) {
  std::string dir = StripDelimiters(folder);
  if (dir == "/" || FolderExistsEx(dir)) return true;
  // The parent != dir test stops the recursion when the parent part of a name comes back as the
  // name itself.
  std::string parent = StripDelimiters(ExtractFilePath(dir));
  // A relative name without folder part lies in the current folder, which exists.
  if (!parent.empty() && parent != dir && !ForceFoldersBelow(parent)) return false;
  // The mode 0777 is narrowed by the process umask.
  if (mkdir(dir.c_str(), 0777) == 0) return true;
  // Someone else may have made it meanwhile.
  return errno == EEXIST && IsFolder(dir);
}

// Holds the lstat result, so for a link the fields describe the link itself, not its target.
struct Entry {
  std::string name;
  struct stat st;  // lstat of the entry
};

// The non-hidden entries of a folder ("." and ".." are hidden too).
std::vector<Entry> VisibleEntries(const std::string& folder) {
  std::vector<Entry> entries;
  // An empty name lists the current folder here; DeleteFiles and DeleteTree refuse an empty name
  // before they get this far.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return entries;
  std::string base = AddPathDelimiter(folder);
  while (dirent* d = readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    Entry entry{d->d_name, {}};
    // An entry whose lstat fails, for example because it was removed during the listing, is
    // dropped without notice.
    if (lstat((base + entry.name).c_str(), &entry.st) == 0) entries.push_back(std::move(entry));
  }
  closedir(dir);
  return entries;
}

// stat follows the whole chain of links, so the result is true only when the final target is a
// folder; a dangling link gives false.
bool LeadsToFolder(const std::string& link) {
  struct stat st;
  return stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A non-empty $HOME wins; otherwise the passwd entry of the effective user is used; "" when
// neither gives one, which makes XdgUserDir return "".
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "";
}

// A user folder by the rules of xdg-user-dir: the XDG_<KEY>_DIR line of user-dirs.dirs
// ("$HOME/..." or an absolute path), else the environment variable of that name, else the
// fallback below the home folder.
std::string XdgUserDir(const std::string& key, const std::string& fallback) {
  std::string home = HomeFolder();
  if (home.empty()) return "";
  std::string variable = "XDG_" + key + "_DIR";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string config_home = config && *config == '/' ? config : home + "/.config";
  std::ifstream in(config_home + "/user-dirs.dirs");
  std::string line;
  std::optional<std::string> value;
  // The loop does not stop at the first match, so the last usable line for the variable wins.
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The text must read exactly "XDG_KEY_DIR=" from the first non-blank character on; blanks
    // around "=" make the line count as not matching.
    if (line.compare(start, variable.size() + 1, variable + "=") != 0) continue;
    std::string raw = line.substr(start + variable.size() + 1);
    if (raw.size() < 2 || raw.front() != '"') continue;
    std::string text;
    // A backslash takes the next character literally, and the value ends at the first unescaped
    // quote: "$HOME/A\"B" gives $HOME/A"B.
    for (size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      text += raw[i];
    }
    // "$HOME" counts only as a whole first part: "$HOME/Music" gives home + "/Music", while
    // "$HOMEX" is ignored, as is any other relative value.
    if (text.rfind("$HOME", 0) == 0 && (text.size() == 5 || text[5] == '/')) {
      value = home + text.substr(5);
    } else if (!text.empty() && text.front() == '/') {
      value = text;
    }
  }
  if (!value) {
    if (const char* env = std::getenv(variable.c_str()); env && *env) value = env;
  }
  // An empty fallback, as for Documents, gives the home folder itself.
  std::string result = value ? *value : home + fallback;
  return StripDelimiters(result);
}

// Gives "" only when no home folder is found, except for CommonDocuments when $QM_COMMON_DOCUMENTS
// is set.
std::string ShellFolderPath(ShellFolder id) {
  switch (id) {
    case ShellFolder::Desktop:
      return XdgUserDir("DESKTOP", "/Desktop");
    case ShellFolder::Documents:
      return XdgUserDir("DOCUMENTS", "");
    case ShellFolder::CommonDocuments:
      if (const char* common = std::getenv("QM_COMMON_DOCUMENTS"); common && *common)
        return StripDelimiters(common);
      return XdgUserDir("DOCUMENTS", "");
  }
  return "";
}

// One character of UTF-8 text (a lead byte and its continuation bytes).
size_t CharLength(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// A backtracking glob with one restart point: star_m is the mask position after the last "*", and
// star_n is where that star began taking characters. "AB.TXT" against "*.TXT": the star records 1
// and 0, and 'A' and 'B' fail against '.', so the star grows to take both. Then ".TXT" matches,
// the name ends with m == 5, and the result is true.
bool Glob(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0;
  size_t star_m = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star_m = ++m;
      star_n = n;
    } else if (m < mask.size() && mask[m] == '?') {
      n += CharLength(name, n);
      ++m;
    } else if (m < mask.size() && mask[m] == name[n]) {
      ++n;
      ++m;
    } else if (star_m != std::string_view::npos) {
      // Let the last "*" take one more character and try again from there.
      star_n += CharLength(name, star_n);
      n = star_n;
      m = star_m;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

bool ForceFolders(const std::string& folder) {
  if (folder.empty()) throw InOutError("Verzeichnis kann nicht erstellt werden", 3);
  return ForceFoldersBelow(folder);
}

void EnsureFileFolder(const std::string& file_name) {
  std::string folder = ExtractFileDir(file_name);
  if (!IsFolder(folder)) ForceFolders(folder);
}

std::string GetExePath() {
  std::vector<char> buffer(4096);
  // readlink writes no terminating zero, so the string is built from the length it returns.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string GetExeFolder() { return ExtractFilePath(GetExePath()); }

std::string GetSystemTempPath() {
  for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    if (const char* value = std::getenv(variable); value && *value) return AddPathDelimiter(value);
  }
  // /tmp itself is shared by every user; the temp folder is private to one user, so a
  // shared "/tmp/QMTempDir" would let the first user lock every other out. Without either
  // variable the user's own runtime folder below /tmp serves instead. When that is not
  // private (another user made it first) the refusal goes to the caller: falling back to
  // the current folder would put private files wherever the program was started.
  return GetRuntimeFolder();
}

// The base folder is made first. The QMTempDir check must pass before a purpose folder is made
// inside it.
std::string GetTempFolder(const std::string& purpose) {
  std::string base = AddPathDelimiter(GetSystemTempPath());
  if (!IsFolder(base)) ForceFolders(base);
  std::string folder = base + "QMTempDir/";
  EnsurePrivateFolder(folder);
  if (!purpose.empty()) {
    folder += purpose + "/";
    ForceFolders(folder);
  }
  return folder;
}

std::string GetUniqueTempName() {
  return GetTempFolder("") + std::to_string(ElfHash(NewGuid()));
}

std::string GetClientRoot() {
  std::string root =
      AddPathDelimiter(GetSpecialFolder(ShellFolder::CommonDocuments)) + "QM-ClientRoot/default/";
  ForceFolders(root);
  return root;
}

// errno is cleared first so that an error left over from an earlier call is not reported; when
// nothing sets it, the text for ENOENT is shown instead.
std::string GetSpecialFolder(ShellFolder id) {
  errno = 0;
  std::string path = ShellFolderPath(id);
  if (path.empty()) {
    int error = errno ? errno : ENOENT;
    ShowFatalMessage(std::string("Systemfehler:\r\n") + std::strerror(error));
    std::exit(1);
  }
  return path;
}

std::string GetShellFolder(ShellFolder id) { return AddPathDelimiter(ShellFolderPath(id)); }

bool DeleteFileForced(const std::string& name) {
  struct stat st;
  // lstat does not follow a link. ENOENT or ENOTDIR mean nothing is there, so the result is true.
  // Any other lstat error falls through to unlink, which then gives the result.
  if (lstat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
  return unlink(name.c_str()) == 0;
}

bool DeleteFileIfExists(const std::string& name) {
  if (!FileExistsEx(name)) return true;
  return unlink(name.c_str()) == 0;
}

void DeleteFiles(const std::string& folder, const std::string& mask) {
  if (folder.empty()) return;
  std::string base = AddPathDelimiter(folder);
  for (const Entry& entry : VisibleEntries(base)) {
    if (S_ISDIR(entry.st.st_mode)) continue;
    // Entries were lstat'd, so a link to a file is unlinked as a link, while a link to a folder is
    // left alone.
    if (S_ISLNK(entry.st.st_mode) && LeadsToFolder(base + entry.name)) continue;
    if (MatchesFileMask(entry.name, mask)) DeleteFileForced(base + entry.name);
  }
}

void DeleteFolder(const std::string& folder) {
  DeleteFiles(folder, "*.*");
  // rmdir simply fails when hidden entries or subfolders remain; the trailing "/" is stripped
  // before the call.
  if (!folder.empty() && IsFolder(folder)) rmdir(StripDelimiters(folder).c_str());
}

// Works depth first. Subfolders are always emptied and removed with their files, but the files of
// `folder` itself are only deleted, through DeleteFolder, when remove_folder is set.
void DeleteTree(const std::string& folder, bool remove_folder) {
  if (folder.empty()) return;
  std::string base = AddPathDelimiter(folder);
  for (const Entry& entry : VisibleEntries(base)) {
    std::string path = base + entry.name;
    if (S_ISDIR(entry.st.st_mode)) {
      DeleteTree(path, true);
    } else if (S_ISLNK(entry.st.st_mode) && LeadsToFolder(path)) {
      unlink(path.c_str());
    }
  }
  if (remove_folder) DeleteFolder(base);
}

bool MatchesFileMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  std::string upper_name = Utf8AnsiUpper(name);
  std::string upper_mask = Utf8AnsiUpper(mask);
  // "README" against "README.*" fails here because the name has no dot; the second try drops ".*"
  // from the mask and matches.
  if (Glob(upper_name, upper_mask)) return true;
  return upper_mask.size() >= 2 && upper_mask.ends_with(".*") &&
         Glob(upper_name, std::string_view(upper_mask).substr(0, upper_mask.size() - 2));
}

void FindFiles(const std::string& mask, std::vector<std::string>& list, bool upper_case,
               const std::string& prefix) {
  list.clear();
  std::string folder = ExtractFilePath(mask);
  std::string pattern = ExtractFileName(mask);
  if (pattern.empty()) return;
  std::vector<std::string> names;
  for (const Entry& entry : VisibleEntries(folder)) {
    struct stat st = entry.st;
    // Links are resolved with stat so that links to regular files are listed; dangling links are
    // skipped.
    if (S_ISLNK(st.st_mode) && stat((folder + entry.name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && MatchesFileMask(entry.name, pattern)) names.push_back(entry.name);
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  for (auto& name : names) keyed.emplace_back(Utf8AnsiUpper(name), std::move(name));
  // Pairs are sorted by the upper-cased key, then by the original name, so names that differ only
  // in case still come in a fixed order.
  std::sort(keyed.begin(), keyed.end());
  for (auto& [upper, name] : keyed) list.push_back(prefix + (upper_case ? upper : name));
}

}  // namespace mrw
