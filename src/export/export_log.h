// The export log: after a package was saved or handed to the mail service, every exported
// order gets a line in the text file "MRW/exported.txt" beside the host database (shared by
// all workstations, only ever appended to) and a new first line in its history field GZS.
//
// Log line (Windows-1252 in the file, CR LF at the end):
//   "d.mmm.yyyy[hh.nn]" + " " + action + " " + PrintName + " " + ID_ORDER + " " + Adress
// with the description's line breaks turned into single blanks and its ends trimmed.
// GZS line: the date and time as text (see DateTimeText) + " exportiert" + CR LF, in front
// of the previous content.
//
// Appending is one write of the whole block under an exclusive lock on the file (O_APPEND
// plus flock, 100 attempts 100 ms apart while another process holds the lock or the file
// is busy; a read-only or full disk or missing permission fails at the first), so blocks of processes logging at the same time
// follow one another instead of interleaving. A last line that an earlier writer left
// without its line end (killed, disk full) is ended before the block, so the block never
// glues onto it. The block is on the disk before the lock is let go. The folder is shared by every workstation,
// so neither the folder "MRW" nor the file is followed when it is a link, and only a
// regular file with one name is appended to; anything else fails at once with a German
// message naming the file and why.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/table.h"
#include "export/export_state.h"
#include "foundation/dates.h"
#include "foundation/errors.h"

namespace mrw {

// host folder (ending in "/") + "MRW/exported.txt".
std::string ExportLogPath(const std::string& host_folder);

// "PrintName ID_ORDER Adress" with every line break (CR LF, and a lone CR or LF) turned
// into one blank, leading and trailing blanks and control characters removed.
std::string OrderDescription(std::string_view print_name, std::string_view id_order,
                             std::string_view adress);

// One log line, CR LF included (UTF-8; converted when written). Line breaks in `action`
// (a folder's name) become blanks, as in the description.
std::string ExportLogLine(DateTime when, std::string_view action, std::string_view description);

// The history field after marking: the marking line in front of `previous`.
std::string MarkedHistory(DateTime when, std::string_view previous);

// The log file opened for one append: the exclusive lock is held from the constructor to
// the destructor, so a caller can finish what belongs with the block (the marks' commit)
// before another writer gets its turn. Creates the file and its folder when missing.
// Throws InOutError with the message of the last failed attempt (German reason, its
// error number as code); only a failure that may pass later is tried again.
class ExportLogFile {
 public:
  explicit ExportLogFile(const std::string& path);
  ~ExportLogFile();
  ExportLogFile(const ExportLogFile&) = delete;
  ExportLogFile& operator=(const ExportLogFile&) = delete;

  // Appends `text` (UTF-8, written as Windows-1252), after ending a cut last line, and
  // waits until it is on the disk. Throws InOutError, with the file cut back to where it
  // ended before, so no part of a failed block stays.
  void Append(std::string_view text);

 private:
  std::string path_;
  int fd_ = -1;
};

// ExportLogFile(path).Append(text).
void AppendToExportLog(const std::string& path, std::string_view text);

// The log block is in the file but the marks' commit failed: on a server that may have
// committed them after all, so whatever the export produced must stay.
class MarksUncertain : public Error {
 public:
  using Error::Error;
};

// Logs and marks the orders of `state.ExportedOrderIds` that the host order table's
// current view still shows (an order that is gone or hidden gets neither line nor mark),
// and appends their lines to the log file; with an empty connect path nothing is
// written to the file. `now` gives the time for each line as it is formed.
// All or nothing: the marks are posted in one transaction of their own, the block is
// appended (and on the disk) while the transaction is still open, and only then are the
// marks committed, with the file's lock held until then. So a line without its mark can
// only be left by a crash between the two, never a mark without its line. Any error before
// the commit (another user holds a row, the file cannot be written, the server is gone)
// takes every mark back, appends nothing and passes the error on; a failed commit throws
// MarksUncertain. The table is left on the last order found.
void LogExport(db::Connection& host_connection, db::Table& host_orders,
               const ExportState& state, const std::string& action,
               const std::function<DateTime()>& now);

}  // namespace mrw
