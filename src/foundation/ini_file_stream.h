// The file stream under TFastIniFile: opens its file for reading, trying again every
// `interval` while that fails, until `budget` has passed since the first failure; then it
// throws FileCreateError with "Datei %s kann nicht geöffnet werden". Writing replaces the
// whole file in one step (ReplaceIniFile: a new file renamed over the old one, see
// replace_file.h), so a kill while writing never leaves the file cut off.
//
// "Held by another program" is an flock() here: a file is read under a shared lock
// (others may read, nobody may replace it meanwhile), replaced under an exclusive lock on
// the old file, and a lock that cannot be had counts as a failed attempt like any other.
// Failures that waiting cannot change (no such file, a folder, a name too long, a
// read-only file system) are reported at once instead of after the budget.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/unique_fd.h"

namespace mrw {

struct IniRetry {
  std::chrono::milliseconds interval{10};
  std::chrono::milliseconds budget{10000};
};

class TFileStreamEx {
 public:
  // Throws FileCreateError as described above; a file that does not exist throws at once
  // (callers test existence first).
  explicit TFileStreamEx(const std::string& file_name, const IniRetry& retry = {});
  ~TFileStreamEx();
  TFileStreamEx(const TFileStreamEx&) = delete;
  TFileStreamEx& operator=(const TFileStreamEx&) = delete;

  // Appends the rest of the file to `out`; false on a read error.
  bool ReadAll(std::string& out);

 private:
  UniqueFd fd_;
};

// Replaces the file by `bytes` in one step under an exclusive lock on the old file,
// trying again as opening does while it is held; a write-protected file counts as held.
// Throws FileCreateError "Datei %s kann nicht erstellt werden".
void ReplaceIniFile(const std::string& file_name, std::string_view bytes, const IniRetry& retry = {});

}  // namespace mrw
