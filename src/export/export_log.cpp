#include "export/export_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "export/locale_time.h"
#include "foundation/codepage.h"
#include "foundation/errno_reason.h"
#include "foundation/errors.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/unique_fd.h"

namespace mrw {
namespace {

constexpr int kOpenAttempts = 100;
constexpr auto kRetryPause = std::chrono::milliseconds(100);

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string OpenFailure(const std::string& path, int err) {
  return "Datei " + path + " kann nicht geöffnet werden: " + ErrnoReason(err);
}

// Worth another attempt only when someone else holds what we need for a moment (the lock,
// a busy file, the process's or system's file table). A read-only or full disk, missing
// permission and the like stay as they are, and every retry would keep the marks'
// transaction, and with it the other workstations, waiting for nothing.
bool MayPassLater(int err) {
  return err == EWOULDBLOCK || err == EAGAIN || err == EINTR || err == EBUSY || err == ETXTBSY ||
         err == EMFILE || err == ENFILE || err == ENOLCK;
}

// The log lies in a folder every workstation writes to, so anyone there could plant a
// link that makes the appended lines (order addresses among them) land in a file of the
// user's, such as a shell start-up file. Folder and file are opened without following
// links, and only a regular file with no other name is appended to.
[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw InOutError("Das Exportprotokoll " + path + " " + why +
                       " und wird aus Sicherheitsgründen nicht beschrieben.",
                   EPERM);
}

// One attempt: open for appending (creating it when missing) and take the exclusive lock
// without waiting. -1, the reason and the error number when either fails; throws at once
// for a file that must never be written, however often it is tried.
int TryOpenLocked(const std::string& path, std::string& failure, int& error) {
  const std::string folder = RemovePathDelimiter(ExtractFilePath(path));
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) Refuse(path, "liegt in " + folder + ", einem symbolischen Link statt eines Ordners,");
    error = errno;
    failure = OpenFailure(path, error);
    return -1;
  }
  const std::string name = ExtractFileName(path);
  UniqueFd fd(::openat(dir.get(), name.c_str(),
                       O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd.valid()) {
    if (errno == ELOOP) Refuse(path, "ist ein symbolischer Link");
    if (errno == ENXIO || errno == EISDIR) Refuse(path, "ist keine gewöhnliche Datei");
    error = errno;
    failure = OpenFailure(path, error);
    return -1;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    error = errno;
    failure = OpenFailure(path, error);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) Refuse(path, "ist keine gewöhnliche Datei");
  if (st.st_nlink > 1) Refuse(path, "hat weitere Namen (harte Verknüpfung)");
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    failure = (error == EWOULDBLOCK)
                  ? "Datei " + path + " wird von einem anderen Prozess benutzt"
                  : OpenFailure(path, error);
    return -1;
  }
  return fd.release();
}

InOutError WriteFailure(const std::string& path, int err) {
  return InOutError("Datei " + path + " kann nicht geschrieben werden: " + ErrnoReason(err), err);
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw WriteFailure(path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Every line break (CR LF, a lone CR or LF) as one blank: a break would split an order's
// line in two.
std::string JoinLines(std::string_view raw) {
  std::string joined;
  joined.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    joined += (raw[i] == '\r' || raw[i] == '\n') ? ' ' : raw[i];
  }
  return joined;
}

}  // namespace

std::string ExportLogPath(const std::string& host_folder) {
  return AddPathDelimiter(host_folder) + "MRW/exported.txt";
}

std::string OrderDescription(std::string_view print_name, std::string_view id_order,
                             std::string_view adress) {
  return Trim(JoinLines(std::string(print_name) + " " + std::string(id_order) + " " + std::string(adress)));
}

std::string ExportLogLine(DateTime when, std::string_view action, std::string_view description) {
  // The action names the output folder, whose name may hold a line break as well.
  return ExportTimeStamp(when) + " " + JoinLines(action) + " " + std::string(description) + "\r\n";
}

std::string MarkedHistory(DateTime when, std::string_view previous) {
  return DateTimeText(when) + " exportiert\r\n" + std::string(previous);
}

ExportLogFile::ExportLogFile(const std::string& path) : path_(path) {
  ForceFolders(ExtractFilePath(path));
  std::string failure;
  int error = 0;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    fd_ = TryOpenLocked(path, failure, error);
    if (fd_ >= 0) return;
    if (!MayPassLater(error)) break;
    if (attempt < kOpenAttempts) std::this_thread::sleep_for(kRetryPause);
  }
  throw InOutError(failure, error);
}

