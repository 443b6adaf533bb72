// Reading files of one folder tree without being led out of it by a link.
//
// A shared folder can hold links planted by anyone who may write there. ContainedFolder
// resolves a name below its root with every link followed and accepts it only when the
// result still lies inside the root; it then opens the resolved name one part at a time
// from the root without following any link, so a link swapped in after the check makes
// the open fail instead of leading elsewhere.
//
// Failures are reported as an errno value; EXDEV means "resolves outside the root".
#pragma once

#include <string>
#include <vector>

#include "foundation/unique_fd.h"

namespace mrw {

class ContainedFolder {
 public:
  // `root`: an existing folder (links in it followed once, here). Throws mrw::Error when
  // it cannot be resolved.
  explicit ContainedFolder(const std::string& root);

  // The resolved root, ending in "/".
  const std::string& root() const { return root_; }

  // The name `path` (absolute) resolves to, or "" with `error` set: ENOENT when nothing
  // is there, EXDEV when it resolves outside the root, else what the system said.
  std::string Resolve(const std::string& path, int& error) const;

  // Opens a resolved name inside the root for reading without following links: a
  // regular file (EISDIR/EINVAL otherwise), or a folder when `folder` (ENOTDIR otherwise).
  // An invalid descriptor with `error` set on failure.
  UniqueFd OpenResolved(const std::string& resolved, bool folder, int& error) const;

  struct Entry {
    std::string name;      // as listed
    std::string resolved;  // the entry with links resolved (inside the root)
  };
  // The visible (not dot-named) entries of the open folder `dir` (named `path`, a
  // resolved folder inside the root) that are regular files, links followed; a link
  // that resolves outside the root sets `error` to EXDEV and `bad_name` to it. Returns
  // false with `error` set when the folder cannot be listed.
  bool ListFiles(int dir, const std::string& path, std::vector<Entry>& out, int& error,
                 std::string& bad_name) const;

 private:
  bool Inside(const std::string& resolved) const;

  std::string root_;
};

}  // namespace mrw
