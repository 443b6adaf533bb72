// The source tree keeps its layers: no folder includes from a layer above it, and Qt stays
// in the window's folders. A new include against the order fails here instead of growing
// into a dependency knot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// What each folder below src/ (and tools/) may include, besides itself.
const std::map<std::string, std::set<std::string>>& Allowed() {
  // Built once on the first call by an immediately invoked lambda; each folder lists the lower
  // folders it may include, and a folder missing from the map fails the test.
  static const std::map<std::string, std::set<std::string>> allowed = [] {
    std::map<std::string, std::set<std::string>> a;
    a["foundation"] = {};
    a["db"] = {"foundation"};
    a["archive"] = {"foundation"};
    a["selection"] = {"foundation", "db", "archive"};
    a["export"] = {"foundation", "db", "archive", "selection"};
    a["delivery"] = {"foundation", "db", "archive", "selection", "export"};
    a["shell"] = {"foundation", "db", "archive", "selection", "export", "delivery"};
    a["gui"] = {"foundation", "db", "archive", "selection", "export", "delivery", "shell"};
    a["marrowby"] = {"foundation", "db", "archive", "selection", "export", "delivery", "shell", "gui"};
    // cli gets every layer up to shell, but not gui, so the command line never includes window
    // code.
    a["cli"] = {"foundation", "db", "archive", "selection", "export", "delivery", "shell"};
    a["launcher"] = {"foundation"};
    a["mailservice"] = {"foundation", "db", "archive", "selection", "export", "delivery"};
    return a;
  }();
  return allowed;
}

// Only these folders may include Qt headers.
const std::set<std::string> kQtFolders = {"gui", "marrowby"};

TEST(Layering, NoIncludeAgainstTheLayerOrderAndNoQtBelowTheWindow) {
  // Captures the first path component of a quoted include, for example db from "db/table.h";
  // angle-bracket includes never match.
  const std::regex project_include(R"(^\s*#\s*include\s*"([a-z_]+)/)");
  // Matches a header name starting with Q and followed by a slash or the closing bracket, such as
  // <QWidget>.
  const std::regex qt_include(R"(^\s*#\s*include\s*<Q[A-Za-z]*(/|>))");
  std::vector<std::string> faults;
  int files = 0;
  for (const char* top : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(MRW_SOURCE_DIR) / top)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      // The first component of the path below src or tools names the layer, for example
      // src/db/x/y.cpp gives db.
      const std::string folder = fs::relative(entry.path(), fs::path(MRW_SOURCE_DIR) / top).begin()->string();
      auto allowed = Allowed().find(folder);
      // ASSERT stops the whole test at the first folder without a layer.
      ASSERT_NE(allowed, Allowed().end()) << "folder without a layer: " << folder;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        ++number;
        const std::string where = entry.path().string() + ":" + std::to_string(number) + ": ";
        std::smatch m;
        if (std::regex_search(line, m, project_include)) {
          const std::string used = m[1];
          // Including from one's own folder is always allowed.
          if (used != folder && !allowed->second.count(used)) faults.push_back(where + line);
        }
        if (!kQtFolders.count(folder) && std::regex_search(line, qt_include)) faults.push_back(where + line);
      }
    }
  }
  // Guards against a scan that finds almost nothing, such as one under a wrong MRW_SOURCE_DIR,
  // passing silently.
  EXPECT_GT(files, 100);
  // Each fault is reported separately as path:line: text.
  for (const auto& f : faults) ADD_FAILURE() << f;
}

}  // namespace
