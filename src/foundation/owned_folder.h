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

// The one work folder of its name a user has, GetTempFolder(purpose) (the wizard runs once
// per user), held through an flock on ".owner.lock" inside it for as long as the object
// lives. Taking it first empties what an earlier holder that is gone left in it (a killed
// wizard's export database, for one); destruction gives up the lock and removes the lock
// file. When a live process holds it, it is used without the lock and left alone.
// Throws mrw::Error when the temp folder cannot be had.
class HeldTempFolder {
 public:
  explicit HeldTempFolder(const std::string& purpose);
  ~HeldTempFolder();
  HeldTempFolder(const HeldTempFolder&) = delete;
  HeldTempFolder& operator=(const HeldTempFolder&) = delete;

  const std::string& path() const { return path_; }  // with "/"

 private:
  std::string path_;
  UniqueFd lock_;
};

// Empties GetTempFolder(purpose) when it exists and nobody holds its ".owner.lock" (or it
// has none): what a killed holder left. True when something was removed. Failures are not
// reported.
bool ClearAbandonedTempFolder(const std::string& purpose);

// Removes every folder "<prefix><digits>" in GetTempFolder("") whose ".owner.lock" nobody
// holds; a folder without lock file only once the process its name ends in is gone.
// Failures are not reported. Returns the number of folders removed.
int RemoveStaleTempFolders(const std::string& prefix);

// Deletes the file `name` in `folder` when it is a regular file nobody holds an flock on
// and that was last written at least `quiet` ago (an owner may hold no lock for a moment
// between closing the file and renaming it). True when it was deleted.
bool DeleteFileIfAbandoned(const std::string& folder, const std::string& name, std::chrono::seconds quiet);

}  // namespace mrw
