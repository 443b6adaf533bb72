/*
 * Keeps outgoing mails as files in a private data folder: waiting mails in queue/ and given-up
 * ones in failed/. Each mail is an id.mail file (a "key: value" header, an empty line, then the
 * message) with an id.state file beside it that holds the attempt count, the next attempt time,
 * the start time and the last error. Every file write goes through WriteFileDurably, which writes
 * a temporary file, syncs it and renames it into place. TryLock takes an exclusive non-blocking
 * flock on a waiting mail file, and Retry and Remove of a waiting mail refuse when they cannot get
 * it. MoveToFailed and Retry move a mail between the folders by rename and rewrite its state
 * beside it.
 */
#include "delivery/mail_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "delivery/password_cipher.h"
#include "foundation/dates.h"
#include "foundation/errors.h"
#include "foundation/guid.h"
#include "foundation/paths.h"
#include "foundation/private_folder.h"

namespace mrw::delivery {
namespace {

namespace fs = std::filesystem;

// The first line of every mail file; ParseMail and List reject a file that does not start with it.
constexpr std::string_view kMagic = "MRW-MAIL 1";
// A header longer than this is no header of ours.
constexpr size_t kMaxHeader = 1 << 20;

// Appends the system's text for the errno value, e.g. "... : No such file or directory".
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw Error(what + " " + path + ": " + std::strerror(error));
}

// Syncing the directory makes a rename or unlink inside it durable; a folder that cannot be opened
// is skipped without error.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// Keeps the trailing slash, e.g. "q/queue/x.mail" gives "q/queue/", so WriteFileDurably can append
// the temporary name directly.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Header values stay on their line.
std::string OneLine(std::string_view text) {
  std::string out(text);
  // CR and LF become spaces, so a value can neither end its header line early nor add a header
  // line of its own.
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

// Two lowercase digits per byte, high nibble first: the byte 0xA7 becomes "a7".
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Accepts only the lowercase digits Hex writes; any other character throws. A last character
// without a partner is dropped, because the loop needs two.
std::string Unhex(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t n = 0; n + 1 < text.size(); n += 2) {
    const int high = value(text[n]);
    const int low = value(text[n + 1]);
    if (high < 0 || low < 0) throw Error("Ungültiges Kennwortfeld in der Mailwarteschlange");
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

// from_chars leaves value at 0 when the text does not start with a number, so a missing or damaged
// field reads as 0; any text after the digits is ignored.
int64_t ToInt(std::string_view text) {
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// "key: value" lines up to the first empty line; calls `take` for each.
template <typename Take>
size_t ReadHeader(std::string_view bytes, Take take) {
  // Returns the offset of the body, just past the empty line. Lines without ": " are skipped, the
  // magic line among them. For "MRW-MAIL 1\nid: x\n\nHello" it returns 18, so the body is "Hello".
  // A last line without a newline ends the header with no body.
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) return bytes.size();
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) return pos;
    const size_t colon = line.find(": ");
    if (colon != std::string_view::npos) take(line.substr(0, colon), line.substr(colon + 2));
  }
  return pos;
}

std::string FormatMail(const QueuedMail& m) {
  std::string h(kMagic);
  h += "\n";
  h += "id: " + m.id + "\n";
  h += "created: " + std::to_string(m.createdMs) + "\n";
  h += "server: " + OneLine(m.smtp.server) + "\n";
  h += "port: " + OneLine(m.smtp.port) + "\n";
  h += "user: " + OneLine(m.smtp.user) + "\n";
  // The protected password is written as hex so that any byte stays on one line; ParseMail
  // reverses this with Unhex and then CipherUnprotect.
  h += "password: " + Hex(CipherProtect(m.smtp.password)) + "\n";
  h += "from: " + OneLine(m.from) + "\n";
  // One rcpt line per recipient; ParseMail appends them in file order.
  for (const auto& r : m.recipients) h += "rcpt: " + OneLine(r) + "\n";
  h += "to: " + OneLine(m.to) + "\n";
  h += "subject: " + OneLine(m.subject) + "\n";
  h += "\n";
  return h + m.message;
}

QueuedMail ParseMail(std::string_view bytes, const std::string& path) {
  // Only the magic is checked; unknown keys are ignored and missing keys keep their defaults.
  if (bytes.substr(0, kMagic.size()) != kMagic) throw Error("Keine Mail der Warteschlange: " + path);
  QueuedMail m;
  const size_t body = ReadHeader(bytes, [&](std::string_view key, std::string_view value) {
    if (key == "id") m.id = value;
    else if (key == "created") m.createdMs = ToInt(value);
    else if (key == "server") m.smtp.server = value;
    else if (key == "port") m.smtp.port = value;
    else if (key == "user") m.smtp.user = value;
    else if (key == "password") m.smtp.password = CipherUnprotect(Unhex(value));
    else if (key == "from") m.from = value;
    else if (key == "rcpt") m.recipients.emplace_back(value);
    else if (key == "to") m.to = value;
    else if (key == "subject") m.subject = value;
  });
  // When no empty line ends the header, body equals bytes.size() and the message is empty.
  m.message = bytes.substr(body);
  return m;
}

// The same "key: value" form without a magic line, so ParseState can read it with ReadHeader.
std::string FormatState(const QueueState& s) {
  return "attempts: " + std::to_string(s.attempts) + "\nnext: " + std::to_string(s.nextAttemptMs) +
         "\nsince: " + std::to_string(s.sinceMs) + "\nerror: " + OneLine(s.lastError) + "\n";
}

QueueState ParseState(std::string_view bytes) {
  QueueState s;
  ReadHeader(bytes, [&](std::string_view key, std::string_view value) {
    if (key == "attempts") s.attempts = static_cast<int>(ToInt(value));
    else if (key == "next") s.nextAttemptMs = ToInt(value);
    else if (key == "since") s.sinceMs = ToInt(value);
    else if (key == "error") s.lastError = value;
  });
  return s;
}

// The whole file, or nullopt when it does not exist. At most `limit` bytes when given.
std::optional<std::string> ReadFileBytes(const std::string& path, size_t limit = SIZE_MAX) {
  // O_NOFOLLOW makes a symlink in the file's place fail to open, so it throws and is not read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // Only a missing file counts as absent; any other open error throws.
    if (errno == ENOENT) return std::nullopt;
    Fail("Datei kann nicht gelesen werden:", path, errno);
  }
  std::string bytes;
  char buffer[65536];
  // With a limit, reading stops after that many bytes; List passes kMaxHeader so that a large
  // message is not read whole.
  while (bytes.size() < limit) {
    const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Datei kann nicht gelesen werden:", path, errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// At least one and under 100 characters, all letters, digits or hyphens, so an id cannot hold a
// slash or a dot and always names a file inside the queue folders.
bool ValidId(const std::string& id) {
  return !id.empty() && id.size() < 100 &&
         std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// A local time stamp in the form %Y%m%d-%H%M%S, then "-" and the first 12 characters of a new GUID
// with its hyphens removed, so sorting ids sorts mails by creation second.
std::string NewId(int64_t nowMs) {
  const std::string stamp = LocalTimeText(nowMs, "%Y%m%d-%H%M%S");
  std::string guid = NewGuid();
  guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
  return stamp + "-" + guid.substr(0, 12);
}

}  // namespace

// Milliseconds since the Unix epoch by the system clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// QM_MAIL_DATA is taken as given, else XDG_DATA_HOME plus quillmar/mail/, else HOME plus
// .local/share/quillmar/mail/; a variable set to an empty string counts as unset.
std::string DefaultMailDataFolder() {
  if (const char* data = std::getenv("QM_MAIL_DATA"); data && *data) return AddPathDelimiter(data);
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return AddPathDelimiter(data) + "quillmar/mail/";
  if (const char* home = std::getenv("HOME"); home && *home) return AddPathDelimiter(home) + ".local/share/quillmar/mail/";
  throw Error("Kein Datenordner für den Maildienst (HOME ist nicht gesetzt)");
}

void WriteFileDurably(const std::string& path, std::string_view bytes) {
  const std::string folder = FolderOf(path);
  // The temporary name starts with a dot, so WaitingIds and List pass it over, and it carries the
  // process id, so two processes writing the same file do not collide.
  const std::string temp = folder + "." + ExtractFileName(path) + "." + std::to_string(::getpid()) + ".tmp";
  ::unlink(temp.c_str());
  // A temporary file left by the same process id is unlinked first, so O_EXCL can create it afresh
  // with mode 0600.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) Fail("Datei kann nicht erstellt werden:", temp, errno);
  // Removes the temporary file before throwing, so a failed write leaves the target as it was.
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    Fail("Datei kann nicht geschrieben werden:", path, error);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is reported as ENOSPC.
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so the target holds either the old bytes or the complete
  // new ones; SyncFolder then makes the rename itself durable.
  if (::fsync(fd.get()) != 0) fail(errno);
  // release() hands the descriptor to close so that an error from close is caught, and UniqueFd
  // does not close it a second time.
  if (::close(fd.release()) != 0) fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  SyncFolder(folder);
}

MailQueue::MailQueue(std::string dataFolder)
    : data_(AddPathDelimiter(std::move(dataFolder))), waiting_(data_ + "queue/"), failed_(data_ + "failed/") {
  std::error_code ec;
  // An error creating the parent folders is ignored here; the data folder and its two subfolders
  // are then passed to EnsurePrivateFolder.
  fs::create_directories(fs::path(RemovePathDelimiter(data_)).parent_path(), ec);
  EnsurePrivateFolder(data_);
  EnsurePrivateFolder(waiting_);
  EnsurePrivateFolder(failed_);
}

std::string MailQueue::Path(QueuePlace place, const std::string& id, const char* extension) const {
  return (place == QueuePlace::Waiting ? waiting_ : failed_) + id + extension;
}

std::string MailQueue::Add(QueuedMail mail) {
  // A createdMs of 0 means now. The id is always newly made, and any id the mail carried is
  // replaced.
  if (mail.createdMs == 0) mail.createdMs = NowMs();
  mail.id = NewId(mail.createdMs);
  QueueState state;
  state.sinceMs = mail.createdMs;
  // The state first: a mail file is only ever there with its state.
  WriteFileDurably(Path(QueuePlace::Waiting, mail.id, ".state"), FormatState(state));
  WriteFileDurably(Path(QueuePlace::Waiting, mail.id, ".mail"), FormatMail(mail));
  return mail.id;
}

std::vector<std::string> MailQueue::WaitingIds() const {
  std::vector<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(waiting_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The size check excludes a name that is only ".mail"; names starting with a dot are temporary
    // files. An iteration error ends the listing without error.
    if (name.size() > 5 && name.ends_with(".mail") && name[0] != '.') ids.push_back(name.substr(0, name.size() - 5));
  }
  std::sort(ids.begin(), ids.end());  // the ids begin with their date and time
  return ids;
}

std::vector<QueueEntry> MailQueue::List() const {
  std::vector<QueueEntry> entries;
  for (QueuePlace place : {QueuePlace::Waiting, QueuePlace::Failed}) {
    std::error_code ec;
    for (fs::directory_iterator it(place == QueuePlace::Waiting ? waiting_ : failed_, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.ends_with(".mail") || name[0] == '.') continue;
      QueueEntry entry;
      entry.id = name.substr(0, name.size() - 5);
      entry.place = place;
      // An entry whose read throws or whose file lacks the magic is left out instead of failing
      // the whole listing.
      try {
        const auto head = ReadFileBytes(it->path().string(), kMaxHeader);
        if (!head || head->substr(0, kMagic.size()) != kMagic) continue;
        const size_t body = ReadHeader(*head, [&](std::string_view key, std::string_view value) {
          if (key == "to") entry.to = value;
          else if (key == "subject") entry.subject = value;
          else if (key == "created") entry.createdMs = ToInt(value);
        });
        const auto size = fs::file_size(it->path(), ec);
        // The message length is the file size minus the header bytes; it is 0 when the size cannot
        // be read or the file is no larger than the header.
        entry.size = !ec && size > body ? size - body : 0;
        entry.state = ReadState(entry.id, place);
      } catch (const std::exception&) {
        continue;
      }
      entries.push_back(std::move(entry));
    }
  }
  // Sorting by id puts waiting and failed mails together in order of creation.
  std::sort(entries.begin(), entries.end(), [](const QueueEntry& a, const QueueEntry& b) { return a.id < b.id; });
  return entries;
}

// Looks only among the waiting mails; a missing file gives nullopt.
std::optional<QueuedMail> MailQueue::Read(const std::string& id) const {
  const std::string path = Path(QueuePlace::Waiting, id, ".mail");
  const auto bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return ParseMail(*bytes, path);
}

QueueState MailQueue::ReadState(const std::string& id, QueuePlace place) const {
  const auto bytes = ReadFileBytes(Path(place, id, ".state"));
  // A missing state file gives a default QueueState.
  return bytes ? ParseState(*bytes) : QueueState{};
}

void MailQueue::WriteState(const std::string& id, const QueueState& state) {
  // Always written among the waiting mails; MoveToFailed writes the failed state itself.
  WriteFileDurably(Path(QueuePlace::Waiting, id, ".state"), FormatState(state));
}

// Returns an invalid descriptor when the id is invalid, the file is missing, or another descriptor
// holds the lock, since LOCK_NB does not wait. The lock lasts as long as the returned descriptor.
UniqueFd MailQueue::TryLock(const std::string& id) const {
  if (!ValidId(id)) return UniqueFd();
  UniqueFd fd(::open(Path(QueuePlace::Waiting, id, ".mail").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) fd.reset();
  // Moved or removed between the open and the lock: the lock holds a stale file.
  struct stat held {}, now {};
  // Compares the inode and device of the locked descriptor with the file the path names now; when
  // they differ, the file was renamed or removed after the open, and the lock is given up.
  if (fd.valid() && (::fstat(fd.get(), &held) != 0 || ::stat(Path(QueuePlace::Waiting, id, ".mail").c_str(), &now) != 0 ||
                     held.st_ino != now.st_ino || held.st_dev != now.st_dev)) {
    fd.reset();
  }
  return fd;
}

// The mail file is removed before its state, so the rule from Add holds: a mail file never exists
// without its state. Unlink errors are ignored.
void MailQueue::MarkDelivered(const std::string& id) {
  ::unlink(Path(QueuePlace::Waiting, id, ".mail").c_str());
  ::unlink(Path(QueuePlace::Waiting, id, ".state").c_str());
  SyncFolder(waiting_);
}

void MailQueue::MoveToFailed(const std::string& id, const QueueState& state) {
  // The failed state is written before the mail is renamed and the waiting state is removed, so a
  // mail always has a state beside it. If the rename throws, the new failed state has already been
  // written.
  WriteFileDurably(Path(QueuePlace::Failed, id, ".state"), FormatState(state));
  const std::string from = Path(QueuePlace::Waiting, id, ".mail");
  if (::rename(from.c_str(), Path(QueuePlace::Failed, id, ".mail").c_str()) != 0) {
    Fail("Mail kann nicht verschoben werden:", from, errno);
  }
  ::unlink(Path(QueuePlace::Waiting, id, ".state").c_str());
  SyncFolder(failed_);
  SyncFolder(waiting_);
}

std::optional<QueuePlace> MailQueue::Find(const std::string& id) const {
  if (!ValidId(id)) return std::nullopt;
  struct stat st {};
  for (QueuePlace place : {QueuePlace::Waiting, QueuePlace::Failed}) {
    // lstat with S_ISREG means a symlink or folder with the mail's name is not found.
    if (::lstat(Path(place, id, ".mail").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return place;
  }
  return std::nullopt;
}

void MailQueue::Retry(const std::string& id) {
  const auto place = Find(id);
  if (!place) throw Error("Keine Mail " + id + " in der Warteschlange");
  QueueState state = ReadState(id, *place);
  // A next time of 0 makes the mail due at once, and since restarts at now.
  state.nextAttemptMs = 0;
  state.sinceMs = NowMs();
  if (*place == QueuePlace::Failed) {
    // A failed mail gets a fresh attempt count. Its state is written into the waiting folder
    // before the mail is renamed back, and the failed state is removed last.
    state.attempts = 0;
    WriteState(id, state);
    const std::string from = Path(QueuePlace::Failed, id, ".mail");
    if (::rename(from.c_str(), Path(QueuePlace::Waiting, id, ".mail").c_str()) != 0) {
      Fail("Mail kann nicht verschoben werden:", from, errno);
    }
    ::unlink(Path(QueuePlace::Failed, id, ".state").c_str());
    SyncFolder(waiting_);
    SyncFolder(failed_);
    return;
  }
  // A waiting mail is retried only under its lock, which is released when lock goes out of scope
  // after WriteState.
  const UniqueFd lock = TryLock(id);
  if (!lock.valid()) throw Error("Die Mail " + id + " wird gerade zugestellt");
  WriteState(id, state);
}

void MailQueue::Remove(const std::string& id) {
  const auto place = Find(id);
  if (!place) throw Error("Keine Mail " + id + " in der Warteschlange");
  // Only a waiting mail is locked before removal; a failed one is unlinked at once, and unlink
  // errors are ignored.
  UniqueFd lock;
  if (*place == QueuePlace::Waiting) {
    lock = TryLock(id);
    if (!lock.valid()) throw Error("Die Mail " + id + " wird gerade zugestellt");
  }
  ::unlink(Path(*place, id, ".mail").c_str());
  ::unlink(Path(*place, id, ".state").c_str());
  SyncFolder(*place == QueuePlace::Waiting ? waiting_ : failed_);
}

}  // namespace mrw::delivery
