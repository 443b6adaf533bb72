// Folders and files of one process that a crash may leave behind, told apart from those in
// use by a lock their owner holds (an flock, which the system drops when the process dies,
// however it ends), not by its process id alone, which the system hands out again.
#pragma once

#include <chrono>
#include <string>

#include "foundation/unique_fd.h"

namespace mrw {

// A work folder of this process: GetTempFolder(prefix + pid), held through an flock on the
// hidden file ".owner.lock" inside it for as long as the object lives, then removed with
// everything in it. Making one first removes the leftovers of processes that are gone
// (RemoveStaleTempFolders). Throws mrw::Error when the temp folder cannot be had.
class OwnedTempFolder {
 public:
  explicit OwnedTempFolder(const std::string& prefix);
  ~OwnedTempFolder();
  OwnedTempFolder(const OwnedTempFolder&) = delete;
  OwnedTempFolder& operator=(const OwnedTempFolder&) = delete;

  const std::string& path() const { return path_; }  // with "/"

 private:
  std::string path_;
  UniqueFd lock_;
};

// Removes every folder "<prefix><digits>" in GetTempFolder("") whose ".owner.lock" nobody
// holds; a folder without lock file only once the process its name ends in is gone.
// Failures are not reported. Returns the number of folders removed.
int RemoveStaleTempFolders(const std::string& prefix);

// Deletes the file `name` in `folder` when it is a regular file nobody holds an flock on
// and that was last written at least `quiet` ago (an owner may hold no lock for a moment
// between closing the file and renaming it). True when it was deleted.
bool DeleteFileIfAbandoned(const std::string& folder, const std::string& name, std::chrono::seconds quiet);

}  // namespace mrw
