#include "foundation/single_instance.h"

#include <algorithm>
#include <string_view>
#include <thread>

namespace mrw {
namespace {

// One line each way: the second start asks, the first confirms.
constexpr std::string_view kRaiseRequest = "RAISE\n";
constexpr std::string_view kRaiseAnswer = "OK\n";
// How long the first instance waits for the request's bytes once a client connected: it
// runs on the window's thread and must not hang on a client that says nothing.
constexpr std::chrono::milliseconds kRequestWait{500};
constexpr std::chrono::milliseconds kConnectPoll{50};
constexpr std::chrono::milliseconds kTakeOverWait{1000};

// Reads up to the first line end (at most `limit` bytes) before the deadline.
bool ReadLine(PipeConnection& connection, std::string& line, size_t limit, PipeClock::time_point deadline) {
  line.clear();
  char c;
  while (line.size() < limit) {
    if (connection.ReadSome(&c, 1, deadline) != 1) return false;
    line += c;
    if (c == '\n') return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::TryAcquire(const std::string& mutex_text,
                                                          const std::string& window_class,
                                                          const std::string& folder) {
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  if (!instance->lock_.TryAcquire(folder, mutex_text)) return nullptr;
  // Holding the lock makes any socket file of that name a leftover of an instance that
  // ended without removing it; the listener replaces it.
  instance->listener_ = std::make_unique<PipeListener>(PipeSocketPath(folder, window_class));
  return instance;
}

bool SingleInstance::AcceptRaiseRequest() {
  PipeConnection connection = listener_->Accept(std::chrono::milliseconds(0));
  if (!connection.IsOpen()) return false;
  const auto deadline = PipeClock::now() + kRequestWait;
  std::string line;
  if (!ReadLine(connection, line, kRaiseRequest.size(), deadline) || line != kRaiseRequest) return false;
  connection.WriteAll(kRaiseAnswer.data(), kRaiseAnswer.size(), deadline);
  return true;
}

bool AskFirstInstanceToRaise(const std::string& window_class, const std::string& folder,
                             std::chrono::milliseconds wait) {
  const std::string path = PipeSocketPath(folder, window_class);
  const auto deadline = PipeClock::now() + wait;
  for (;;) {
    PipeOpenResult opened = OpenPipe(path);
    if (opened.error == 0) {
      PipeConnection& c = opened.connection;
      std::string line;
      return c.WriteAll(kRaiseRequest.data(), kRaiseRequest.size(), deadline) == 0 &&
             ReadLine(c, line, kRaiseAnswer.size(), deadline) && line == kRaiseAnswer;
    }
    if (opened.error != kPipeErrorFileNotFound && opened.error != kPipeErrorBusy) return false;
    if (PipeClock::now() + kConnectPoll >= deadline) return false;
    std::this_thread::sleep_for(kConnectPoll);
  }
}

InstanceStart StartSingleInstance(const std::string& mutex_text, const std::string& window_class,
                                  const std::string& folder, std::chrono::milliseconds wait) {
  InstanceStart start;
  start.first = SingleInstance::TryAcquire(mutex_text, window_class, folder);
  if (start.first) return start;
  start.first_answered = AskFirstInstanceToRaise(window_class, folder, wait);
  if (start.first_answered) return start;
  // An instance that is ending closes its socket before it lets go of the lock: give it
  // a moment to finish.
  const auto deadline = PipeClock::now() + std::min<std::chrono::milliseconds>(wait, kTakeOverWait);
  for (;;) {
    start.first = SingleInstance::TryAcquire(mutex_text, window_class, folder);
    if (start.first || PipeClock::now() >= deadline) return start;
    std::this_thread::sleep_for(kConnectPoll);
  }
}

}  // namespace mrw
