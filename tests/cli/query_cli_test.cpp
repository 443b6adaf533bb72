// mrw query and mrw schema as a user calls them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "db/table.h"
#include "foundation/dates.h"

namespace {

struct Result {
  int code;
  std::string out, err;
};

// Single quotes keep spaces in paths as one word for the shell that std::system runs.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// args is a shell fragment, so callers quote paths with Q themselves; both output files are
// overwritten on each run.
Result RunMrw(const mrw::test::TempDir& scratch, const std::string& args) {
  std::string out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  std::string cmd = Q(MRW_BIN) + " " + args + " >" + Q(out) + " 2>" + Q(err);
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, mrw::test::ReadFile(out), mrw::test::ReadFile(err)};
}

// Empty pieces are kept, including a last one: splitting "a\n" at '\n' gives {"a", ""}.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::vector<std::string> Lines(const std::string& s) {
  auto lines = Split(s, '\n');
  // Only one trailing empty piece is dropped, so "x\n" gives {"x"} but "x\n\n" gives {"x", ""}.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(QueryCommand, PrintsEveryTypeInItsTextFormAndTheSchema) {
  using namespace mrw::db;
  mrw::test::TempDir dir;
  // One field of every type, so the dump shows each type's text form.
  Table::Create(dir / "T.ADT", {{"ID", FieldType::AutoInc, 0}, {"Name", FieldType::Text, 8}, {"M", FieldType::Memo, 0},
                                {"B", FieldType::Binary, 0}, {"D", FieldType::Date, 0}, {"F", FieldType::Double, 0},
                                {"L", FieldType::Logical, 0}, {"S", FieldType::ShortInt, 0}});
  {
    // The scope closes the table and connection before the mrw process reads the files.
    Connection c;
    c.SetPath(dir.str());
    c.Open();
    Table t(c, "T.ADT");
    t.Open();
    t.Insert();
    t.FieldByName("Name").SetString("Jörg ");
    // Backslash, tab and CR LF in a memo exercise the escaping in the dump.
    t.FieldByName("M").SetString("a\\b\tc\r\nd");
    // The explicit length keeps the leading NUL byte, which a C string would cut off.
    t.FieldByName("B").SetBytes(std::string("\0\n\t", 3));
    t.FieldByName("D").SetString("07.04.2024");
    t.FieldByName("F").SetFloat(1234567.25);
    t.FieldByName("L").SetBoolean(false);
    t.FieldByName("S").SetInteger(-3);
    t.Post();
    // The second row leaves most fields unset, so their cells must come out empty.
    t.Insert();
    t.FieldByName("M").SetString("");
    t.FieldByName("F").SetFloat(0.1);
    t.FieldByName("L").SetBoolean(true);
    t.Post();
    t.AddIndex("DATE", "d", true);
  }
  Result r = RunMrw(dir, "query " + Q(dir.str()) + " t");
  ASSERT_EQ(r.code, 0) << r.err;
  // The expected dump drops the trailing blank of the text field, escapes backslash and control
  // characters, shows the binary field as its byte count 3, logicals as F and T, and 0.1 in its
  // short form.
  EXPECT_EQ(r.out,
            "ID\tName\tM\tB\tD\tF\tL\tS\n"
            "1\tJörg\ta\\\\b\\tc\\r\\nd\t3\t07.04.2024\t1234567.25\tF\t-3\n"
            "2\t\t\t\t\t0.1\tT\t\n");

  // Table, field and tag names are given in other letter cases; the --fields order sets the column
  // order.
  r = RunMrw(dir, "query " + Q(dir.str()) + " T.ADT --fields l,id --index date");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "L\tID\nF\t1\nT\t2\n");

  r = RunMrw(dir, "schema " + Q(dir.str()) + " T");
  ASSERT_EQ(r.code, 0) << r.err;
  // One line per field with its name, type word and size, then one line per index with its tag,
  // expression and direction.
  EXPECT_EQ(r.out,
            "field\tID\tautoinc\t0\nfield\tName\ttext\t8\nfield\tM\tmemo\t0\nfield\tB\tbinary\t0\n"
            "field\tD\tdate\t0\nfield\tF\tdouble\t0\nfield\tL\tlogical\t0\nfield\tS\tshortint\t0\n"
            "index\tDATE\tD\tdescending\n");
}

