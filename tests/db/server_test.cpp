// The remote server kind's own concerns: finding the server through the folder, failing
// in bounded time when it cannot be reached, and filters whose literals carry SQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "db_fixture.h"
#include "foundation/errors.h"

namespace mrw::db::test {
namespace {

using ::testing::HasSubstr;

// The text Open fails with for a folder whose settings name `conninfo` (none: no file).
std::string OpenError(const mrw::test::TempDir& dir, const std::optional<std::string>& conninfo) {
  if (conninfo) WriteServerConnect(dir.str(), *conninfo);
  Connection c;
  c.SetKind(Connection::Kind::Remote);
  c.SetPath(dir.str());
  try {
    c.Open();
  } catch (const Error& e) {
    EXPECT_FALSE(c.IsOpen());
    return e.what();
  }
  return "";
}

TEST(ServerConnection, AMissingOrWrongEntryFailsWithTheReasonAndAMuteServerWithinTheTimeout) {
  mrw::test::TempDir dir;
  std::string missing = OpenError(dir, std::nullopt);
  EXPECT_THAT(missing, HasSubstr("konnte nicht geöffnet werden"));
  EXPECT_THAT(missing, HasSubstr("SERVER.INI"));

  EXPECT_THAT(OpenError(dir, "host=" + dir.str() + "no-socket-here port=5432"), HasSubstr("No such file"));
  EXPECT_THAT(OpenError(dir, "this is no connection string"), HasSubstr("konnte nicht geöffnet werden: "));

  // A server that takes the connection but never answers: the connect timeout ends it.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(s, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  auto start = std::chrono::steady_clock::now();
  std::string mute = OpenError(dir, "host=127.0.0.1 port=" + std::to_string(ntohs(addr.sin_port)) +
                                        " sslmode=disable connect_timeout=2");
  auto took = std::chrono::steady_clock::now() - start;
  close(s);
  EXPECT_THAT(mute, HasSubstr("timeout"));
  EXPECT_LT(took, std::chrono::seconds(6));

  // A right entry: the folder finds its server.
  WriteServerConnect(dir.str(), mrw::test::PgCluster::Shared().NewDatabase());
  Connection c;
  c.SetKind(Connection::Kind::Remote);
  c.SetPath(dir.str());
  c.Open();
  EXPECT_TRUE(c.IsOpen());
  Table t(c, "Missing.ADT");
  try {
    t.Open();
    ADD_FAILURE() << "a table the server does not have was opened";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("nicht gefunden"));
  }
}

class ServerTable : public DbTest {
 protected:
  ServerTable() : DbTest(Backend::Server) {}
};

// Marking orders in one transaction: a row another workstation holds fails after the
// bounded wait, and what was posted before it is still committed.
TEST_F(ServerTable, ALockedRowInsideATransactionFailsAloneAndTheEarlierPostsCommit) {
  Settings().lock_wait_ms = 200;  // taken when a table is opened
  Make("M.ADT", {"ID:autoinc", "G:memo"});
  Table t(conn, "M.ADT");
  t.Open();
  for (int i = 0; i < 3; ++i) {
    t.Insert();
    t.FieldByName("G").SetString("");
    t.Post();
  }
  Connection other_conn;
  OpenLike(other_conn);
  Table other(other_conn, "M.ADT");
  other.Open();
  ASSERT_TRUE(other.Locate("ID", 2));
  other.Edit();  // holds row 2

  t.StartTransaction();
  int failed = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    try {
      t.Edit();
      t.FieldByName("G").SetString("marked");
      t.Post();
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("anderen Benutzer"));
      if (t.state() == Table::State::Edit) t.Cancel();
      ++failed;
    }
  }
  t.Commit();
  Settings().lock_wait_ms = 3000;
  other.Cancel();
  EXPECT_EQ(failed, 1);
  t.Refresh();
  EXPECT_EQ(Column(t, "G"), (std::vector<std::string>{"marked", "", "marked"}));
}

