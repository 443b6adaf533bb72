// The mail service's queue: messages taken from the mail pipe that still have to go out
// over SMTP, and those the server refused for good. The service fills and works the
// queue; `mrw mail-queue` shows it and lets the user retry or remove an entry.
//
// Layout in the data folder (every folder 0700, every file 0600, the user's own):
//   queue/ID.mail    the entry: a header (SMTP settings, envelope, shown texts), an empty
//                    line, then the RFC 5322 message; written once
//   queue/ID.state   attempts, the time of the next attempt and the last error; rewritten
//   failed/ID.mail   an entry the server refused (5xx) or that gave up after the retry
//   failed/ID.state  time, with the server's reply as its last error
//   delivery.log     one line per attempt (never a password)
// Files are written to a temporary name, synced, renamed and their folder synced, so an
// entry that is there survives a crash or a power cut. While an attempt runs, the sender
// holds an exclusive lock on ID.mail; retry and remove refuse an entry that is locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/unique_fd.h"

namespace mrw::delivery {

// $QM_MAIL_DATA, else $XDG_DATA_HOME/quillmar/mail/, else $HOME/.local/share/quillmar/mail/;
// with "/". Not created.
std::string DefaultMailDataFolder();

// Writes `bytes` to `path` so that `path` holds either its old content or all of `bytes`:
// a temporary file (mode 0600) in the same folder, synced, renamed over `path`, the folder
// synced. Throws mrw::Error with a German text.
void WriteFileDurably(const std::string& path, std::string_view bytes);

struct SmtpAccount {
  std::string server;
  std::string port;      // "" = the protocol's default
  std::string user;      // "" = no login
  std::string password;  // kept protected with the account password cipher in the file
};

struct QueuedMail {
  std::string id;
  int64_t createdMs = 0;  // milliseconds since 1970
  SmtpAccount smtp;
  std::string from;                     // envelope sender
  std::vector<std::string> recipients;  // envelope recipients (BCC included)
  std::string to;                       // as the request named it, for listings
  std::string subject;
  std::string message;  // the RFC 5322 bytes, CR LF line ends
};

struct QueueState {
  int attempts = 0;
  int64_t nextAttemptMs = 0;  // 0 = at once
  int64_t sinceMs = 0;        // the retry period runs from here (0 = the entry's creation)
  std::string lastError;
};

enum class QueuePlace { Waiting, Failed };

// What a listing shows of one entry.
struct QueueEntry {
  std::string id;
  QueuePlace place = QueuePlace::Waiting;
  std::string to;
  std::string subject;
  int64_t createdMs = 0;
  uint64_t size = 0;  // of the message
  QueueState state;
};

int64_t NowMs();

class MailQueue {
 public:
  // Makes the data folder and its two subfolders as private folders (mrw::Error when one
  // is not the user's own or open to others).
  explicit MailQueue(std::string dataFolder);

  const std::string& DataFolder() const { return data_; }
  std::string LogPath() const { return data_ + "delivery.log"; }

  // Stores a new entry durably (the id is made here and returned) with a fresh state.
  std::string Add(QueuedMail mail);

  // The waiting entries' ids, oldest first.
  std::vector<std::string> WaitingIds() const;
  // Both places, oldest first; entries that vanish or cannot be read meanwhile are left out.
  std::vector<QueueEntry> List() const;

  // nullopt when the entry is gone. Throws mrw::Error for an entry that cannot be read.
  std::optional<QueuedMail> Read(const std::string& id) const;
  QueueState ReadState(const std::string& id, QueuePlace place = QueuePlace::Waiting) const;
  void WriteState(const std::string& id, const QueueState& state);

  // An exclusive lock on the waiting entry; invalid when it is gone or already locked.
  UniqueFd TryLock(const std::string& id) const;

  // The calls below expect the caller to hold the entry's lock.
  void MarkDelivered(const std::string& id);
  void MoveToFailed(const std::string& id, const QueueState& state);

  // For the user: a failed entry goes back into the queue, a waiting one is tried at once;
  // both with a fresh retry period. Remove deletes the entry from either place. Both throw
  // mrw::Error when there is no such entry or the sender is working on it.
  void Retry(const std::string& id);
  void Remove(const std::string& id);

 private:
  std::string Path(QueuePlace place, const std::string& id, const char* extension) const;
  std::optional<QueuePlace> Find(const std::string& id) const;

  std::string data_;
  std::string waiting_;
  std::string failed_;
};

}  // namespace mrw::delivery
