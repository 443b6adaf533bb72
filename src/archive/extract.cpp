/*
 * Restores an archive's files below a target folder in two passes. RelativeExtractPaths turns each
 * file entry's name into a path below the target. ExtractArchive first reads the whole archive
 * without a consumer, so any fault throws before a byte is written. It then reads the archive
 * again with an Extractor, which receives BeginEntry, Data and EndEntry for each entry in archive
 * order, writes each file under a temporary name in its folder and renames it over the planned
 * name when the entry ends.
 */
#include "archive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "archive/dos_time.h"
#include "archive/reader.h"
#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/replace_file.h"
#include "foundation/unique_fd.h"

namespace mrw::archive {

namespace {

// Splits at every backslash and keeps empty parts, so the result always holds at least one part:
// "c:\a\x" gives "c:", "a", "x", and "\\h\s" gives "", "", "h", "s".
std::vector<std::string> SplitName(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find('\\', start);
    parts.push_back(name.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The colon check also refuses a drive such as "c:" that the common prefix did not strip.
bool SafePart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    if (c == '/' || c == ':' || c == '\0') return false;
  }
  return true;
}

// Writes the archive's file entries to their planned places.
class Extractor : public EntryConsumer {
 public:
  Extractor(int dir_fd, std::string dir, std::vector<std::string> relative)
      : dir_fd_(dir_fd), dir_(std::move(dir)), relative_(std::move(relative)) {}

  ~Extractor() override { DropTemp(); }

  // File entries are paired with relative_ strictly by position, which matches only because the
  // checking pass collected the names in the same order. An entry skipped here opens no output, so
  // Data and EndEntry return early for it.
  void BeginEntry(const EntryInfo& entry) override {
    if (entry.is_file_list) return;
    if (next_ >= relative_.size()) throw Error("Archiv hat sich beim Entpacken verändert");
    const std::string& relative = relative_[next_++];
    current_path_ = dir_ + relative;
    std::size_t slash = relative.rfind('/');
    folder_ = OpenFolderBelow(slash == std::string::npos ? "" : relative.substr(0, slash));
    name_ = slash == std::string::npos ? relative : relative.substr(slash + 1);
    // A fresh file beside the target, renamed over it once whole: nothing planted under
    // the target's name (a link, a FIFO, a second name of a file elsewhere) is ever opened.
    out_ = CreateTempBeside(folder_.get(), name_, temp_);
    if (!out_.valid()) {
      temp_.clear();
      throw FileCreateError("Datei " + current_path_ + " kann nicht erstellt werden");
    }
  }