// Reading a row inside a transaction, memo included (the grid does), takes no lock:
// only Edit holds a row.
TEST_F(ServerTable, ReadingRowsInsideATransactionLocksNothing) {
  Settings().lock_wait_ms = 200;
  Make("R.ADT", {"ID:autoinc", "G:memo"});
  Table t(conn, "R.ADT");
  t.Open();
  t.Insert();
  t.FieldByName("G").SetString("x");
  t.Post();
  const Bookmark row = t.GetBookmark();
  const size_t g = static_cast<size_t>(t.FieldIndex("G"));

  t.StartTransaction();
  auto read = t.ReadRow(row, {g});
  ASSERT_TRUE(read);
  t.First();
  EXPECT_EQ(t.FieldByName("G").AsString(), "x");  // memo read lazily, then with the rows
  t.First();

  Connection other_conn;
  OpenLike(other_conn);
  Table other(other_conn, "R.ADT");
  other.Open();
  other.First();
  other.Edit();
  other.FieldByName("G").SetString("y");
  other.Post();
  t.Commit();
  Settings().lock_wait_ms = 3000;
  t.Refresh();
  EXPECT_EQ(t.FieldByName("G").AsString(), "y");
}

// The sessions on the test's database, the caller's own left out.
int64_t Sessions(const Connection& c) {
  PgConn admin(c.ServerConnect(), "test");
  return std::stoll(std::string(admin.Exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                               "pid <> pg_backend_pid()",
                               "test")
                        .Text(0, 0)));
}

// The first table goes on with the session that reached the server (none is left idle);
// every table has a session of its own, so one table's transaction holds nothing of
// another's.
TEST_F(ServerTable, EachTableHasASessionOfItsOwnAndNoneIsLeftIdle) {
  Make("A.ADT", {"ID:autoinc", "G:text:10"});
  Make("B.ADT", {"ID:autoinc", "G:text:10"});
  const int64_t before = Sessions(conn);
  Connection c;
  OpenLike(c);
  Table a(c, "A.ADT"), b(c, "B.ADT");
  a.Open();
  b.Open();
  EXPECT_EQ(Sessions(conn), before + 2);

  a.StartTransaction();
  a.Insert();
  a.FieldByName("G").SetString("a");
  a.Post();
  b.StartTransaction();
  b.Insert();
  b.FieldByName("G").SetString("b");
  b.Post();
  a.Rollback();
  b.Commit();
  Table seen_a(conn, "A.ADT"), seen_b(conn, "B.ADT");
  seen_a.Open();
  seen_b.Open();
  EXPECT_TRUE(Column(seen_a, "G").empty());
  EXPECT_EQ(Column(seen_b, "G"), (std::vector<std::string>{"b"}));
}

// The text of the mrw::Error that `step` throws ("" when it throws none).
std::string ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Ends every session on the test's database but the caller's, as a server restart or a
// broken network would.
void DropSessions(const Connection& c) {
  PgConn admin(c.ServerConnect(), "test");
  admin.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
             "pid <> pg_backend_pid()",
             "test");
}

// The session that checked the server may be gone (a restarted server) by the time the
// first table takes it over: the table opens on a new one.
TEST_F(ServerTable, ASessionLostBeforeTheFirstTableOpensIsMadeAgain) {
  Make("S.ADT", {"ID:autoinc", "G:text:10"});
  Connection c;
  OpenLike(c);
  DropSessions(conn);
  Table t(c, "S.ADT");
  t.Open(true);
  t.Insert();
  t.FieldByName("G").SetString("x");
  t.Post();
  EXPECT_EQ(Column(t, "G"), (std::vector<std::string>{"x"}));
  Connection other_conn;
  OpenLike(other_conn);
  Table other(other_conn, "S.ADT");
  EXPECT_THROW(other.Open(), Error);  // the exclusive open holds on the new session
}

