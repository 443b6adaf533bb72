// Finding the cursor's row in a view read anew (a new sort order or a refresh) asks the row
// callback only as far as that row, and still finds it wherever it stands.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "db/field.h"
#include "db_fixture.h"
#include "foundation/errors.h"

namespace mrw::db::test {
namespace {

constexpr int kRows = 200;

class ViewPositionTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Make("O.ADT", {"ID:autoinc", "K:integer"});
    t = std::make_unique<Table>(conn, "O.ADT");
    t->Open();
    t->StartTransaction();
    for (int i = 0; i < kRows; ++i) {
      t->Insert();
      t->FieldByName("K").SetInteger(i);  // K follows ID: the ascending tag keeps the natural order
      t->Post();
    }
    t->Commit();
    t->AddIndex("KEY", "K", false);
    t->AddIndex("KEYD", "K", true);
    // Every third row is rejected, so positions in the view differ from row numbers.
    t->SetRowFilter([this](const RowView& r) {
      ++asked;
      return r.AsInteger("ID") % 3 != 0;
    });
    t->SetFiltered(true);
  }
  std::unique_ptr<Table> t;
  int asked = 0;
};

TEST_F(ViewPositionTest, ANewOrderAsksTheCallbackOnlyUpToTheCursorsRow) {
  t->First();  // ID 1
  asked = 0;
  t->SetIndex("KEY");
  EXPECT_EQ(t->FieldByName("ID").AsInteger(), 1);
  EXPECT_LT(asked, kRows / 2);
  EXPECT_FALSE(t->ViewComplete());
}

TEST_F(ViewPositionTest, TheCursorKeepsItsRowWhereverTheNewOrderPutsIt) {
  struct Case {
    int steps;        // Next() calls from the first row of the natural order
    const char* tag;  // the new order
    int id, next_id, prior_id;
  };
  const Case cases[] = {
      {0, "KEYD", 1, 0, 2},       // first row becomes the last: Next runs off the end
      {3, "KEYD", 5, 4, 7},       // 1 2 4 5 -> 5, in descending order between 7 and 4
      {5, "KEY", 8, 10, 7},       // the same place in the same order
      {66, "KEYD", 100, 98, 101},
  };
  for (const auto& c : cases) {
    t->SetIndex("");
    t->First();
    for (int i = 0; i < c.steps; ++i) t->Next();
    ASSERT_EQ(t->FieldByName("ID").AsInteger(), c.id) << c.steps;
    t->SetIndex(c.tag);
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), c.id) << c.tag << " " << c.id;
    t->Next();
    if (c.next_id == 0) {
      EXPECT_TRUE(t->Eof());
    } else {
      EXPECT_EQ(t->FieldByName("ID").AsInteger(), c.next_id) << c.id;
      t->Prior();
    }
    t->Prior();
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), c.prior_id) << c.id;
    EXPECT_EQ(t->RecordCount(), kRows - kRows / 3);
  }
}

// A grid shows the first rows of a new order before anyone moves the cursor: reading them
// must not ask the callback all the way to the cursor's row (ID 1 is the last row in
// descending order), nor must moving the cursor elsewhere; the cursor still finds its row
// when it is next used.
TEST_F(ViewPositionTest, ReadersOfANewOrderDoNotPayForTheCursorsRow) {
  struct Case {
    const char* what;
    std::function<void()> then;  // after the new order and a reader's first rows
    bool cheap;                  // `then` need not find the cursor's old row
    int id, prior_id;            // where the cursor stands afterwards, and before it
  };
  t->SetIndex("KEYD");
  t->First();
  t->Next();
  const Bookmark second = t->GetBookmark();  // ID 199, after 200
  const Case cases[] = {
      {"field read", [] {}, true, 1, 2},
      {"insert cancelled", [this] { t->Insert(); t->Cancel(); }, false, 1, 2},
      {"goto bookmark", [&] { t->GotoBookmark(second); }, true, 199, 200},
  };
  for (const auto& c : cases) {
    t->SetIndex("");
    t->First();
    asked = 0;
    t->SetIndex("KEYD");
    t->ViewRows(10);
    EXPECT_LT(asked, kRows / 2) << c.what;
    c.then();
    if (c.cheap) {
      EXPECT_LT(asked, kRows / 2) << c.what;
    }
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), c.id) << c.what;
    t->Prior();
    EXPECT_EQ(t->FieldByName("ID").AsInteger(), c.prior_id) << c.what;
  }
}

}  // namespace
}  // namespace mrw::db::test
