// Starts a program for a test with its standard output (and, when asked, its error
// output) going into a new pipe: the pid (-1 when it could not start) and the pipe's read
// end, which the caller closes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace mrw::test {

struct Spawned {
  pid_t pid = -1;
  int out = -1;
};

inline Spawned SpawnPiped(std::vector<std::string> args, bool with_stderr = false) {
  Spawned s;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return s;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  if (posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  s.out = fds[0];
  return s;
}

}  // namespace mrw::test
