/*
 * Writes new content under a random hidden name beside the old file and renames it over the old
 * name, so readers see one whole version or the other. TryReplaceFile wraps its bytes in a writer
 * for TryReplaceFileWith. TryReplaceFileWith checks and locks the old file, fills the temp file,
 * copies owner, group and mode, optionally syncs, then renames. A failure after the temp file
 * exists unlinks it.
 */
#include "foundation/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "foundation/paths.h"
#include "foundation/unique_fd.h"

namespace mrw {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes no bytes would loop forever; EIO gives the caller an errno to report.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 8; ++i) s += kChars[gen() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

UniqueFd CreateTempBeside(int dir_fd, const std::string& base, std::string& temp_name) {
  // Only a name clash is retried; any other openat error returns at once with its errno.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name = "." + base + "." + RandomSuffix() + ".tmp";
    UniqueFd fd(::openat(dir_fd, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

int TryReplaceFile(const std::string& name, std::string_view bytes, const ReplaceOptions& options) {
  return TryReplaceFileWith(name, [bytes](int fd) { return WriteAll(fd, bytes) ? 0 : errno; }, options);
}

int TryReplaceFileWith(const std::string& name, const std::function<int(int fd)>& write,
                       const ReplaceOptions& options) {
  const std::string folder = ExtractFilePath(name);
  const std::string base = ExtractFileName(name);
  // A name ending in the delimiter has no file part to replace.
  if (base.empty()) return EISDIR;
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;

  // The old file: judged and locked through a descriptor of its own, never through a link.
  UniqueFd old(::openat(dir.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (old.valid()) {
    if (::fstat(old.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // The lock lives in `old` until return, so it covers the whole write and the rename.
    if (::flock(old.get(), (options.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return errno;
    if (options.keep_write_protected && ::faccessat(dir.get(), base.c_str(), W_OK, AT_EACCESS) != 0)
      return errno;
  } else if (errno == ELOOP) {
    // A link under the name: it is replaced like a file, its target stays as it is.
    if (options.refuse_link) return ELOOP;
  } else if (errno == ENXIO || errno == EISDIR) {
    return EINVAL;
  } else if (errno != ENOENT) {
    return errno;
  }

  std::string temp;
  UniqueFd out = CreateTempBeside(dir.get(), base, temp);
  if (!out.valid()) return errno;
  auto fail = [&](int err) {
    out.reset();
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return err;
  };
  if (int err = write(out.get())) return fail(err);
  if (old.valid()) {
    // Owner and group first (a change of owner may clear set-id bits), then the mode.
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) (void)::fchown(out.get(), static_cast<uid_t>(-1), st.st_gid);
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(errno);
  }
  if (options.sync && ::fsync(out.get()) != 0) return fail(errno);
  // Released first so that the fail lambda does not close the descriptor a second time.
  if (::close(out.release()) != 0) return fail(errno);
  if (::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) != 0) return fail(errno);
  // Flushing the folder makes the rename itself survive a power failure.
  if (options.sync) ::fsync(dir.get());
  return 0;
}

}  // namespace mrw
