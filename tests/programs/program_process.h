// Running the built programs as the host does: from a folder of their own, with an
// argument vector, their exit code and stderr kept.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace mrw::test {

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ProgramRun {
  int code = -1;
  std::string err;
  std::string out;
};

// Runs `program` with `args` and waits for it; `env` is put in front ("NAME=value ...").
inline ProgramRun RunProgramWaiting(const TempDir& scratch, const std::string& program,
                                    const std::vector<std::string>& args, const std::string& env = "") {
  const std::string err = scratch / "stderr", out = scratch / "stdout";
  std::string cmd = env + " " + ShellQuote(program);
  for (const auto& a : args) cmd += " " + ShellQuote(a);
  cmd += " </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err), ReadFile(out)};
}

}  // namespace mrw::test