// Each case expects an exit code and a phrase in standard error; runtime failures with code 1 must
// also print nothing to standard output.
TEST(QueryCommand, BadFiltersMissingAndDamagedTablesAreErrors) {
  mrw::test::TempDir dir;
  mrw::db::Table::Create(dir / "T.ADT", {{"ID", mrw::db::FieldType::AutoInc, 0}});
  // A table file of 4096 identical bytes with empty companion files stands for a damaged table.
  mrw::test::WriteFile(dir / "Bad.ADT", std::string(4096, '\x01'));
  mrw::test::WriteFile(dir / "Bad.ADM", "");
  mrw::test::WriteFile(dir / "Bad.ADI", "");
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  const std::string d = Q(dir.str());
  const Case cases[] = {
      {"query " + d + " T --filter 'ID='", 1, "Fehler im Filterausdruck"},
      {"query " + d + " T --filter '(ID=1'", 1, "Fehler im Filterausdruck"},
      {"query " + d + " T --index NOPE", 1, "Indextag NOPE"},
      {"query " + d + " T --fields ID,Nope", 1, "Feld Nope"},
      {"query " + d + " Missing", 1, "nicht gefunden"},
      {"query " + d + " Bad", 1, "beschädigt"},
      {"query " + Q(dir / "nowhere") + " T", 1, "Verzeichnis nicht gefunden"},
      {"schema " + d + " Bad", 1, "beschädigt"},
      {"query " + d, 2, "Aufruf: mrw query"},
      {"schema " + d + " T extra", 2, "Aufruf: mrw schema"},
  };
  for (const auto& c : cases) {
    Result r = RunMrw(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    if (c.code == 1) {
      EXPECT_EQ(r.out, "") << c.args;
    }
  }
}

// The filters the wizard builds, run by mrw query on a demo database, against an
// evaluation of the same conditions written out here over the unfiltered dump.
TEST(QueryCommand, FilteredViewsOfADemoDatabaseAgreeWithTheUnfilteredDump) {
  mrw::test::TempDir dir;
  const std::string db = dir / "db";
  // A fixed seed and a fixed today make the demo data the same on every run.
  Result r = RunMrw(dir, "demo-db " + Q(db) + " --orders 400 --seed 11 --today 15.03.2024");
  ASSERT_EQ(r.code, 0) << r.err;

  // The unfiltered dump in physical order is the reference the filtered runs are compared against.
  r = RunMrw(dir, "query " + Q(db) + " Auftraege.ADT --fields ID,ID_ORDER,POT,Status,Date");
  ASSERT_EQ(r.code, 0) << r.err;
  auto dump = Lines(r.out);
  ASSERT_EQ(dump.front(), "ID\tID_ORDER\tPOT\tStatus\tDate");
  dump.erase(dump.begin());
  ASSERT_EQ(dump.size(), 400u);
  struct Row {
    std::string line;
    long id_order, pot, status;  // kNull for no value
    double date;                 // -1 for no date
  };
  // Marks an empty cell; every keep lambda tests for it before comparing.
  constexpr long kNull = -999999;
  auto num = [&](const std::string& s) { return s.empty() ? kNull : std::stol(s); };
  std::vector<Row> rows;
  for (const auto& line : dump) {
    auto f = Split(line, '\t');
    ASSERT_EQ(f.size(), 5u) << line;
    auto date = mrw::ParseDateText(f[4]);
    // A date cell that does not parse, an empty one included, becomes -1.
    rows.push_back({line, num(f[1]), num(f[2]), num(f[3]), date ? *date : -1});
  }

  // The base conditions keep uneven blanks and parentheses, which mrw's filter parser must accept.
  const std::string base = " (POT<>1 ) AND  (POT<>5) AND ";
  auto d = [](const char* t) { return *mrw::ParseDateText(t); };
  struct Case {
    std::string filter;
    std::function<bool(const Row&)> keep;
  };
  // An order id taken from the middle row, so the ID_ORDER case matches at least one row.
  const long some_order = rows[rows.size() / 2].id_order;
  // A comparison with a missing value is false.
  auto not_base = [&](const Row& w) { return w.pot != kNull && w.pot != 1 && w.pot != 5; };
  const Case cases[] = {
      {base + "DATE>\"14.03.2024\" and DATE<\"16.03.2024\"",
       [&](const Row& w) { return not_base(w) && w.date == d("15.03.2024"); }},
      {base + "DATE>\"13.02.2024\" and DATE<\"16.03.2024\"",
       [&](const Row& w) { return not_base(w) && w.date > d("13.02.2024") && w.date < d("16.03.2024"); }},
      {base + "ID_ORDER=" + std::to_string(some_order),
       [&](const Row& w) { return not_base(w) && w.id_order == some_order; }},
      {"POT=1000", [](const Row&) { return false; }},
      {"NOT (Status=2 OR pot>=130) AND date>=\"01.03.2024\"",
       [&](const Row& w) {
         // Each comparison with an empty cell is false, so NOT keeps rows where both Status and
         // POT are missing; the date test needs date >= 0 because an empty date fails it.
         return !((w.status != kNull && w.status == 2) || (w.pot != kNull && w.pot >= 130)) && w.date >= 0 &&
                w.date >= d("01.03.2024");
       }},
  };
  for (const auto& c : cases) {
    // Physical order (the dump's), then the descending DATE tag with ties in dump order.
    for (const char* index : {"", "DATE"}) {
      std::vector<const Row*> expected;
      for (const auto& w : rows)
        if (c.keep(w)) expected.push_back(&w);
      // stable_sort keeps dump order among equal dates, and rows without a date (-1) sort last.
      if (*index)
        std::stable_sort(expected.begin(), expected.end(), [](const Row* a, const Row* b) { return a->date > b->date; });
      std::string want = "ID\tID_ORDER\tPOT\tStatus\tDate\n";
      for (const Row* w : expected) want += w->line + "\n";
      // Lower-case table and field names check that lookups ignore case.
      std::string args = "query " + Q(db) + " auftraege --fields id,id_order,pot,status,date --filter " + Q(c.filter);
      if (*index) args += std::string(" --index ") + index;
      r = RunMrw(dir, args);
      ASSERT_EQ(r.code, 0) << c.filter << "\n" << r.err;
      EXPECT_EQ(r.out, want) << c.filter << " index " << index;
    }
  }
  // The demo database spans the dates the wizard's ranges need.
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row& w) { return w.date == d("15.03.2024"); }));
}

}  // namespace
