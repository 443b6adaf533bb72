#include "archive/byte_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/errno_reason.h"
#include "foundation/errors.h"

namespace mrw::archive {

namespace {
constexpr std::size_t kBufferSize = 1 << 18;
}

FileSink::FileSink(const std::string& path) : path_(path) {
  // Not O_TRUNC: a file another writer holds must not lose its bytes before the lock
  // tells us it is taken. Packages are written into folders other users may write to, so
  // a link, a FIFO or a second name planted under the name is refused, never written
  // through (O_NONBLOCK only keeps a FIFO from blocking the open).
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  // Why it failed, in the user's words: a read-only or full folder is theirs to mend.
  std::string cause;
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    cause = ErrnoReason(errno);
  } else if (!S_ISREG(st.st_mode)) {
    cause = "keine gewöhnliche Datei";
  } else if (st.st_nlink != 1) {
    cause = "die Datei hat einen zweiten Namen";
  } else if (fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    cause = ErrnoReason(errno);
  } else if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    cause = errno == EWOULDBLOCK ? "wird gerade von einem anderen Programm geschrieben" : ErrnoReason(errno);
  } else if (ftruncate(fd_, 0) != 0) {
    cause = ErrnoReason(errno);
  }
  if (!cause.empty()) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    throw FileCreateError("Datei " + path + " kann nicht erstellt werden: " + cause);
  }
  buffer_.reserve(kBufferSize);
}

FileSink::~FileSink() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
  }
  close(fd_);
}

void FileSink::WriteThrough(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("Datei " + path_ + " kann nicht geschrieben werden: " + ErrnoReason(n < 0 ? errno : ENOSPC));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void FileSink::Write(std::string_view bytes) {
  if (fd_ < 0) throw Error("Datei " + path_ + " kann nicht geschrieben werden");
  if (buffer_.size() + bytes.size() > kBufferSize) {
    Flush();
    if (bytes.size() >= kBufferSize) {
      WriteThrough(bytes.data(), bytes.size());
      position_ += static_cast<std::int64_t>(bytes.size());
      return;
    }
  }
  buffer_.append(bytes);
  position_ += static_cast<std::int64_t>(bytes.size());
}

void FileSink::Flush() {
  if (buffer_.empty()) return;
  if (fd_ < 0) throw Error("Datei " + path_ + " kann nicht geschrieben werden");
  // Drop the buffer even when writing fails, so that a second attempt (the destructor)
  // does not write half of it again behind what already went out.
  std::string pending;
  pending.swap(buffer_);
  buffer_.reserve(kBufferSize);
  WriteThrough(pending.data(), pending.size());
}

void FileSink::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    Flush();
  } catch (...) {
    close(fd);
    fd_ = -1;
    throw;
  }
  fd_ = -1;
  if (close(fd) != 0) throw Error("Datei " + path_ + " kann nicht geschrieben werden: " + ErrnoReason(errno));
}

}  // namespace mrw::archive
