// Filter expressions: what parses, what is rejected, and that the SQL the table runs
// selects exactly the rows the evaluator accepts (nulls included).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "db/expression.h"
#include "db_fixture.h"
#include "foundation/errors.h"

namespace mrw::db::test {
namespace {

const std::vector<FieldDef> kFields = {{"POT", FieldType::ShortInt, 0}, {"ID_ORDER", FieldType::Integer, 0},
                                       {"Date", FieldType::Date, 0},    {"Name", FieldType::Text, 10},
                                       {"Sum", FieldType::Double, 0},   {"Memo", FieldType::Memo, 0},
                                       {"1caption", FieldType::Text, 5}};

Value Get(const std::vector<Value>& row, size_t i) { return row[i]; }

// Parses `expr` anew on every call and evaluates it with a getter from field index to value, so
// `row` must hold one value per entry of kFields, in kFields order.
bool Accepts(std::string_view expr, const std::vector<Value>& row) {
  return FilterExpression::Parse(expr, kFields).Matches([&](size_t i) { return Get(row, i); });
}

TEST(ExpressionTest, TheExpressionsTheProgramBuildsAndABitMore) {
  DateTime d = *ParseDateText("05.03.2024");
  std::vector<Value> row = {int64_t{2}, int64_t{4711}, static_cast<int64_t>(d), std::string("Müller"), 1.5,
                            std::string("m"), std::string("x y")};
  // The row's date equals 05.03.2024, so DATE> that day fails in the next line: the comparison is
  // strict.
  EXPECT_TRUE(Accepts(" (POT<>1 ) AND  (POT<>5) AND DATE>\"04.03.2024\" and DATE<\"06.03.2024\"", row));
  EXPECT_FALSE(Accepts(" (POT<>1 ) AND  (POT<>5) AND DATE>\"05.03.2024\" and DATE<\"06.03.2024\"", row));
  EXPECT_TRUE(Accepts(" (POT<>1 ) AND  (POT<>5) AND ID_ORDER=4711", row));
  EXPECT_FALSE(Accepts("POT=1000", row));
  // Keywords and field names match whatever their case, as "pot", "Pot", "name" and "DATE" against
  // "Date" show.
  EXPECT_TRUE(Accepts("not (pot = 1 or Pot=5) And name='Müller'", row));
  // A literal may stand on the left; with Sum = 1.5 both 1.25 < sum and sum <= 1.5 hold, and -3 <
  // 2 holds for POT.
  EXPECT_TRUE(Accepts("4711 = id_order AND 1.25 < sum AND sum <= 1.5 AND -3 < POT", row));
  // The stored "x y" must equal the literal 'x y ' with its trailing blank, and "Müller" must sort
  // between "M" and "N".
  EXPECT_TRUE(Accepts("1caption = 'x y ' AND Name >= \"M\" AND Name < \"N\"", row));
  // An expression of blanks only accepts the row.
  EXPECT_TRUE(Accepts("   ", row));

  std::vector<Value> nulls(kFields.size());  // a comparison with null is false, both ways
  EXPECT_FALSE(Accepts("POT=1", nulls));
  EXPECT_FALSE(Accepts("POT<>1", nulls));
  // NOT turns the false null comparison into true: no third, unknown result passes through NOT.
  EXPECT_TRUE(Accepts("NOT POT=1", nulls));
  EXPECT_FALSE(Accepts("Name=''", nulls));
}

TEST(ExpressionTest, MalformedExpressionsNameTheProblem) {
  struct Case {
    const char* expr;
    const char* says;
  };
  // In the "Position 39" case the text is 38 characters long, so the reported position, counted
  // from 1, is the one just past its end, where the missing value should be.
  const Case cases[] = {
      {"ID_ORDER=", "Wert erwartet"},
      {" (POT<>1 ) AND  (POT<>5) AND ID_ORDER=", "Position 39"},
      {"(POT=1", "'(' ohne passende ')'"},
      {"POT=1)", "')' ohne passende '('"},
      {"POTT=1", "unbekanntes Feld POTT"},
      {"DATE>\"31.02.2024\"", "kein gültiges Datum"},
      {"DATE>\"2024-03-01\"", "kein gültiges Datum"},
      {"DATE>5", "braucht einen Text"},
      {"POT=\"1\"", "braucht eine Zahl"},
      {"Memo='x'", "kann nicht verglichen werden"},
      {"Name='abc", "Anführungszeichen"},
      {"POT=1 AND", "Feld oder Wert erwartet"},
      {"POT 1", "Vergleichsoperator erwartet"},
      {"POT=ID_ORDER", "zweier Felder"},
      {"POT=1 POT=2", "unerwartet"},
      {"POT=1.2.3", "ungültige Zahl"},
      {"POT=#", "unerwartetes Zeichen"},
  };
  // Parse must throw for every case; ADD_FAILURE records an accepted case and the loop goes on
  // with the rest.
  for (const auto& c : cases) {
    try {
      FilterExpression::Parse(c.expr, kFields);
      ADD_FAILURE() << c.expr << " was accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says)) << c.expr;
    }
  }
}

// Hostile nesting and length fail as a malformed filter does instead of overflowing the
// stack (in the parser, or in evaluating and freeing a very deep tree).
TEST(ExpressionTest, NestingAndLengthAreBounded) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // 20000 levels of parentheses, 20000 NOTs and a chain of 100001 comparisons: each must be
  // refused with the depth or count message.
  const std::string deep_parens = repeat("(", 20000) + "POT=1" + repeat(")", 20000);
  const std::string deep_nots = repeat("NOT ", 20000) + "POT=1";
  const std::string long_chain = "POT=1" + repeat(" AND POT=1", 100000);
  for (const std::string& text : {deep_parens, deep_nots, long_chain}) {
    try {
      FilterExpression::Parse(text, kFields);
      ADD_FAILURE() << text.substr(0, 40) << "... was accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("Fehler im Filterausdruck"));
      EXPECT_THAT(e.what(), ::testing::AnyOf(::testing::HasSubstr("zu tief geschachtelt"),
                                             ::testing::HasSubstr("zu viele Vergleiche")));
    }
  }
  // Only POT is set; the other fields stay default values, and the expressions below read POT
  // alone.
  std::vector<Value> row = {int64_t{1}, {}, {}, {}, {}, {}, {}};
  // These inputs must still parse and match: 100 parentheses, 100 NOTs and 1000 comparisons stay
  // within the limits that the inputs above exceed.
  EXPECT_TRUE(Accepts(repeat("(", 100) + "POT=1" + repeat(")", 100), row));
  EXPECT_TRUE(Accepts(repeat("NOT NOT ", 50) + "POT=1", row));
  EXPECT_TRUE(Accepts("POT=1" + repeat(" AND POT=1", 999), row));
}

// Random expressions over random rows: the table's view (SQL) equals the evaluator's.
class SqlAgreesTest : public DbTest {};

TEST_F(SqlAgreesTest, ViewEqualsEvaluatorOnRandomRowsAndExpressions) {
  Make("R.ADT", {"ID:autoinc", "N:integer", "F:double", "D:date", "T:text:3", "L:logical"});
  Table t(conn, "R.ADT");
  t.Open();
  // A fixed seed gives the same rows and expressions on every run, so a failing expression can be
  // reproduced.
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* texts[] = {"", "a", "ab", "B", "ä"};
  t.StartTransaction();
  for (int i = 0; i < 300; ++i) {
    t.Insert();
    // pick(5) is 0 in about one case of five, which leaves that field unset so nulls take part in
    // the comparisons.
    if (pick(5)) t.FieldByName("N").SetInteger(pick(7) - 3);
    if (pick(5)) t.FieldByName("F").SetFloat((pick(9) - 4) / 2.0);
    if (pick(5)) t.FieldByName("D").SetDate(45350 + pick(5));
    if (pick(5)) t.FieldByName("T").SetString(texts[pick(5)]);
    if (pick(5)) t.FieldByName("L").SetBoolean(pick(2));
    t.Post();
  }
  t.Commit();
  // Terms on indexed fields go to SQLite, the others are checked row by row: index some.
  t.AddIndex("N", "N", false);
  t.AddIndex("D", "D", true);
  t.AddIndex("T", "T", false);

  // All rows with their values, read without a filter.
  std::vector<std::vector<Value>> rows;
  // Values are taken in t.Fields() order, the order Parse is given further down, so index i in
  // Matches reads r[i] and r[0] is the ID.
  for (t.First(); !t.Eof(); t.Next()) {
    std::vector<Value> r;
    for (size_t i = 0; i < t.Fields().size(); ++i) r.push_back(t.FieldAt(i).AsValue());
    rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), 300u);

