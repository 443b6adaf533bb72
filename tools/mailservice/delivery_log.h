// The service's delivery log: one line per event with the local date and time, appended
// to a file of the user's own (mode 0600). Callers never pass passwords; the account's
// server, port and user are fine to log. Safe to use from several threads.
#pragma once

#include <mutex>
#include <string>

#include "foundation/unique_fd.h"

namespace mailservice {

class DeliveryLog {
 public:
  // Opens (or makes) the file; a log that cannot be opened writes to stderr only.
  // `echo` also copies every line to stderr (a service run in the foreground).
  DeliveryLog(const std::string& path, bool echo);

  void Write(const std::string& text);
  int Handle() const { return fd_.get(); }

 private:
  std::mutex mutex_;
  mrw::UniqueFd fd_;
  bool echo_;
};

}  // namespace mailservice
