/*
 * Maps SQLite result codes to the German reasons the user reads. Extended codes are reduced to
 * their primary code in the low eight bits. For I/O and open failures the operating system's errno
 * gives a more precise reason.
 */
#include "db/failure_reason.h"

#include <sqlite3.h>

#include <cerrno>

#include "foundation/errno_reason.h"

namespace mrw::db {

bool IsDamage(int extended_code) {
  int primary = extended_code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string SqliteReason(int extended_code, int system_errno, const std::string& detail) {
  std::string reason;
  switch (extended_code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      reason = "beschädigt";
      break;
    case SQLITE_FULL:
      reason = "Datenträger voll";
      break;
    case SQLITE_READONLY:
      reason = "keine Schreibberechtigung";
      break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      reason = "keine Berechtigung";
      break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      // The system's code says more than SQLite's ("disk I/O error" for a full disk).
      reason = system_errno != 0 ? ErrnoReason(system_errno) : "Ein-/Ausgabefehler des Datenträgers";
      // A permission errno replaces the errno text with the same words used for SQLite's own
      // permission codes.
      if (system_errno == EACCES || system_errno == EPERM) reason = "keine Berechtigung";
      break;
    default:
      break;
  }
  // Codes without a mapped reason return SQLite's detail alone, which may be empty.
  if (reason.empty()) return detail;
  return detail.empty() ? reason : reason + " (" + detail + ")";
}

}  // namespace mrw::db