ExportLogFile::~ExportLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ExportLogFile::Append(std::string_view text) {
  std::string bytes = Utf8ToAnsi(text);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    throw WriteFailure(path_, errno);
  }
  if (st.st_size > 0 && !bytes.empty()) {
    char last = 0;
    // A writer cut off between CR and LF only lacks the LF.
    if (::pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') bytes.insert(0, last == '\r' ? "\n" : "\r\n");
  }
  try {
    WriteAll(fd_, bytes, path_);
    if (::fdatasync(fd_) != 0 && errno != EINVAL) {
      throw WriteFailure(path_, errno);
    }
  } catch (const InOutError&) {
    // Part of the block may be in the file (a disk that filled up on the way). Its marks
    // are taken back, so its lines must go too, or the log would name a package that is
    // not there; nobody else has appended since, the lock is still ours.
    if (::ftruncate(fd_, st.st_size) == 0) ::fdatasync(fd_);
    throw;
  }
}

void AppendToExportLog(const std::string& path, std::string_view text) {
  ExportLogFile(path).Append(text);
}

void LogExport(db::Connection& host_connection, db::Table& host_orders,
               const ExportState& state, const std::string& action,
               const std::function<DateTime()>& now) {
  // Which rows the view still shows: its bookmarks only, no row is read for them. (Walking
  // the cursor through it would load every row of the view whole; positioning the view on
  // each order after a mark was posted would read the whole view anew every time.)
  std::unordered_set<db::Bookmark> visible;
  std::unordered_map<int32_t, db::Bookmark> found;
  std::optional<int32_t> last_found;
  if (!state.ExportedOrderIds.empty()) {
    if (!host_orders.HasField("ID")) throw Error("Feld ID nicht gefunden");
    const size_t rows = host_orders.ViewRows(SIZE_MAX);
    visible.reserve(rows);
    for (size_t i = 0; i < rows; ++i) visible.insert(host_orders.ViewBookmark(i));
  }

  // The marks go through a table of their own, filtered to the one order being marked.
  db::Table marker(host_connection, host_orders.TableName());
  std::string buffer;
  bool in_transaction = false;
  auto take_back = [&] {
    if (!in_transaction) return;
    in_transaction = false;
    try {
      if (marker.state() != db::Table::State::Browse) marker.Cancel();
      marker.Rollback();
    } catch (...) {
      // A server that is gone has taken them back itself.
    }
  };
  std::optional<ExportLogFile> file;
  try {
    if (!visible.empty()) {
      marker.Open();
      // One transaction for all marks: they count only together with their log lines
      // (and a post of its own per order would make every mark wait for the disk).
      marker.StartTransaction();
      in_transaction = true;
    }
    for (int32_t id : state.ExportedOrderIds) {
      if (visible.empty()) break;
      marker.SetFilter("ID=" + std::to_string(id));
      marker.SetFiltered(true);
      marker.First();
      if (marker.Eof()) continue;  // deleted
      const db::Bookmark row = marker.GetBookmark();
      if (!visible.count(row)) continue;  // hidden (or gone) from the user's view
      found.emplace(id, row);
      last_found = id;
      const DateTime when = now();
      std::string line = ExportLogLine(
          when, action,
          OrderDescription(marker.FieldByName("PrintName").AsString(),
                           marker.FieldByName("ID_ORDER").AsString(),
                           marker.FieldByName("Adress").AsString()));
      marker.Edit();
      db::Field gzs = marker.FieldByName("GZS");
      gzs.SetString(MarkedHistory(when, gzs.AsString()));
      marker.Post();
      buffer += line;
    }
    if (!host_connection.Path().empty()) {
      file.emplace(ExportLogPath(host_connection.Path()));
      file->Append(buffer);
    }
  } catch (...) {
    take_back();
    marker.Close();
    throw;
  }
  if (in_transaction) {
    in_transaction = false;
    try {
      marker.Commit();
    } catch (const std::exception& e) {
      try {
        marker.Rollback();
      } catch (...) {
      }
      marker.Close();
      throw MarksUncertain(e.what());
    }
  }
  file.reset();
  marker.Close();

  if (last_found) {
    try {
      host_orders.Refresh();
      host_orders.GotoBookmark(found[*last_found]);
    } catch (const std::exception&) {
      // Only the grid's position; the marks and the log are what count.
    }
  }
}

}  // namespace mrw
