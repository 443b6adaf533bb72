// A connection to a database folder and the engine settings of the process.
//
// A connection names the host database folder. With the local engine its tables are the
// table files in that folder. With the remote server kind the folder (reached by every
// workstation) still holds letters, attachments and settings, and names the PostgreSQL
// server that keeps the tables in its settings file (see db/server_settings.h); the
// tables are then found on that server by file name. Opening fails with a German
// mrw::Error when the path is empty or is not an existing folder, and for the remote kind
// when the folder names no server or the server cannot be reached within the connect
// timeout (the text carries the server's reason). Closing the connection closes every
// table bound to it that is still open.
//
// Not thread-safe: a connection and its tables belong to one thread.
#pragma once

#include <memory>
#include <set>
#include <string>

namespace mrw::db {

class Table;
class PgConn;

// Process-wide settings of the engine. Only the date format has a use here: it is the
// format of date texts (read and written) and "DD.MM.YYYY" is the only one supported.
// `decimals` is kept for callers that format doubles for display; deleted rows are
// removed at once (there is nothing to show), so there is no "show deleted" switch.
// `lock_wait_ms` bounds how long an edit, post or delete waits for another process
// that is writing the same table before it fails; `page_rows` and `local_page_rows` size
// the pages in which a view is read.
struct EngineSettings {
  std::string date_format = "DD.MM.YYYY";
  int decimals = 2;
  int lock_wait_ms = 3000;
  // Rows of the first page a server's view reads (each further page is 64 times the
  // last, up to 256,000: the first rows come quickly, a whole view in few queries).
  int page_rows = 1000;
  // Rows of the first page a view of table files reads (each further page is four times
  // the last, up to 65,536): a grid's first rows without reading the whole view.
  int local_page_rows = 256;
};
EngineSettings& Settings();

class Connection {
 public:
  enum class Kind { Local, Remote };

  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void SetKind(Kind kind) { kind_ = kind; }
  Kind kind() const { return kind_; }

  // The folder; used at the next Open. A trailing "/" is optional.
  void SetPath(const std::string& folder) { path_ = folder; }
  const std::string& Path() const { return path_; }

  // Throws mrw::Error ("Verbindung zu ... konnte nicht geöffnet werden: ...") when the
  // folder is missing. Opening an open connection re-checks the folder.
  void Open();
  void Close();
  bool IsOpen() const { return open_; }

  // The folder with exactly one trailing "/" (valid while open).
  std::string Folder() const;
  // The server's libpq connection string (remote kind, while open).
  const std::string& ServerConnect() const { return server_; }
  // The session Open made to reach the server, once: the first table opened after it
  // goes on with it instead of connecting again (nullptr after that, or for table files).
  std::unique_ptr<PgConn> TakeServerSession();

 private:
  friend class Table;
  void Attach(Table* t) { tables_.insert(t); }
  void Detach(Table* t) { tables_.erase(t); }

  Kind kind_ = Kind::Local;
  std::string path_;
  std::string server_;
  std::unique_ptr<PgConn> server_session_;
  bool open_ = false;
  std::set<Table*> tables_;
};

}  // namespace mrw::db
