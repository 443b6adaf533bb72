/*
 * Starts other programs with posix_spawnp. RunProgram joins command and parameters with one space,
 * splits the result with SplitCommandLine and hands the words to StartProgram. StartProgram spawns
 * with a fresh signal state and only the standard descriptors, then either polls the child until
 * it ends or leaves a detached thread to reap it.
 */
#include "foundation/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/ui_hooks.h"

// Hands the child this process's current environment unchanged.
extern char** environ;

namespace mrw {

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Only a backslash directly before a quote is special: the line  a "b c" \"d  yields the three
    // words a, b c and "d.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      word += '"';
      in_word = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      // Marking the word as started here is what lets "" on its own give an empty word.
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

int RunProgram(const std::string& command, const std::string& parameters, bool wait) {
  std::string line = command;
  if (!parameters.empty()) line += " " + parameters;
  return StartProgram(SplitCommandLine(line), wait);
}

int StartProgram(const std::vector<std::string>& words, bool wait, int* error) {
  if (words.empty() || words.front().empty()) {
    if (error) *error = ENOENT;
    return 0;
  }
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing but stdin, stdout and stderr reaches the new program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask and default handling for every signal keep this process's blocked or ignored
  // signals from carrying into the child.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) {
    if (error) *error = rc;
    return 0;
  }

  if (wait) {
    for (;;) {
      int status;
      pid_t done = waitpid(pid, &status, WNOHANG);
      // A failure other than EINTR, such as ECHILD when the child was already reaped elsewhere,
      // also ends the wait.
      if (done == pid || (done < 0 && errno != EINTR)) break;
      ProcessPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } else {
    // Without this the ended process would stay a zombie for the rest of our run.
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return pid;
}

}  // namespace mrw
