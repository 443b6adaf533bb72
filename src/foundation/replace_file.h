// Replacing a whole file in one step, so that a crash, a kill or a full disk leaves either
// the old file or the new one, never a file cut off in the middle.
//
// The new bytes go into a fresh hidden file in the same folder (made with O_EXCL, never
// through a link), are flushed to the disk, get the old file's mode (and its owner and
// group where the system allows), and are renamed over the old name; then the folder is
// flushed. A link at the name is replaced, not written through (or refused when asked),
// and a file with several names (hard links) is replaced too: what lies elsewhere is never
// touched.
//
// "Held by another program" is an flock on the old file, as for the file streams: the
// replace takes a shared (or, when asked, an exclusive) lock on the old file without
// waiting and fails with EWOULDBLOCK when it cannot have it, so callers retry as before.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/unique_fd.h"

namespace mrw {

struct ReplaceOptions {
  // Take an exclusive lock on the old file (readers holding it make the replace fail).
  bool exclusive = false;
  // A write-protected old file is not replaced (fails with EACCES).
  bool keep_write_protected = false;
  // A link under the name is refused (ELOOP) rather than replaced: for the files of a
  // folder others may write to, where a planted link means someone is up to something.
  bool refuse_link = false;
  // Flush the new file and the folder to the disk. Copies into work folders skip it:
  // nothing there has to survive a power failure.
  bool sync = true;
};

// Replaces `name` by `bytes`; 0, or the errno of the step that failed (nothing changed
// then). Neither a folder nor a FIFO or device under the name is replaced (EINVAL).
int TryReplaceFile(const std::string& name, std::string_view bytes, const ReplaceOptions& options = {});
// The same with the new content written by `write` into the descriptor it gets (0 or an
// errno), for contents too large to hold in memory.
int TryReplaceFileWith(const std::string& name, const std::function<int(int fd)>& write,
                       const ReplaceOptions& options = {});

// A new, empty hidden file beside `base` in the folder `dir_fd` ("." + base + "." + random
// + ".tmp", made with O_EXCL and never through a link), open for writing; `temp_name` gets
// its name. An invalid descriptor with errno set when none can be made.
UniqueFd CreateTempBeside(int dir_fd, const std::string& base, std::string& temp_name);

}  // namespace mrw
