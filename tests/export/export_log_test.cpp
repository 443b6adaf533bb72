#include "export/export_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "export/chain_fixture.h"
#include "export/locale_time.h"
#include "foundation/codepage.h"

namespace mrw {
namespace {

using test::ChainFixture;

const DateTime kWhen = EncodeDate(2024, 12, 9) + (14 * 60 + 5) / 1440.0 + 9 / 86400.0;

std::function<DateTime()> FixedNow() {
  return [] { return kWhen; };
}

TEST(ExportLogTest, LinesAndMarksOfTheTransferredOrdersInTransferOrder) {
  ChainFixture f;
  f.AddOrder({.id_order = 100, .print_name = "Rechnung", .adress = "Firma\r\nStraße 1\r\n12345 Ort"});
  f.AddOrder({.id_order = 101, .print_name = " Angebot", .adress = "Anna\r\n", .gzs = "alt\r\n"});
  f.state.ExportedOrderIds = {2, 1};

  LogExport(f.host, f.orders, f.state, "Gespeichert X.Qtf in /aus/", FixedNow());

  const std::string stamp = ExportTimeStamp(kWhen);
  EXPECT_EQ(test::ReadFile(f.host_folder + "MRW/exported.txt"),
            Utf8ToAnsi(stamp + " Gespeichert X.Qtf in /aus/ Angebot 101 Anna\r\n" + stamp +
                       " Gespeichert X.Qtf in /aus/ Rechnung 100 Firma Straße 1 12345 Ort\r\n"));
  const std::string mark = DateTimeText(kWhen) + " exportiert\r\n";
  ASSERT_TRUE(f.orders.Locate("ID", 1));
  EXPECT_EQ(f.orders.FieldByName("GZS").AsString(), mark);
  ASSERT_TRUE(f.orders.Locate("ID", 2));
  EXPECT_EQ(f.orders.FieldByName("GZS").AsString(), mark + "alt\r\n");
}

TEST(ExportLogTest, OrdersGoneOrHiddenAreNeitherLoggedNorMarked) {
  ChainFixture f;
  f.AddOrder({.id_order = 1});
  f.AddOrder({.id_order = 2, .pot = 5});
  f.AddOrder({.id_order = 3});
  f.orders.SetFilter("POT<>5");
  f.orders.SetFiltered(true);
  f.state.ExportedOrderIds = {1, 2, 3, 77};

  LogExport(f.host, f.orders, f.state, "Gesendet nach a@b.de", FixedNow());

  std::string log = test::ReadFile(f.host_folder + "MRW/exported.txt");
  EXPECT_NE(log.find("Rechnung 1 "), std::string::npos);
  EXPECT_EQ(log.find("Rechnung 2 "), std::string::npos);
  EXPECT_NE(log.find("Rechnung 3 "), std::string::npos);
  f.orders.SetFiltered(false);
  ASSERT_TRUE(f.orders.Locate("ID", 2));
  EXPECT_EQ(f.orders.FieldByName("GZS").AsString(), "");
}

TEST(ExportLogTest, NothingToLogStillCreatesTheFileAndLeavesItUnchanged) {
  ChainFixture f;
  LogExport(f.host, f.orders, f.state, "Gespeichert", FixedNow());
  EXPECT_EQ(test::ReadFile(f.host_folder + "MRW/exported.txt"), "");
  test::WriteFile(f.host_folder + "MRW/exported.txt", "alt\r\n");
  LogExport(f.host, f.orders, f.state, "Gespeichert", FixedNow());
  EXPECT_EQ(test::ReadFile(f.host_folder + "MRW/exported.txt"), "alt\r\n");
}

// The log folder is shared: a link planted as the file or as the folder "MRW" must not
// make the lines (addresses among them) land in a file of the user's.
TEST(ExportLogTest, PlantedLinksAndOddFilesAreRefusedNotWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const std::string& mrw, const std::string& victim)> plant;
    const char* says;
  };
  const Case cases[] = {
      {"file is a symbolic link",
       [](const std::string& mrw, const std::string& victim) {
         std::filesystem::create_directories(mrw);
         std::filesystem::create_symlink(victim, mrw + "exported.txt");
       },
       "symbolischer Link"},
      {"folder is a symbolic link",
       [](const std::string& mrw, const std::string& victim) {
         std::filesystem::create_directory_symlink(std::filesystem::path(victim).parent_path(),
                                                   mrw.substr(0, mrw.size() - 1));
         std::filesystem::create_symlink(victim, std::filesystem::path(victim).parent_path() / "exported.txt");
       },
       "symbolischen Link statt eines Ordners"},
      {"file is a hard link",
       [](const std::string& mrw, const std::string& victim) {
         std::filesystem::create_directories(mrw);
         std::filesystem::create_hard_link(victim, mrw + "exported.txt");
       },
       "harte Verknüpfung"},
      {"file is a FIFO",
       [](const std::string& mrw, const std::string&) {
         std::filesystem::create_directories(mrw);
         ASSERT_EQ(::mkfifo((mrw + "exported.txt").c_str(), 0600), 0);
       },
       "keine gewöhnliche Datei"},
  };
  for (const Case& c : cases) {
    ChainFixture f;
    f.state.ExportedOrderIds = {f.AddOrder({.id_order = 1, .adress = "Anna Muster"})};
    const std::string victim = f.host_folder + "../home/.bashrc";
    test::WriteFile(victim, "# mine\n");
    c.plant(f.host_folder + "MRW/", victim);
    try {
      LogExport(f.host, f.orders, f.state, "Gespeichert", FixedNow());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const InOutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("exported.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFile(victim), "# mine\n") << c.name;
  }
}

// Marks and lines count only together: whatever fails before the commit leaves the host
// table and the file as they were, so a retry marks and logs each order once.
TEST(ExportLogTest, AFailureLeavesNeitherMarksNorLines) {
  struct Case {
    const char* name;
    std::function<void(ChainFixture&)> arrange;
    std::function<DateTime()> now;
  };
  int calls = 0;
  const std::vector<Case> cases = {
      {"the second order cannot be marked", [](ChainFixture&) {},
       [&calls]() -> DateTime {
         if (++calls == 2) throw Error("Datensatz ist gesperrt");
         return kWhen;
       }},
      {"the log file cannot be written",
       [](ChainFixture& f) { std::filesystem::create_directories(f.host_folder + "MRW/exported.txt"); },
       FixedNow()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainFixture f;
    f.AddOrder({.id_order = 1});
    f.AddOrder({.id_order = 2, .gzs = "alt\r\n"});
    f.state.ExportedOrderIds = {1, 2};
    c.arrange(f);

    EXPECT_THROW(LogExport(f.host, f.orders, f.state, "Gespeichert", c.now), Error);

    const std::string log = f.host_folder + "MRW/exported.txt";
    if (std::filesystem::is_regular_file(log)) EXPECT_EQ(test::ReadFile(log), "");
    ASSERT_TRUE(f.orders.Locate("ID", 1));
    EXPECT_EQ(f.orders.FieldByName("GZS").AsString(), "");
    ASSERT_TRUE(f.orders.Locate("ID", 2));
    EXPECT_EQ(f.orders.FieldByName("GZS").AsString(), "alt\r\n");
  }
}

// A writer killed in the middle of its block (or a full disk) leaves a last line without
// its end; the next block starts on a line of its own.
// A cut between CR and LF is ended with the LF alone: a second CR would leave a stray one.
TEST(ExportLogTest, ACutLastLineIsEndedBeforeTheNextBlock) {
  for (const char* cut : {"9.Dec.2024[14.05] Gespeich", "9.Dec.2024[14.05] Gespeichert 1\r"}) {
    ChainFixture f;
    f.AddOrder({.id_order = 1});
    f.state.ExportedOrderIds = {1};
    test::WriteFile(f.host_folder + "MRW/exported.txt", cut);
    LogExport(f.host, f.orders, f.state, "Gespeichert", FixedNow());
    const std::string log = test::ReadFile(f.host_folder + "MRW/exported.txt");
    const std::string ended = std::string(cut).ends_with('\r') ? std::string(cut) + "\n" : std::string(cut) + "\r\n";
    EXPECT_EQ(log.rfind(ended + ExportTimeStamp(kWhen) + " Gespeichert Rechnung 1 ", 0), 0u) << log;
  }
}

// The disk fills up in the middle of the block: the part already written must go again,
// or the log would name a package that the failed save took back.
TEST(ExportLogTest, ABlockThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
  test::TempDir dir;
  const std::string path = dir.str() + "MRW/exported.txt";
  const std::string before = "9.Dec.2024[14.05] Gespeichert A.Qtf in /aus/ Rechnung 1\r\n9.Dec.2024[14.05] Gesp";
  test::WriteFile(path, before);
  const std::string block(4000, 'x');
  // A file size limit stands in for the full disk: the write stops part-way.
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = before.size() + 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    AppendToExportLog(path, block);
  } catch (const InOutError& e) {
    message = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_NE(message.find("exported.txt kann nicht geschrieben werden: Datei zu groß"), std::string::npos) << message;
  EXPECT_EQ(test::ReadFile(path), before);
}

// Only another writer's lock is worth waiting for: a file or folder the user may not write
// stays so, and waiting for it would hold the marks' transaction (and every other
// workstation) for the full ten seconds of retries.
TEST(ExportLogTest, APermanentOpenErrorFailsAtOnceNamingTheCause) {
  struct Case {
    const char* name;
    std::function<void(const std::string& mrw)> arrange;
  };
  const Case cases[] = {
      {"read-only file",
       [](const std::string& mrw) {
         test::WriteFile(mrw + "exported.txt", "alt\r\n");
         ::chmod((mrw + "exported.txt").c_str(), 0444);
       }},
      {"missing file in a read-only folder", [](const std::string& mrw) { ::chmod(mrw.c_str(), 0555); }},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string mrw = dir.str() + "MRW/";
    std::filesystem::create_directories(mrw);
    for (std::filesystem::path p = mrw; p != dir.path().parent_path(); p = p.parent_path())
      ::chmod(p.c_str(), 0755);
    c.arrange(mrw);
    EXPECT_EXIT(
        {
          // Root may write anywhere: the user of the shared folder may not.
          if (setgid(65534) != 0 || setuid(65534) != 0) _exit(64);
          const auto start = std::chrono::steady_clock::now();
          try {
            AppendToExportLog(mrw + "exported.txt", "neu\r\n");
          } catch (const InOutError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(std::chrono::steady_clock::now() - start < std::chrono::seconds(3) ? 1 : 2);
          }
          _exit(0);
        },
        ::testing::ExitedWithCode(1), "exported.txt kann nicht geöffnet werden: keine Berechtigung")
        << c.name;
  }
}

TEST(ExportLogTest, DescriptionJoinsLineBreaksAndTrims) {
  struct Case {
    const char* print_name;
    const char* id_order;
    const char* adress;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Rechnung", "5", "A\r\nB\r\nC", "Rechnung 5 A B C"},
           {"", "5", "", "5"},
           {"\tLieferschein", "5", "A\nB\rC\r\n\r\n", "Lieferschein 5 A B C"},
       }) {
    EXPECT_EQ(OrderDescription(c.print_name, c.id_order, c.adress), c.expected) << c.adress;
  }
}

// An output folder whose name holds a line break must not split the order's line.
TEST(ExportLogTest, ALineBreakInTheActionStaysOnTheLine) {
  EXPECT_EQ(ExportLogLine(kWhen, "Gespeichert X.Qtf in /a\nb/c\r\nd/", "Rechnung 5"),
            ExportTimeStamp(kWhen) + " Gespeichert X.Qtf in /a b/c d/ Rechnung 5\r\n");
}

// Two processes appending at once: every block arrives whole, one after the other.
TEST(ExportLogTest, ConcurrentAppendsKeepEachBlockTogether) {
  test::TempDir dir;
  const std::string path = dir.str() + "host/MRW/exported.txt";
  constexpr int kBlocks = 20;
  constexpr int kLinesPerBlock = 2000;
  auto block = [](char writer, int n) {
    std::string text;
    for (int i = 0; i < kLinesPerBlock; ++i) {
      text += std::string(1, writer) + std::to_string(n) + " Zeile " + std::to_string(i) + "\r\n";
    }
    return text;
  };

  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      try {
        for (int n = 0; n < kBlocks; ++n) AppendToExportLog(path, block(static_cast<char>('A' + w), n));
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string log = test::ReadFile(path);
  std::map<char, int> next_block;
  size_t pos = 0;
  while (pos < log.size()) {
    char writer = log[pos];
    int n = next_block[writer]++;
    std::string expected = block(writer, n);
    ASSERT_EQ(log.compare(pos, expected.size(), expected), 0) << "block " << writer << n;
    pos += expected.size();
  }
  EXPECT_EQ(next_block['A'], kBlocks);
  EXPECT_EQ(next_block['B'], kBlocks);
}

// Two workstations logging the same orders at once: both blocks arrive whole, one after
// the other, and every order carries both marks.
TEST(ExportLogTest, TwoProcessesLoggingTheSameHostDatabase) {
  ChainFixture f;
  constexpr int kOrders = 40;
  ExportState state;
  for (int i = 1; i <= kOrders; ++i) state.ExportedOrderIds.push_back(f.AddOrder({.id_order = i}));
  // No open database handle may cross a fork.
  f.orders.Close();
  f.addresses.Close();
  f.host.Close();

  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      int rc = 0;
      try {
        db::Connection host;
        host.SetPath(f.host_folder);
        host.Open();
        db::Table orders(host, "Auftraege.ADT");
        orders.Open();
        LogExport(host, orders, state, w == 0 ? "Erster" : "Zweiter", FixedNow());
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::vector<std::string> lines;
  std::string log = test::ReadFile(f.host_folder + "MRW/exported.txt");
  for (size_t pos = 0, end; (end = log.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    lines.push_back(log.substr(pos, end - pos));
  }
  ASSERT_EQ(lines.size(), 2u * kOrders);
  const std::string stamp = ExportTimeStamp(kWhen);
  const std::string first = lines[0].substr(stamp.size() + 1, 6);
  for (int i = 0; i < 2 * kOrders; ++i) {
    bool in_first_block = i < kOrders;
    EXPECT_EQ(lines[i].find(stamp + (in_first_block == (first == "Erster") ? " Erster " : " Zweiter ")), 0u)
        << lines[i];
  }

  f.host.Open();
  f.orders.Open();
  const std::string mark = DateTimeText(kWhen) + " exportiert\r\n";
  for (f.orders.First(); !f.orders.Eof(); f.orders.Next()) {
    EXPECT_EQ(f.orders.FieldByName("GZS").AsString(), mark + mark);
  }
}

}  // namespace
}  // namespace mrw
