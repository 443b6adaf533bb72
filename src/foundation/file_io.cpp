/*
 * Reads and writes whole files on POSIX descriptors. FileStream opens only regular files, holds a
 * non-blocking shared flock on them, and refuses links unless asked to follow them. The Save and
 * Copy helpers never write into an existing target: they build a new file and put it under the
 * name through replace_file.h. The *Retry functions run each step through Retrying, which repeats
 * a throwing attempt after RetryPolicy::Wait until the attempts are used up. Line lists turn from
 * UTF-8 to ANSI when saved and back when loaded.
 */
#include "foundation/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/text_lines.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/replace_file.h"

namespace mrw {
namespace {

// Copy buffer of 60 KiB, allocated once per CopyFrom call.
constexpr size_t kCopyBlock = 61440;

// Only these modes add O_CREAT, and the same test picks "erstellt" or "geöffnet" for the error
// text.
bool MayCreate(FileStream::Mode mode) {
  return mode == FileStream::Mode::OpenOrCreate || mode == FileStream::Mode::Create;
}

// Runs `attempt` until it returns without throwing or the attempts are used up.
template <class Attempt>
auto Retrying(const RetryPolicy& retry, Attempt&& attempt) {
  // n counts from 1 and reaches the attempt. With attempts of 1 or less, the first failure is
  // thrown. A wait follows only a failed attempt that will be repeated, so 100 attempts give at
  // most 99 waits.
  for (int n = 1;; ++n) {
    try {
      return attempt(n);
    } catch (const LinkRefusedError&) {
      throw;  // waiting changes nothing
    } catch (const std::exception&) {
      // Only std::exception is retried; anything else passes straight through.
      if (n >= retry.attempts) throw;
    }
    retry.Wait(retry.wait);
  }
}

// Every line, the last one included, ends in CR LF, so an empty list gives an empty text.
std::string JoinLinesAnsi(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += Utf8ToAnsi(line);
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> SplitLinesAnsi(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  for (std::string& line : lines) line = AnsiToUtf8(line);
  return lines;
}

// The whole file in one step (see replace_file.h): a kill or a full disk never leaves it
// cut off, and a link planted under the name is replaced instead of written through.
void SaveBytes(const std::string& bytes, const std::string& file_name) {
  // Through Retrying, the folder is ensured again on every attempt. ELOOP becomes
  // LinkRefusedError, which Retrying never repeats.
  EnsureFileFolder(file_name);
  ReplaceOptions options;
  options.refuse_link = true;
  int error = TryReplaceFile(file_name, bytes, options);
  if (error == ELOOP) throw LinkRefusedError("Datei " + file_name + " ist eine Verknüpfung und wird nicht überschrieben");
  if (error != 0) throw FileCreateError("Datei " + file_name + " kann nicht erstellt werden");
}

std::string LoadBytes(const std::string& file_name) {
  // With follow_links false, a link under the name throws LinkRefusedError instead of being read.
  FileStream stream(file_name, FileStream::Mode::Read, /*follow_links=*/false);
  return stream.ReadAll();
}

// stat follows links, so a link to the source counts as the same file. A missing target gives
// false.
bool SameFile(int fd, const std::string& name) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Also returns true when source and target are one file, with nothing copied.
bool CopyFrom(FileStream& source, const std::string& target, const RetryPolicy& copy) {
  // Emptying the target would destroy the source when both are one file.
  if (SameFile(source.Handle(), target)) return true;
  std::vector<char> block(kCopyBlock);
  // A new file renamed over the target: a link or a second name planted under the target's
  // name is replaced, never written through, and a failed copy leaves the old target.
  auto write = [&](int fd) {
    try {
      // Rewinds so that every attempt copies from the start, whatever position the stream had
      // before.
      source.Seek(0, SEEK_SET);
      while (size_t got = source.Read(block.data(), block.size())) {
        for (size_t done = 0; done < got;) {
          ssize_t n = ::write(fd, block.data() + done, got - done);
          if (n < 0 && errno == EINTR) continue;
          // A write of zero bytes counts as EIO so the loop cannot spin. The lambda returns an
          // errno value, 0 on success, and a failed Read (which throws) becomes EIO.
          if (n <= 0) return n < 0 ? errno : EIO;
          done += static_cast<size_t>(n);
        }
      }
      return 0;
    } catch (const std::exception&) {
      return EIO;
    }
  };
  ReplaceOptions options;
  options.sync = false;
  for (int n = 1; n <= copy.attempts; ++n) {
    if (TryReplaceFileWith(target, write, options) == 0) return true;
    // The wait grows with the attempt. CopyRetry's 10 attempts of 100 ms wait 100, 200 … 900 ms,
    // 4.5 s in all, with no wait after the last attempt. With attempts of 0, nothing is tried and
    // the result is false.
    if (n < copy.attempts) copy.Wait(copy.wait * n);
  }
  return false;
}

}  // namespace

FileStream::FileStream(const std::string& name, Mode mode, bool follow_links) { Open(name, mode, follow_links); }

void FileStream::Open(const std::string& name, Mode mode, bool follow_links) {
  name_ = name;
  // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link. That
  // case becomes LinkRefusedError below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  flags |= mode == Mode::Read ? O_RDONLY : O_RDWR;
  if (MayCreate(mode)) flags |= O_CREAT;
  auto fail = [&]() {
    throw FileCreateError("Datei " + name +
                          (MayCreate(mode) ? " kann nicht erstellt werden"
                                           : " kann nicht geöffnet werden"));
  };
  // O_NONBLOCK keeps a FIFO under the name from hanging the open; it is refused below.
  UniqueFd fd(::open(name.c_str(), flags, 0666));
  if (!fd.valid() && errno == ELOOP && !follow_links) {
    throw LinkRefusedError("Datei " + name + " ist eine Verknüpfung und wird nicht gelesen");
  }
  if (!fd.valid()) fail();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) fail();
  // Directories, FIFOs and devices are refused here as FileCreateError.
  if (!S_ISREG(st.st_mode)) fail();
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  // LOCK_NB makes a file that another holder has locked exclusively fail at once instead of
  // blocking. Waiting is left to the retrying callers.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) fail();
  // Emptied only now, so a file another program holds exclusively stays intact.
  if (mode == Mode::Create && ::ftruncate(fd.get(), 0) != 0) fail();
  // fd_ is set only after every check passed; name_ is set even when opening fails.
  fd_ = std::move(fd);
}

// Takes over an already open descriptor with the same regular-file and lock checks, but with no
// link check and no emptying.
FileStream::FileStream(UniqueFd fd, const std::string& name) {
  name_ = name;
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    throw FileCreateError("Datei " + name + " kann nicht geöffnet werden");
  }
  fd_ = std::move(fd);
}

