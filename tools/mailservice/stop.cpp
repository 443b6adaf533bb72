/*
 * Stops the user's running mail service. The process number is read from the mail program's lock
 * file and the process is sent SIGTERM. The lock is then polled every 20 ms until it is released
 * or `wait` runs out.
 */
#include "stop.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "delivery/send_mail.h"
#include "foundation/instance_lock.h"

namespace mailservice {

using namespace std::chrono_literals;

int StopRunningService(const std::string& socketFolder, std::ostream& out, std::ostream& err,
                       std::chrono::milliseconds wait) {
  const std::string identifier = mrw::delivery::kMailProgramIdentifier;
  const std::string lockPath = mrw::IdentifierLockPath(socketFolder, identifier);
  if (!mrw::IdentifierHeld(socketFolder, identifier)) {
    out << "Der Maildienst läuft nicht.\n";
    return 0;
  }
  long pid = 0;
  // When the file cannot be read or holds no number, pid stays 0.
  std::ifstream(lockPath) >> pid;
  // Values up to 1 are refused, because kill with 0 or -1 would signal a whole process group or
  // every process.
  if (pid <= 1) {
    err << "mailservice: Der laufende Maildienst nennt keine Prozessnummer in " << lockPath << "\n";
    return 1;
  }
  // ESRCH means the process is already gone. The loop below then still waits for the lock to be
  // released.
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0 && errno != ESRCH) {
    err << "mailservice: Der Maildienst (Prozess " << pid << ") kann nicht beendet werden: " << std::strerror(errno)
        << "\n";
    return 1;
  }
  // The service finishes the request it serves and its delivery attempt before it lets go.
  const auto end = std::chrono::steady_clock::now() + wait;
  while (mrw::IdentifierHeld(socketFolder, identifier)) {
    if (std::chrono::steady_clock::now() >= end) {
      err << "mailservice: Der Maildienst (Prozess " << pid << ") hat sich nicht beendet.\n";
      return 1;
    }
    std::this_thread::sleep_for(20ms);
  }
  out << "Der Maildienst ist beendet.\n";
  return 0;
}

}  // namespace mailservice
