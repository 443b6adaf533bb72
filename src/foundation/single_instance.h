// One running program per user, found again by a second start.
//
// The first instance holds an identifier lock named after the mutex text (see
// instance_lock.h) and listens on the local socket "<runtime folder>/<window class>". A
// second start finds the lock held, asks the first over that socket to bring its active
// window to the front and ends without a window. The lock and the socket go with the
// first instance's process; a socket file a crashed instance left behind is replaced by
// the next first instance.
//
// What the program entry does:
//   1. start = StartSingleInstance(kMarrowbyMutexText, kMarrowbyWindowClass). It throws
//      mrw::Error when the runtime folder or the lock file cannot be had: print the text
//      on stderr and end with exit code 1, without a window.
//   2. start.first empty: a first instance runs. It was asked to raise its window
//      (start.first_answered says whether it confirmed); end with exit code 0 without a
//      window. (A start in automatic mode says on stderr that its export did not run.)
//   3. Otherwise keep start.first alive until the program ends. Watch raise_fd() for
//      reading (QSocketNotifier, type Read) and call AcceptRaiseRequest() on each
//      notification; when it returns true, restore and raise the active modal dialog if
//      one is open, else the main window.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "foundation/instance_lock.h"
#include "foundation/pipe_transport.h"

namespace mrw {

// The wizard's identifiers: the mutex text names the lock, the window class the socket.
inline constexpr const char* kMarrowbyMutexText = "F8491F00-2E12-478F-8A5E-7AAF5C2AF4AB";
inline constexpr const char* kMarrowbyWindowClass = "TF_Marrowby";

class SingleInstance {
 public:
  // Takes the lock and opens the raise socket; nullptr when another process holds the
  // lock. `folder` "" is the user's runtime folder. Throws mrw::Error when the folder,
  // the lock file or the socket cannot be made (e.g. the socket's name is taken by
  // something that is not a socket).
  static std::unique_ptr<SingleInstance> TryAcquire(const std::string& mutex_text,
                                                    const std::string& window_class,
                                                    const std::string& folder = "");
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Readable when a second start waits to be answered.
  int raise_fd() const { return listener_->fd(); }
  // Takes one waiting request without blocking (a request that does not come within a
  // short moment is dropped) and confirms it. True when it was a raise request.
  bool AcceptRaiseRequest();
  const std::string& socket_path() const { return listener_->path(); }

 private:
  SingleInstance() = default;
  // Destroyed in reverse order: the socket goes while the lock is still held, so the next
  // first instance never finds (or loses) a socket file of this one.
  IdentifierLock lock_;
  std::unique_ptr<PipeListener> listener_;
};

// Asks the first instance to raise its window; true when it confirmed within `wait`. A
// first instance that is still starting (lock held, socket not yet open) is waited for.
bool AskFirstInstanceToRaise(const std::string& window_class, const std::string& folder = "",
                             std::chrono::milliseconds wait = std::chrono::seconds(5));

struct InstanceStart {
  std::unique_ptr<SingleInstance> first;  // set: this process is the first instance
  bool first_answered = false;            // else: the running instance confirmed the raise
};

// TryAcquire; when another holds the lock, AskFirstInstanceToRaise. When nobody answers
// because the other instance is just ending, the lock is tried again for a moment.
InstanceStart StartSingleInstance(const std::string& mutex_text, const std::string& window_class,
                                  const std::string& folder = "",
                                  std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace mrw
