#include "delivery_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iostream>

namespace mailservice {

DeliveryLog::DeliveryLog(const std::string& path, bool echo)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)), echo_(echo) {}

void DeliveryLog::Write(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::string line = stamp + text;
  // Request texts end up here: one event stays one line.
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  line += "\n";
  std::lock_guard lock(mutex_);
  // One write per line, so lines of the service and of its stderr never interleave.
  if (fd_.valid() && ::write(fd_.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
    if (echo_) std::cerr << line << std::flush;
    return;
  }
  std::cerr << line << std::flush;
}

}  // namespace mailservice
