/*
 * Implements ContainedFolder on POSIX calls. The constructor resolves the root once with realpath.
 * Resolve resolves a path the same way and rejects any result outside the root with EXDEV.
 * OpenResolved walks such a result from a descriptor on the root, one part at a time, with
 * O_NOFOLLOW. ListFiles lists an open folder and follows only links that resolve inside the root.
 * Failures travel as errno values through the int& parameter; only the constructor throws.
 */
#include "foundation/contained_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/errors.h"

namespace mrw {
namespace {

std::string RealPath(const std::string& path, int& error) {
  // With a null buffer, realpath allocates the result; it is released with free once it has been
  // copied into the string.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    error = errno;
    return "";
  }
  std::string out(resolved);
  std::free(resolved);
  error = 0;
  return out;
}

}  // namespace

ContainedFolder::ContainedFolder(const std::string& root) {
  int error = 0;
  root_ = RealPath(root, error);
  if (root_.empty()) throw Error("Ordner " + root + " kann nicht gelesen werden (" + std::strerror(error) + ")");
  if (root_.back() != '/') root_ += '/';
}

bool ContainedFolder::Inside(const std::string& resolved) const {
  // This is a prefix test against root_ with its trailing slash, so "/data/rootx" does not pass
  // for the root "/data/root/". A shorter name is inside only when it is the root itself without
  // its slash.
  return resolved.size() >= root_.size() ? resolved.compare(0, root_.size(), root_) == 0
                                         : resolved + "/" == root_;
}

std::string ContainedFolder::Resolve(const std::string& path, int& error) const {
  std::string resolved = RealPath(path, error);
  if (resolved.empty()) return "";
  if (!Inside(resolved)) {
    error = EXDEV;
    return "";
  }
  return resolved;
}

UniqueFd ContainedFolder::OpenResolved(const std::string& resolved, bool folder, int& error) const {
  error = 0;
  if (!Inside(resolved)) {
    error = EXDEV;
    return UniqueFd();
  }
  UniqueFd dir(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    error = errno;
    return UniqueFd();
  }
  // When resolved is the root itself, rest is empty, the loop does nothing, and "." is opened
  // below.
  std::string rest = resolved.size() > root_.size() ? resolved.substr(root_.size()) : "";
  // Every part but the last is a folder to pass through; none of them may be a link.
  for (size_t start = 0; !rest.empty();) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) break;
    std::string part = rest.substr(start, slash - start);
    // The O_PATH descriptors serve only as bases for the next openat; each replaces the one
    // before, which is then closed.
    UniqueFd next(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      error = errno;
      return UniqueFd();
    }
    dir = std::move(next);
    rest = rest.substr(slash + 1);
    start = 0;
  }
  const char* last = rest.empty() ? "." : rest.c_str();
  // O_NONBLOCK keeps an open of a FIFO from hanging. It is cleared again once fstat has shown a
  // regular file.
  int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
  UniqueFd fd(::openat(dir.get(), last, flags));
  if (!fd.valid()) {
    error = errno;
    return UniqueFd();
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    error = errno;
    return UniqueFd();
  }
  if (!folder && !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ContainedFolder::ListFiles(int dir, const std::string& path, std::vector<Entry>& out,
                                int& error, std::string& bad_name) const {
  out.clear();
  error = 0;
  // fdopendir takes over the descriptor it is given, and closedir closes it, so the listing works
  // on a duplicate and the caller's dir stays open.
  int own = ::dup(dir);
  if (own < 0) {
    error = errno;
    return false;
  }
  DIR* listing = ::fdopendir(own);
  if (!listing) {
    error = errno;
    ::close(own);
    return false;
  }
  ::rewinddir(listing);
  const std::string folder = path.back() == '/' ? path : path + "/";
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(listing);
    if (!entry) {
      error = errno;
      break;
    }
    std::string name = entry->d_name;
    // This also skips "." and "..".
    if (name.empty() || name.front() == '.') continue;
    struct stat st;
    // An entry that fstatat cannot examine, such as one removed after readdir listed it, is passed
    // over.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string resolved = folder + name;
    if (S_ISLNK(st.st_mode)) {
      int link_error = 0;
      resolved = Resolve(folder + name, link_error);
      // Only EXDEV ends the listing; any other failure to resolve falls through to the skip below.
      if (link_error == EXDEV) {
        error = EXDEV;
        bad_name = folder + name;
        ::closedir(listing);
        return false;
      }
      // A link that leads nowhere is no file.
      if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0) continue;
    }
    if (S_ISREG(st.st_mode)) out.push_back({std::move(name), std::move(resolved)});
  }
  ::closedir(listing);
  // readdir returning null with errno still 0 marks the end, so true means the whole folder was
  // read.
  return error == 0;
}

}  // namespace mrw
