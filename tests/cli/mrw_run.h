// Running the built mrw from a test: its temp folder inside the test's scratch folder, its
// output and errors captured in files there.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace mrw::test {

struct Result {
  int code;
  std::string out, err;
};

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// `tag` keeps the output files of several runs in one scratch folder apart.
inline Result RunMrw(const TempDir& scratch, const std::string& args, const std::string& tag = "") {
  std::string out = scratch / ("stdout" + tag), err = scratch / ("stderr" + tag);
  std::string cmd = "TMPDIR=" + Quote(scratch.str()) + " " + Quote(MRW_BIN) + " " + args + " >" + Quote(out) +
                    " 2>" + Quote(err);
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// `text` cut at every `sep` (a last empty piece is not kept).
inline std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(sep, pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + sep.size();
  }
  return out;
}

}  // namespace mrw::test