FileStream::~FileStream() = default;

size_t FileStream::Read(void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  // Returns fewer than count bytes only at the end of the file; 0 means it is already there.
  while (done < count) {
    ssize_t n = ::read(fd_.get(), p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw Error("Fehler beim Lesen der Datei " + name_ + " (" + std::strerror(errno) + ")");
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void FileStream::Write(const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_.get(), p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as EIO.
    if (n <= 0) {
      throw Error("Fehler beim Schreiben der Datei " + name_ + " (" +
                  std::strerror(n < 0 ? errno : EIO) + ")");
    }
    done += static_cast<size_t>(n);
  }
}

// Reads from the current position to the end, in 64 KiB blocks on the stack.
std::string FileStream::ReadAll() {
  std::string bytes;
  char block[65536];
  while (size_t n = Read(block, sizeof block)) bytes.append(block, n);
  return bytes;
}

std::int64_t FileStream::Seek(std::int64_t offset, int whence) {
  off_t at = ::lseek(fd_.get(), offset, whence);
  if (at < 0) throw Error("Fehler beim Positionieren in der Datei " + name_);
  return at;
}

// Position and Size return -1 on failure instead of throwing, unlike Seek.
std::int64_t FileStream::Position() const { return ::lseek(fd_.get(), 0, SEEK_CUR); }

std::int64_t FileStream::Size() const {
  struct stat st;
  return ::fstat(fd_.get(), &st) == 0 ? st.st_size : -1;
}

void FileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_.get(), size) != 0) {
    throw Error("Fehler beim Schreiben der Datei " + name_ + " (" + std::strerror(errno) + ")");
  }
}

// With clear_attributes, a file lacking owner write permission gets it for the open. Its old
// permission bits (07777) come back in the destructor, or at once when Open throws. A mode of 1
// empties the file; any other value opens or creates it.
TBetterFileStream::TBetterFileStream(const std::string& name, bool clear_attributes, int mode) {
  struct stat st;
  if (clear_attributes && FileExistsEx(name) && ::stat(name.c_str(), &st) == 0 &&
      (st.st_mode & S_IWUSR) == 0) {
    saved_mode_ = st.st_mode & 07777;
    changed_ = ::chmod(name.c_str(), saved_mode_ | S_IWUSR) == 0;
  }
  try {
    Open(name, mode == 1 ? Mode::Create : Mode::OpenOrCreate);
  } catch (...) {
    RestoreAttributes();
    throw;
  }
}

