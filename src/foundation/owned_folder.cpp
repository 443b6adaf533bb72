#include "foundation/owned_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "foundation/errors.h"
#include "foundation/folders.h"
#include "foundation/replace_file.h"

namespace mrw {
namespace {

constexpr const char* kLockName = ".owner.lock";

bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // links are removed, never followed
}

}  // namespace

OwnedTempFolder::OwnedTempFolder(const std::string& prefix)
    : path_(GetTempFolder(prefix + std::to_string(getpid()))) {
  UniqueFd dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) throw InOutError("Verzeichnis " + path_ + " kann nicht geöffnet werden", 3);
  // Locked under a temporary name and only then given the lock file's name, so a lock file
  // that can be seen is always held while its owner lives.
  std::string temp;
  UniqueFd lock = CreateTempBeside(dir.get(), kLockName, temp);
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(dir.get(), temp.c_str(), dir.get(), kLockName) != 0) {
    if (!temp.empty()) ::unlinkat(dir.get(), temp.c_str(), 0);
    throw InOutError("Datei " + path_ + kLockName + " kann nicht erstellt werden", 3);
  }
  lock_ = std::move(lock);
  RemoveStaleTempFolders(prefix);
}

OwnedTempFolder::~OwnedTempFolder() { RemoveAll(path_); }

namespace {

// Takes the lock of a held folder without waiting; an invalid descriptor when a live
// process holds it (or the folder cannot be opened).
UniqueFd TakeFolderLock(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return UniqueFd();
  UniqueFd lock(::openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return lock;
}

// Everything in `folder` but its lock file.
bool EmptyBesideLock(const std::string& folder) {
  bool removed = false;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == kLockName) continue;
    RemoveAll(it->path().string());
    removed = true;
  }
  return removed;
}

}  // namespace

HeldTempFolder::HeldTempFolder(const std::string& purpose) : path_(GetTempFolder(purpose)) {
  lock_ = TakeFolderLock(path_);
  if (lock_.valid()) EmptyBesideLock(path_);
}

HeldTempFolder::~HeldTempFolder() {
  if (!lock_.valid()) return;
  ::unlink((path_ + kLockName).c_str());
}

bool ClearAbandonedTempFolder(const std::string& purpose) {
  std::string folder;
  try {
    folder = GetTempFolder("") + purpose + "/";
  } catch (const Error&) {
    return false;
  }
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  UniqueFd lock = TakeFolderLock(folder);
  if (!lock.valid()) return false;
  return EmptyBesideLock(folder);
}

int RemoveStaleTempFolders(const std::string& prefix) {
  std::string base;
  try {
    base = GetTempFolder("");
  } catch (const Error&) {
    return 0;
  }
  std::vector<std::string> candidates;
  if (DIR* d = ::opendir(base.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          AllDigits(name.substr(prefix.size())))
        candidates.push_back(name);
    }
    ::closedir(d);
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    const std::string folder = base + name;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    UniqueFd lock(::open((folder + "/" + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (lock.valid()) {
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its owner lives
    } else {
      // Made before owners took locks, or an owner that has not taken its lock yet.
      const long pid = std::stol(name.substr(prefix.size()));
      if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    }
    RemoveAll(folder);  // still holding the lock: no owner can start on it meanwhile
    ++removed;
  }
  return removed;
}

bool DeleteFileIfAbandoned(const std::string& folder, const std::string& name, std::chrono::seconds quiet) {
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return false;
  UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (std::time(nullptr) - st.st_mtime < quiet.count()) return false;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // The name must still be this file: another may have taken its place meanwhile.
  struct stat now;
  if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino)
    return false;
  return ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

}  // namespace mrw
