// Why a system call failed, in the words the user reads ("Datenträger voll",
// "keine Berechtigung", ...); strerror's text for codes without words of their own. The
// one place the system's error numbers become German (SQLite's result codes build on it in
// db/failure_reason.h).
#pragma once

#include <string>

namespace mrw {

std::string ErrnoReason(int error);

}  // namespace mrw