TEST_F(ServerTable, ALostConnectionIsMadeAgainButALostTransactionIsNeverReportedAsStored) {
  Make("L.ADT", {"ID:autoinc", "G:text:10"});
  Table t(conn, "L.ADT");
  t.Open(true);
  for (int i = 0; i < 3; ++i) {
    t.Insert();
    t.FieldByName("G").SetString("a");
    t.Post();
  }
  t.First();
  DropSessions(conn);
  // Reading goes on, on a new session that holds the exclusive open again.
  t.Refresh();
  EXPECT_EQ(Column(t, "G"), (std::vector<std::string>{"a", "a", "a"}));
  Connection other_conn;
  OpenLike(other_conn);
  Table other(other_conn, "L.ADT");
  EXPECT_THROW(other.Open(), Error);

  // The marks of a transaction whose session is lost: every further step fails until the
  // transaction ends, the commit included, and no step is stored on its own.
  t.StartTransaction();
  t.First();
  t.Edit();
  t.FieldByName("G").SetString("b");
  t.Post();
  DropSessions(conn);
  EXPECT_THAT(ErrorOf([&] {
                t.Next();
                t.Edit();
                t.FieldByName("G").SetString("b");
                t.Post();
              }),
              HasSubstr("Verbindung zum Server wurde unterbrochen"));
  if (t.state() == Table::State::Edit) t.Cancel();
  EXPECT_THAT(ErrorOf([&] { t.Commit(); }), HasSubstr("Transaktion ist verloren"));
  t.Refresh();
  EXPECT_EQ(Column(t, "G"), (std::vector<std::string>{"a", "a", "a"}));
  t.First();
  t.Edit();
  t.FieldByName("G").SetString("c");
  t.Post();
  EXPECT_EQ(Column(t, "G"), (std::vector<std::string>{"c", "a", "a"}));
}

// The server's text cannot hold a NUL character: such a text is refused, not cut short.
TEST_F(ServerTable, ATextWithANulCharacterIsRefusedNotCutShort) {
  Make("N.ADT", {"ID:autoinc", "G:text:20", "M:memo"});
  Table t(conn, "N.ADT");
  t.Open();
  t.Insert();
  t.FieldByName("G").SetString(std::string("ab\0cd", 5));
  EXPECT_THAT(ErrorOf([&] { t.Post(); }), HasSubstr("NUL"));
  t.Cancel();
  EXPECT_TRUE(t.IsEmpty());
  // A memo holds any bytes.
  t.Insert();
  t.FieldByName("M").SetString(std::string("ab\0cd", 5));
  t.Post();
  t.First();
  EXPECT_EQ(t.FieldByName("M").AsString(), std::string("ab\0cd", 5));
}

class FilterSafety : public BothBackends {};

// Literals are parameters: what they hold is compared, never run, on either storage.
TEST_P(FilterSafety, QuotesSemicolonsAndKeywordsInALiteralCannotChangeTheQuery) {
  Make("Q.ADT", {"ID:autoinc", "G:text:60", "K:integer"});
  Table t(conn, "Q.ADT");
  t.Open();
  t.AddIndex("G", "G", false);
  const std::vector<std::string> texts = {"plain", "x'; DELETE FROM q; --", "a\" OR \"1\"=\"1", "' OR ''='",
                                          "); DROP TABLE q; (", "$1", "\\'"};
  for (const auto& g : texts) {
    t.Insert();
    t.FieldByName("G").SetString(g);
    t.FieldByName("K").SetInteger(1);
    t.Post();
  }
  t.SetFiltered(true);
  struct Case {
    std::string filter;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"G=\"x'; DELETE FROM q; --\"", {"2"}},
      {"G='a\" OR \"1\"=\"1'", {"3"}},
      {"G=\"' OR ''='\"", {"4"}},
      {"G=\"); DROP TABLE q; (\" AND K=1", {"5"}},
      {"G='$1' OR G=\"\\'\"", {"6", "7"}},
      {"G=\"plain' OR '1'='1\"", {}},
      {"G='x\" OR 1=1 --'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    for (const char* index : {"", "G"}) {
      t.SetIndex(index);
      t.SetFilter(c.filter);
      std::vector<std::string> ids = Column(t, "ID");
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, c.ids);
    }
  }
  t.SetFiltered(false);
  t.SetIndex("");
  EXPECT_EQ(t.RecordCount(), static_cast<int64_t>(texts.size()));
  EXPECT_EQ(Column(t, "G"), texts);
}

INSTANTIATE_TEST_SUITE_P(Backends, FilterSafety, ::testing::Values(Backend::Local, Backend::Server), BackendName);

}  // namespace
}  // namespace mrw::db::test
