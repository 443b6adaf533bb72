// Why a file or table operation failed, in the words the user reads.
//
// The operating system, SQLite and the server connection each report failures in their
// own codes; the user wants to know whether the disk is full, a right is missing, the
// server is gone or the data really is damaged. Every message that names such a cause
// takes its words from here, so "beschädigt" appears only where something is damaged.
#pragma once

#include <string>

#include "foundation/errno_reason.h"

namespace mrw::db {

// The German reason for an SQLite (extended) result code, with `detail` (SQLite's own
// message) added in parentheses when it is not empty. SQLITE_CORRUPT and SQLITE_NOTADB
// read "beschädigt"; the operating system's errno (sqlite3_system_errno) is used for I/O
// and open failures when it is known (0 when not).
std::string SqliteReason(int extended_code, int system_errno, const std::string& detail);

// True for the result codes that mean the file itself is damaged.
bool IsDamage(int extended_code);

}  // namespace mrw::db