TBetterFileStream::~TBetterFileStream() { RestoreAttributes(); }

void TBetterFileStream::RestoreAttributes() {
  // changed_ is true only when the chmod succeeded. Resetting it keeps a second call from
  // restoring again.
  if (changed_) ::chmod(FileName().c_str(), saved_mode_);
  changed_ = false;
}

void RetryPolicy::Wait(std::chrono::milliseconds duration) const {
  // A set sleep hook replaces the real wait, for example to run retries without delay.
  if (sleep) {
    sleep(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

// Up to 100 attempts with 99 waits of 100 ms, about 9.9 s. CopyRetry allows 10.
RetryPolicy FileRetry() { return {100, std::chrono::milliseconds(100)}; }
RetryPolicy CopyRetry() { return {10, std::chrono::milliseconds(100)}; }

void SaveStringsRetry(const std::vector<std::string>& lines, const std::string& file_name,
                      const RetryPolicy& retry) {
  const std::string text = JoinLinesAnsi(lines);
  // The text is converted once, outside the retried step.
  Retrying(retry, [&](int) { SaveBytes(text, file_name); });
}

void LoadStringsRetry(std::vector<std::string>& lines, const std::string& file_name,
                      const RetryPolicy& retry) {
  Retrying(retry, [&](int) {
    // A missing file leaves `lines` as they were. A file that vanishes between the check and the
    // read throws and is retried.
    if (FileExistsEx(file_name)) lines = SplitLinesAnsi(LoadBytes(file_name));
  });
}

bool SaveStreamRetry(const std::string& bytes, const std::string& file_name,
                     const RetryPolicy& retry) {
  Retrying(retry, [&](int) { SaveBytes(bytes, file_name); });
  // Always true; a failure throws instead.
  return true;
}

void LoadStreamRetry(std::string& bytes, const std::string& file_name, const RetryPolicy& retry) {
  Retrying(retry, [&](int) {
    if (FileExistsEx(file_name)) bytes = LoadBytes(file_name);
  });
}

void SaveResourceRetry(const std::string& bytes, const std::string& file_name,
                       std::string& actual_name, const RetryPolicy& retry) {
  Retrying(retry, [&](int attempt) {
    // Each retry picks a new name. Attempt 3, for example, writes ExtractFilePath(file_name) +
    // "[2]" + the file name. actual_name is set only after a successful write.
    std::string name = attempt == 1 ? file_name
                                    : ExtractFilePath(file_name) + "[" +
                                          std::to_string(attempt - 1) + "]" +
                                          ExtractFileName(file_name);
    SaveBytes(bytes, name);
    actual_name = name;
  });
}

std::unique_ptr<FileStream> OpenFileRetry(const std::string& file_name, FileStream::Mode mode,
                                          const RetryPolicy& retry) {
  return Retrying(retry, [&](int) {
    // Only Create ensures the folder; OpenOrCreate in a missing folder fails.
    if (mode == FileStream::Mode::Create) EnsureFileFolder(file_name);
    return std::make_unique<FileStream>(file_name, mode);
  });
}

bool CopyFileRetry(const std::string& source, const std::string& target, const RetryPolicy& open,
                   const RetryPolicy& copy) {
  // Creates the target folder before opening the source. The open is retried by `open`, the copy
  // by `copy`.
  ForceFolders(ExtractFileDir(target));
  auto in = OpenFileRetry(source, FileStream::Mode::Read, open);
  return CopyFrom(*in, target, copy);
}

bool CopyStreamSafe(FileStream& source, const std::string& target, const RetryPolicy& copy) {
  ForceFolders(ExtractFileDir(target));
  return CopyFrom(source, target, copy);
}

bool CopyFileSafe(const std::string& source, const std::string& target, const RetryPolicy& copy) {
  ForceFolders(ExtractFileDir(target));
  // The source is opened once with no retry, and failing to open it throws FileCreateError rather
  // than returning false.
  FileStream in(source, FileStream::Mode::Read);
  return CopyFrom(in, target, copy);
}

}  // namespace mrw