  const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    // At depth 0, k is forced to 4 so the branch ends in a comparison; gen(3) thus yields at most
    // eight comparisons.
    int k = depth > 0 ? pick(5) : 4;
    if (k == 0) return "(" + gen(depth - 1) + " AND " + gen(depth - 1) + ")";
    if (k == 1) return "(" + gen(depth - 1) + " or " + gen(depth - 1) + ")";
    if (k == 2) return "NOT " + gen(depth - 1);
    std::string op = ops[pick(6)];
    switch (pick(5)) {
      case 0: return "N" + op + std::to_string(pick(7) - 3);
      // The lower-case "f" checks that the field name matches regardless of case; std::to_string
      // writes six decimals, e.g. -2.000000.
      case 1: return "f" + op + std::to_string((pick(9) - 4) / 2.0);
      case 2: return "D" + op + "\"" + DateText(45350 + pick(5)) + "\"";
      case 3: return "T" + op + "'" + texts[pick(5)] + "'";
      default: return "L" + op + std::to_string(pick(2));
    }
  };
  t.SetFiltered(true);
  const char* orders[] = {"", "N", "D", "T"};
  for (int n = 0; n < 300; ++n) {
    std::string expr = gen(3);
    // About one expression in three is replaced by three top-level terms joined by "AND" and
    // "and".
    if (pick(3) == 0) expr = gen(1) + " AND " + gen(1) + " and " + gen(2);  // several top-level terms
    // The index tag, possibly none, changes only the order of the view; both sides are compared as
    // sets of IDs.
    t.SetIndex(orders[pick(4)]);
    t.SetFilter(expr);
    std::set<int64_t> view;
    for (t.First(); !t.Eof(); t.Next()) view.insert(t.FieldByName("ID").AsInteger());
    auto parsed = FilterExpression::Parse(expr, t.Fields());
    std::set<int64_t> expected;
    for (const auto& r : rows)
      if (parsed.Matches([&](size_t i) { return r[i]; })) expected.insert(std::get<int64_t>(r[0]));
    // ASSERT stops at the first disagreement and prints the expression that caused it.
    ASSERT_EQ(view, expected) << expr;
  }
}

}  // namespace
}  // namespace mrw::db::test
