#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <csignal>
#include <future>
#include <thread>

#include "common/temp_dir.h"
#include "foundation/errors.h"
#include "foundation/single_instance.h"
#include "foundation/scoped_env.h"

namespace mrw {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

constexpr const char* kMutex = "F8491F00-2E12-478F-8A5E-7AAF5C2AF4AB";
constexpr const char* kClass = "TF_Marrowby";

// Serves raise requests as the window's event loop does: waits for the descriptor to be
// readable, then accepts. Returns how many requests were confirmed within `time`.
int ServeRaises(SingleInstance& first, std::chrono::milliseconds time) {
  int raised = 0;
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{first.raise_fd(), POLLIN, 0};
    if (::poll(&p, 1, 20) > 0 && first.AcceptRaiseRequest()) ++raised;
  }
  return raised;
}

// A socket file nobody listens on any more, as a crashed instance leaves it.
void LeaveStaleSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
}

TEST(SingleInstance, OneHolderAtATimeAndTheLockGoesWithIt) {
  TempDir dir;
  auto first = SingleInstance::TryAcquire(kMutex, kClass, dir.str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->socket_path(), dir.str() + kClass);
  EXPECT_TRUE(IdentifierHeld(dir.str(), kMutex));
  EXPECT_FALSE(SingleInstance::TryAcquire(kMutex, kClass, dir.str()));
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.str() + kClass));
  EXPECT_TRUE(SingleInstance::TryAcquire(kMutex, kClass, dir.str()));
}

TEST(SingleInstance, SecondStartAsksTheFirstToRaise) {
  TempDir dir;
  auto first = SingleInstance::TryAcquire(kMutex, kClass, dir.str());
  ASSERT_TRUE(first);
  // Nothing waits: the event loop's notification would be spurious.
  EXPECT_FALSE(first->AcceptRaiseRequest());

  auto second = std::async(std::launch::async, [&] {
    return StartSingleInstance(kMutex, kClass, dir.str(), 3s);
  });
  int raised = 0;
  while (second.wait_for(0ms) != std::future_status::ready) raised += ServeRaises(*first, 50ms);
  InstanceStart start = second.get();
  EXPECT_FALSE(start.first);
  EXPECT_TRUE(start.first_answered);
  EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, RequestsThatAreNoRaiseAreDropped) {
  TempDir dir;
  auto first = SingleInstance::TryAcquire(kMutex, kClass, dir.str());
  ASSERT_TRUE(first);
  PipeOpenResult client = OpenPipe(first->socket_path());
  ASSERT_EQ(client.error, 0u);
  const std::string garbage = "SHUTDOWN\n";
  ASSERT_EQ(client.connection.WriteAll(garbage.data(), garbage.size(), PipeClock::now() + 1s), 0);
  EXPECT_EQ(ServeRaises(*first, 200ms), 0);

  // A client that connects and says nothing holds the window's thread only briefly.
  PipeOpenResult silent = OpenPipe(first->socket_path());
  ASSERT_EQ(silent.error, 0u);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(first->AcceptRaiseRequest());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

TEST(SingleInstance, NobodyToAskMeansNoAnswer) {
  TempDir dir;
  EXPECT_FALSE(AskFirstInstanceToRaise(kClass, dir.str(), 200ms));
  LeaveStaleSocket(dir.str() + kClass);
  EXPECT_FALSE(AskFirstInstanceToRaise(kClass, dir.str(), 200ms));
}

TEST(SingleInstance, ALeftoverSocketIsReplaced) {
  TempDir dir;
  LeaveStaleSocket(dir.str() + kClass);
  auto first = SingleInstance::TryAcquire(kMutex, kClass, dir.str());
  ASSERT_TRUE(first);
  auto asked = std::async(std::launch::async, [&] { return AskFirstInstanceToRaise(kClass, dir.str(), 3s); });
  while (asked.wait_for(0ms) != std::future_status::ready) ServeRaises(*first, 50ms);
  EXPECT_TRUE(asked.get());
}

TEST(SingleInstance, AStartThatFindsTheLockFreeAgainBecomesTheFirst) {
  // The lock holder ends before it answers: the second start takes over.
  TempDir dir;
  auto ending = SingleInstance::TryAcquire(kMutex, kClass, dir.str());
  ASSERT_TRUE(ending);
  auto second = std::async(std::launch::async, [&] { return StartSingleInstance(kMutex, kClass, dir.str(), 300ms); });
  std::this_thread::sleep_for(50ms);
  ending.reset();
  InstanceStart start = second.get();
  EXPECT_TRUE(start.first);
}

// A first instance in a process of its own: serves raise requests for `time` and ends
// with their count as its exit code.
pid_t StartFirstInstanceProcess(const std::string& folder, std::chrono::milliseconds time) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto first = SingleInstance::TryAcquire(kMutex, kClass, folder);
    ::_exit(first ? ServeRaises(*first, time) : 100);
  }
  // Started once it holds the lock and listens.
  for (int n = 0; n < 500 && !(IdentifierHeld(folder, kMutex) && std::filesystem::exists(folder + kClass)); ++n) {
    std::this_thread::sleep_for(10ms);
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, BetweenProcesses) {
  TempDir dir;
  const pid_t first = StartFirstInstanceProcess(dir.str(), 1500ms);
  ASSERT_GT(first, 0);
  InstanceStart second = StartSingleInstance(kMutex, kClass, dir.str(), 3s);
  EXPECT_FALSE(second.first);
  EXPECT_TRUE(second.first_answered);
  EXPECT_EQ(ExitCode(first), 1);  // one raise served

  // A first instance that is killed leaves its socket file; the next start takes over.
  const pid_t crashed = StartFirstInstanceProcess(dir.str(), 10s);
  ASSERT_GT(crashed, 0);
  ::kill(crashed, SIGKILL);
  ExitCode(crashed);
  EXPECT_TRUE(std::filesystem::exists(dir.str() + kClass));
  InstanceStart next = StartSingleInstance(kMutex, kClass, dir.str(), 300ms);
  ASSERT_TRUE(next.first);
  auto asked = std::async(std::launch::async, [&] { return AskFirstInstanceToRaise(kClass, dir.str(), 3s); });
  while (asked.wait_for(0ms) != std::future_status::ready) ServeRaises(*next.first, 50ms);
  EXPECT_TRUE(asked.get());
}

TEST(SingleInstance, RefusesWhatIsNotOurs) {
  {
    // The socket's name taken by a plain file.
    TempDir dir;
    test::WriteFile(dir.str() + kClass, "x");
    EXPECT_THROW(SingleInstance::TryAcquire(kMutex, kClass, dir.str()), Error);
    // The lock was not kept by the failed attempt.
    EXPECT_FALSE(IdentifierHeld(dir.str(), kMutex));
  }
  {
    // A runtime folder open to others is not used.
    TempDir dir;
    const std::string runtime = dir.str() + "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    EXPECT_THROW(SingleInstance::TryAcquire(kMutex, kClass), Error);
    EXPECT_THROW(StartSingleInstance(kMutex, kClass), Error);
  }
}

}  // namespace
}  // namespace mrw
