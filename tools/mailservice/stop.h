// Ends the running mail service of this user: the process named in the mail program's
// lock file gets SIGTERM, and the call waits until the lock is free, so a caller may start
// a new service right after. Mails already taken stay in the queue for the next start.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace mailservice {

// `socketFolder` "" is the user's runtime folder. Returns the exit code: 0 when the service
// ended or none was running (said on `out`), 1 when it could not be stopped (why, on `err`).
int StopRunningService(const std::string& socketFolder, std::ostream& out, std::ostream& err,
                       std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace mailservice
