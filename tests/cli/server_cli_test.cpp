// A host database whose tables live on a PostgreSQL server (mrw demo-db --server), used
// through mrw as on table files: the same rows, the same package, and several
// workstations exporting from it at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/mrw_run.h"
#include "common/pg_cluster.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mrw::test::TempDir;
using mrw::test::Quote;
using mrw::test::Result;
using mrw::test::RunMrw;
using mrw::test::Split;

// Relative path -> bytes of every file below `root`.
std::map<std::string, std::string> Files(const std::string& root) {
  // Keys are paths relative to root, so two trees in different places compare equal.
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = mrw::test::ReadFile(e.path().string());
  return out;
}

// scratch_ holds every database and output of a test; range_ fixes today and the range, so exports
// on different databases select the same orders.
class ServerDatabase : public ::testing::Test {
 protected:
  // Seed 5 and a fixed today make the local and the server database hold the same data; an empty
  // server keeps the tables in files.
  void MakeDemo(const std::string& folder, const std::string& server, int orders = 300) {
    Result r = RunMrw(scratch_, "demo-db " + Quote(folder) + " --orders " + std::to_string(orders) + " --seed 5 --today 03.04.2024" +
                                    (server.empty() ? "" : " --server " + Quote(server)));
    ASSERT_EQ(r.code, 0) << r.err;
  }
  TempDir scratch_;
  const std::string range_ = " --today 03.04.2024 --range 30tage";
};

TEST_F(ServerDatabase, QueryAndExportGiveWhatTheSameDataGivesOnTableFiles) {
  // Folder names with spaces check the quoting through the shell.
  const std::string local = scratch_ / "local db", remote = scratch_ / "server db";
  MakeDemo(local, "");
  MakeDemo(remote, mrw::test::PgCluster::Shared().NewDatabase());
  // With a server, the database folder keeps a setup ini but no table files.
  EXPECT_TRUE(fs::exists(remote + "/marrowby_setup/SERVER.INI"));
  EXPECT_FALSE(fs::exists(remote + "/Auftraege.ADT"));

  // Each template, with {} replaced by a quoted database path, must print the same output on both
  // databases; more than 100 bytes shows that something was printed.
  for (const char* args : {"query {} Auftraege", "query {} Adressen", "query {} setup", "schema {} Auftraege",
                           "query {} Auftraege --index DATE --filter \"DATE>'20.03.2024' AND POT<>1\" --fields ID,Date,Typ",
                           "export {} --today 03.04.2024 --range 30tage --list"}) {
    SCOPED_TRACE(args);
    std::string a = args;
    auto with = [&](const std::string& db) {
      std::string s = a;
      // Only the first {} is replaced; each template has exactly one.
      s.replace(s.find("{}"), 2, Quote(db));
      return s;
    };
    Result l = RunMrw(scratch_, with(local)), r = RunMrw(scratch_, with(remote));
    ASSERT_EQ(l.code, 0) << l.err;
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(l.out.size(), 100u);
    EXPECT_EQ(l.out, r.out);
  }

  // The packages: every file the same, the tables the same rows and fields (their files
  // carry a random table id, as two exports from table files do).
  std::map<std::string, std::string> contents[2];
  int k = 0;
  for (const std::string& db : {local, remote}) {
    // Each database exports to its own out folder and extracts into its own x folder.
    const std::string out = scratch_ / ("out" + std::to_string(k)), x = scratch_ / ("x" + std::to_string(k));
    Result e = RunMrw(scratch_, "export " + Quote(db) + range_ + " --out " + Quote(out));
    ASSERT_EQ(e.code, 0) << e.err;
    // The first line of the export's output is the package path.
    std::string package = e.out.substr(0, e.out.find('\n'));
    ASSERT_EQ(RunMrw(scratch_, "extract " + Quote(package) + " " + Quote(x)).code, 0);
    // Tables are compared through their query and schema output instead of their bytes.
    for (const char* table : {"auftraege", "adressen"})
      for (const char* what : {"query", "schema"}) {
        Result r = RunMrw(scratch_, std::string(what) + " " + Quote(x) + " " + table);
        ASSERT_EQ(r.code, 0) << r.err;
        contents[k][std::string(what) + " " + table] = r.out;
      }
    for (auto& [name, bytes] : Files(x)) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      const std::string ext = fs::path(lower).extension().string();
      if (ext != ".adt" && ext != ".adm" && ext != ".adi") contents[k][name] = bytes;
    }
    ++k;
  }
  // More than six entries: the four query and schema outputs plus at least three other files.
  EXPECT_GT(contents[0].size(), 6u);
  EXPECT_EQ(contents[0], contents[1]);
}