  void Data(std::string_view bytes) override {
    if (out_.get() < 0) return;
    while (!bytes.empty()) {
      ssize_t n = write(out_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Error("Datei " + current_path_ + " kann nicht geschrieben werden");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The descriptor is closed before the rename, so a failed close stops the entry before the
  // temporary file takes the target's name. temp_ is cleared only after the rename, so an
  // exception before then leaves the file for DropTemp.
  void EndEntry(const EntryInfo& entry) override {
    if (out_.get() < 0) return;
    if (auto moment = TimeFromDosDateTime(entry.date)) {
      timespec times[2] = {{*moment, 0}, {*moment, 0}};
      futimens(out_.get(), times);
    }
    if (close(out_.release()) != 0)
      throw Error("Datei " + current_path_ + " kann nicht geschrieben werden");
    if (renameat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str()) != 0)
      throw FileCreateError("Datei " + current_path_ + " kann nicht erstellt werden");
    temp_.clear();
    written_.push_back(current_path_);
  }

  std::vector<std::string> written() const { return written_; }

 private:
  // Opens the folder at `relative` below the target folder, making what is missing and
  // walking the folders one by one without following links, so nothing planted there
  // redirects a file elsewhere.
  UniqueFd OpenFolderBelow(const std::string& relative) {
    // Starts from a duplicate of dir_fd_, so that folder holds a descriptor of its own apart from
    // the one ExtractArchive keeps. mkdirat's EEXIST accepts an existing part, which must then
    // open as a directory without following a link.
    UniqueFd folder(dup(dir_fd_));
    std::size_t start = 0;
    while (start < relative.size()) {
      std::size_t slash = relative.find('/', start);
      std::string part = relative.substr(start, slash == std::string::npos ? slash : slash - start);
      if (mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
        throw InOutError("Verzeichnis kann nicht erstellt werden", 3);
      int sub = openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) throw InOutError("Verzeichnis kann nicht erstellt werden", 3);
      folder = UniqueFd(sub);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return folder;
  }

  // Removes the temporary file of an entry that was not finished.
  void DropTemp() {
    // temp_ is empty after a finished entry, so nothing already renamed into place is unlinked
    // here.
    out_.reset();
    if (!temp_.empty() && folder_.valid()) unlinkat(folder_.get(), temp_.c_str(), 0);
    temp_.clear();
  }

  int dir_fd_;
  std::string dir_;
  std::vector<std::string> relative_;
  std::size_t next_ = 0;
  UniqueFd folder_;   // the current entry's folder
  std::string name_;  // its file name there
  std::string temp_;  // its temporary name while it is written
  UniqueFd out_;
  std::string current_path_;
  std::vector<std::string> written_;
};

}  // namespace

std::vector<std::string> RelativeExtractPaths(const std::vector<std::string>& entry_names) {
  std::vector<std::vector<std::string>> split;
  for (const auto& name : entry_names) split.push_back(SplitName(name));
  // common ends as the number of leading folder parts every entry shares with the first. It starts
  // at the first entry's folder count, so a file name is never counted. Example: "c:\a\mrw\x.txt"
  // and "c:\a\mrw\sub\y.txt" share 3 parts and become "x.txt" and "sub/y.txt".
  std::size_t common = 0;
  if (!split.empty()) {
    common = split.front().size() - 1;
    for (const auto& parts : split) {
      std::size_t folder_parts = parts.size() - 1;
      std::size_t same = 0;
      while (same < common && same < folder_parts && parts[same] == split.front()[same]) ++same;
      common = same;
    }
  }
  std::vector<std::string> relative;
  std::set<std::string> files, folders;
  // Only parts from common on are checked and converted, so a drive shared by every entry is
  // dropped. With entries on "c:" and "d:", common is 0 and the first part's colon throws.
  for (std::size_t i = 0; i < split.size(); ++i) {
    std::string path;
    for (std::size_t p = common; p < split[i].size(); ++p) {
      if (!SafePart(split[i][p]))
        throw Error("Eintrag " + AnsiToUtf8(entry_names[i]) + " läge außerhalb des Zielordners");
      if (!path.empty()) {
        folders.insert(path);
        path += '/';
      }
      path += AnsiToUtf8(split[i][p]);
    }
    files.insert(path);
    relative.push_back(std::move(path));
  }
  // A file whose path equals a folder prefix of another entry, such as "sub" beside "sub/y.txt",
  // throws. The comparison is on the converted paths.
  for (std::size_t i = 0; i < relative.size(); ++i) {
    if (folders.count(relative[i]))
      throw Error("Eintrag " + AnsiToUtf8(entry_names[i]) + " steht, wo ein anderer einen Ordner braucht");
  }
  return relative;
}

std::vector<std::string> ExtractArchive(const std::string& path, const std::string& dir) {
  ArchiveInfo info = ReadArchive(path);
  std::vector<std::string> names;
  for (const auto& entry : info.entries) {
    if (!entry.is_file_list) names.push_back(entry.name);
  }
  std::vector<std::string> relative = RelativeExtractPaths(names);

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) throw InOutError("Verzeichnis kann nicht erstellt werden", 3);
  std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  Extractor extractor(dir_fd.get(), base, std::move(relative));
  // If this pass throws, the Extractor's destructor removes an unfinished temporary file.
  ReadArchive(path, {}, &extractor);
  return extractor.written();
}

}  // namespace mrw::archive
