#include "foundation/ini_file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "foundation/errors.h"
#include "foundation/file_io.h"
#include "foundation/replace_file.h"

namespace mrw {
namespace {

// Errors that no amount of waiting will change.
bool IsPermanent(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EROFS:
    case EINVAL:
    case ENXIO:
      return true;
    default:
      return false;
  }
}

// One attempt: the descriptor, or an empty one with errno set.
UniqueFd TryOpen(const std::string& name) {
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open; it is cleared
  // again for the regular file that is left.
  // Settings live in the shared host folder: a link at the name is never followed.
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid()) return fd;
  auto fail = [&fd](int err) {
    fd.reset();
    errno = err;
    return std::move(fd);
  };
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(EINVAL);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return fail(errno);
  return fd;
}
// Runs `attempt` (0 or an errno) until it succeeds, fails for a reason waiting cannot
// change, or the budget since the first failure is used up. True on success.
template <class Attempt>
bool RetryWithin(const IniRetry& retry, Attempt&& attempt) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> first_failure;
  for (;;) {
    int err = attempt();
    if (err == 0) return true;
    auto now = Clock::now();
    if (!first_failure) first_failure = now;
    if (IsPermanent(err) || now - *first_failure >= retry.budget) return false;
    std::this_thread::sleep_for(retry.interval);
  }
}

}  // namespace

TFileStreamEx::TFileStreamEx(const std::string& file_name, const IniRetry& retry) {
  int error = 0;
  if (RetryWithin(retry, [&] {
        fd_ = TryOpen(file_name);
        return error = fd_.valid() ? 0 : errno;
      }))
    return;
  if (error == ELOOP) throw LinkRefusedError("Datei " + file_name + " ist eine Verknüpfung und wird nicht gelesen");
  throw FileCreateError("Datei " + file_name + " kann nicht geöffnet werden");
}

void ReplaceIniFile(const std::string& file_name, std::string_view bytes, const IniRetry& retry) {
  ReplaceOptions options;
  options.exclusive = true;
  options.keep_write_protected = true;
  options.refuse_link = true;
  int error = 0;
  if (!RetryWithin(retry, [&] { return error = TryReplaceFile(file_name, bytes, options); })) {
    if (error == ELOOP)
      throw LinkRefusedError("Datei " + file_name + " ist eine Verknüpfung und wird nicht überschrieben");
    throw FileCreateError("Datei " + file_name + " kann nicht erstellt werden");
  }
}

TFileStreamEx::~TFileStreamEx() = default;  // closing releases the lock

bool TFileStreamEx::ReadAll(std::string& out) {
  struct stat st;
  if (::fstat(fd_.get(), &st) == 0 && st.st_size > 0) out.reserve(out.size() + static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace mrw