// Eight workstations export overlapping sets of orders at once. Every export that got
// through has its block whole in the log and a history line in each of its orders; no
// mark overwrites another.
TEST_F(ServerDatabase, EightProcessesExportingOverlappingOrdersLoseNoMark) {
  const std::string db = scratch_ / "host db";
  MakeDemo(db, mrw::test::PgCluster::Shared().NewDatabase(), 1200);
  Result list = RunMrw(scratch_, "export " + Quote(db) + range_ + " --list");
  ASSERT_EQ(list.code, 0) << list.err;
  std::vector<std::string> shown;
  // The extra tab keeps a trailing empty cell, because Split drops only a last empty piece; lines
  // whose second cell is all digits are taken as order rows.
  for (const auto& line : Split(list.out, "\n"))
    if (auto cells = Split(line + "\t", "\t"); cells.size() > 2 && !cells[1].empty() &&
                                               std::all_of(cells[1].begin(), cells[1].end(), ::isdigit))
      shown.push_back(cells[1]);
  // At least 24 orders, so each of the eight ranges gets at least eight orders.
  ASSERT_GE(shown.size(), 24u) << list.out;

  // Counts the " exportiert" marks in each order's GZS text; the "q" tag keeps this run's output
  // files apart from the others.
  auto histories = [&] {
    std::map<std::string, size_t> marks;
    Result q = RunMrw(scratch_, "query " + Quote(db) + " Auftraege --fields ID_ORDER,GZS", "q");
    EXPECT_EQ(q.code, 0) << q.err;
    for (const auto& line : Split(q.out, "\n")) {
      auto cells = Split(line + "\t", "\t");
      if (cells.size() < 2) continue;
      size_t n = 0;
      for (size_t p = cells[1].find(" exportiert"); p != std::string::npos; p = cells[1].find(" exportiert", p + 1)) ++n;
      marks[cells[0]] = n;
    }
    return marks;
  };
  const auto before = histories();

  constexpr int kProcesses = 8;
  // With 24 shown orders, width is 8 and step is (24 - 8) / 7 = 2, so process p takes shown[2p] to
  // shown[2p + 7]; neighbours share six orders and the last range ends at index 21.
  const size_t width = shown.size() / 3, step = (shown.size() - width) / (kProcesses - 1);
  std::vector<std::vector<std::string>> orders(kProcesses);
  // All eight exports run in the background of one shell and wait collects them, so they overlap
  // in time; wait without arguments returns 0, so success is checked through the package files
  // below.
  std::string cmd = "(";
  for (int p = 0; p < kProcesses; ++p) {
    std::string csv;
    for (size_t i = p * step; i < p * step + width; ++i) {
      orders[p].push_back(shown[i]);
      csv += (csv.empty() ? "" : ",") + shown[i];
    }
    const std::string tag = std::to_string(p);
    cmd += "TMPDIR=" + Quote(scratch_.str()) + " " + Quote(MRW_BIN) + " export " + Quote(db) + range_ + " --orders " + csv +
           " --out " + Quote(scratch_ / "out") + " >" + Quote(scratch_ / ("p" + tag + ".out")) + " 2>" +
           Quote(scratch_ / ("p" + tag + ".err")) + " & ";
  }
  cmd += "wait)";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // Each process that wrote a package adds one mark to every order in its range.
  std::map<std::string, size_t> expected = before;
  std::map<std::string, size_t> block_size;  // package name -> lines expected
  for (int p = 0; p < kProcesses; ++p) {
    std::string out = mrw::test::ReadFile(scratch_ / ("p" + std::to_string(p) + ".out"));
    std::string package = out.substr(0, out.find('\n'));
    ASSERT_TRUE(fs::is_regular_file(package)) << mrw::test::ReadFile(scratch_ / ("p" + std::to_string(p) + ".err"));
    block_size[fs::path(package).filename().string()] = orders[p].size();
    for (const auto& o : orders[p]) ++expected[o];
  }
  EXPECT_EQ(histories(), expected);

  // Each line of the export log must name one of the eight packages; if several names match, the
  // last one in the map wins.
  auto log = Split(mrw::test::ReadFile(db + "/MRW/exported.txt"), "\r\n");
  std::vector<std::string> sequence;  // the package of each line, in file order
  for (const auto& line : log) {
    std::string package;
    for (const auto& [name, n] : block_size)
      if (line.find(name) != std::string::npos) package = name;
    ASSERT_FALSE(package.empty()) << line;
    sequence.push_back(package);
  }
  std::set<std::string> done;
  // A run-length walk: each package must appear as one contiguous run of exactly its order count,
  // and all eight packages must appear.
  for (size_t i = 0; i < sequence.size();) {
    const std::string& package = sequence[i];
    EXPECT_TRUE(done.insert(package).second) << "the block of " << package << " is split";
    size_t n = 0;
    while (i < sequence.size() && sequence[i] == package) ++i, ++n;
    EXPECT_EQ(n, block_size[package]) << package;
  }
  EXPECT_EQ(done.size(), static_cast<size_t>(kProcesses));
}

}  // namespace
