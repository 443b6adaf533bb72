// The table engine against a model: random sequences of filters, row callbacks, index tags,
// inserts, edits, deletes, transactions, bookmarks, Locate and Seek on two tables over two
// connections to the same files (one of them reading ahead), checked after every step
// against a plain map of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "db_fixture.h"
#include "foundation/errors.h"

namespace mrw::db::test {
namespace {

struct Row {
  std::optional<int64_t> k;
  std::optional<std::string> n;
  std::string m;  // memo; "" is stored as null by nobody here, so it reads back as ""
};

using Model = std::map<Bookmark, Row>;  // physical order is bookmark order

struct FilterCase {
  const char* text;
  std::function<bool(const Row&)> accepts;
};

bool Eq(const std::optional<int64_t>& k, int64_t v) { return k && *k == v; }

const std::vector<FilterCase>& Filters() {
  static const std::vector<FilterCase> cases = {
      {"K>2", [](const Row& r) { return r.k && *r.k > 2; }},
      {"K<>3 AND N='b'", [](const Row& r) { return r.k && *r.k != 3 && r.n == "b"; }},
      {"NOT (K=1 OR k=4)", [](const Row& r) { return !(Eq(r.k, 1) || Eq(r.k, 4)); }},
      {"n='' or (K>=4 and not N='a')", [](const Row& r) { return r.n == "" || (r.k && *r.k >= 4 && !(r.n == "a")); }},
      {"K<=1", [](const Row& r) { return r.k && *r.k <= 1; }},
  };
  return cases;
}

// One Table with the view settings the model needs to predict what it shows.
struct Viewer {
  std::unique_ptr<Connection> conn;
  std::unique_ptr<Table> table;
  int filter = -1;  // index into Filters(), -1: none set
  bool filtered = false;
  // 0: none; 1: even K only (null K: no); 2: K=1, else N='a', else K=3 with a memo
  // starting with "n" (reads N and the memo only for some rows).
  int callback = 0;
  std::string index;      // "", "K" or "KD"

  bool Accepts(const Row& r) const {
    if (!filtered) return true;
    if (filter >= 0 && !Filters()[static_cast<size_t>(filter)].accepts(r)) return false;
    if (callback == 1 && !(r.k && *r.k % 2 == 0)) return false;
    if (callback == 2 && !(Eq(r.k, 1) || r.n == "a" || (Eq(r.k, 3) && r.m.rfind('n', 0) == 0))) return false;
    return true;
  }

  std::vector<Bookmark> View(const Model& model) const {
    std::vector<Bookmark> rows;
    for (const auto& [b, r] : model)
      if (Accepts(r)) rows.push_back(b);
    if (!index.empty()) {
      const bool desc = index == "KD";
      // Nulls sort first ascending, last descending; equal keys keep physical order.
      std::stable_sort(rows.begin(), rows.end(), [&](Bookmark a, Bookmark b) {
        const auto& ka = model.at(a).k;
        const auto& kb = model.at(b).k;
        if (ka == kb) return false;
        if (!ka) return !desc;
        if (!kb) return desc;
        return desc ? *ka > *kb : *ka < *kb;
      });
    }
    return rows;
  }
};

std::string Describe(const Row& r) {
  std::ostringstream s;
  s << "K=" << (r.k ? std::to_string(*r.k) : "null") << " N=" << (r.n ? "'" + *r.n + "'" : "null") << " M='"
    << r.m << "'";
  return s.str();
}

Row Current(Table& t) {
  Row r;
  if (!t.FieldByName("K").IsNull()) r.k = t.FieldByName("K").AsInteger();
  if (!t.FieldByName("N").IsNull()) r.n = t.FieldByName("N").AsString();
  r.m = t.FieldByName("M").AsString();
  return r;
}

bool Same(const Row& a, const Row& b) { return a.k == b.k && a.n == b.n && a.m == b.m; }

class TableModelTest : public BothBackends {
 protected:
  void SetUp() override {
    BothBackends::SetUp();
    Make("T.ADT", {"ID:autoinc", "K:integer", "N:text:5", "M:memo"});
    Table t(conn, "T.ADT");
    t.Open();
    t.AddIndex("K", "K", false);
    t.AddIndex("KD", "K", true);
  }

  Viewer MakeViewer() {
    Viewer v;
    v.conn = std::make_unique<Connection>();
    OpenLike(*v.conn);
    v.table = std::make_unique<Table>(*v.conn, "T.ADT");
    v.table->Open();
    return v;
  }

  Row RandomRow() {
    Row r;
    if (gen() % 8) r.k = static_cast<int64_t>(gen() % 6);
    static const char* names[] = {"a", "b", "c", ""};
    if (gen() % 8) r.n = names[gen() % 4];
    if (gen() % 2) r.m = std::string(gen() % 300, static_cast<char>('m' + gen() % 3));
    return r;
  }

  void Write(Table& t, const Row& r) {
    if (r.k) t.FieldByName("K").SetInteger(*r.k); else t.FieldByName("K").Clear();
    if (r.n) t.FieldByName("N").SetString(*r.n); else t.FieldByName("N").Clear();
    if (r.m.empty()) t.FieldByName("M").Clear(); else t.FieldByName("M").SetString(r.m);
  }

  // The whole view, walked with the cursor, equals the model's.
  void CheckView(Viewer& v, const std::string& step) {
    std::vector<Bookmark> expected = v.View(model);
    std::vector<Bookmark> seen;
    Table& t = *v.table;
    // Counted on a view read anew: a server counts the rows it has not sent yet itself.
    t.Refresh();
    ASSERT_EQ(t.RecordCount(), static_cast<int64_t>(expected.size())) << step << " (counted first)";
    for (t.First(); !t.Eof(); t.Next()) {
      Bookmark b = t.GetBookmark();
      seen.push_back(b);
      ASSERT_TRUE(model.count(b)) << step << ": row " << b << " is not in the model";
      ASSERT_TRUE(Same(Current(t), model.at(b))) << step << ": row " << b << " reads " << Describe(Current(t))
                                                 << ", model " << Describe(model.at(b));
    }
    ASSERT_EQ(seen, expected) << step;
    ASSERT_EQ(t.RecordCount(), static_cast<int64_t>(expected.size())) << step;
    ASSERT_EQ(t.IsEmpty(), expected.empty()) << step;
    // Backwards too.
    std::vector<Bookmark> back;
    for (t.Last(); !t.Bof(); t.Prior()) {
      back.push_back(t.GetBookmark());
      if (back.size() > expected.size()) break;
    }
    if (!expected.empty()) {
      std::reverse(back.begin(), back.end());
      ASSERT_EQ(back, expected) << step << " (walked backwards)";
    }
  }

  void Step(Viewer& v, Viewer& other, int n) {
    Table& t = *v.table;
    std::string step = "step " + std::to_string(n) + " on table " + (&v == &a ? "A" : "B") + ": ";
    switch (gen() % 11) {
      case 0: {  // filter expression and filtering
        v.filter = static_cast<int>(gen() % Filters().size());
        t.SetFilter(Filters()[static_cast<size_t>(v.filter)].text);
        v.filtered = gen() % 3 != 0;
        t.SetFiltered(v.filtered);
        step += "filter " + std::string(Filters()[static_cast<size_t>(v.filter)].text) + (v.filtered ? " on" : " off");
        break;
      }
      case 1: {  // row callback
        v.callback = static_cast<int>(gen() % 3);
        if (v.callback == 1) {
          t.SetRowFilter([](const RowView& r) { return !r.IsNull("K") && r.AsInteger("k") % 2 == 0; });
        } else if (v.callback == 2) {
          t.SetRowFilter([](const RowView& r) {
            if (!r.IsNull("K") && r.AsInteger("K") == 1) return true;
            if (r.AsString("N") == "a") return true;
            return !r.IsNull("K") && r.AsInteger("K") == 3 && r.AsString("M").rfind('n', 0) == 0;
          });
        } else {
          t.SetRowFilter(nullptr);
        }
        t.SetFiltered(v.filtered);
        static const char* names[] = {"no callback", "callback even K", "callback K=1/N/memo"};
        step += names[v.callback];
        break;
      }
      case 2: {  // index tag
        static const char* tags[] = {"", "K", "KD"};
        v.index = tags[gen() % 3];
        t.SetIndex(v.index);
        step += "index '" + v.index + "'";
        break;
      }
      case 3:
      case 4: {  // insert; the cursor stays on the new row
        Row r = RandomRow();
        t.Insert();
        Write(t, r);
        t.Post();
        Bookmark b = t.GetBookmark();
        ASSERT_FALSE(model.count(b)) << step << "insert reused bookmark " << b;
        ASSERT_TRUE(Same(Current(t), r)) << step << "after insert";
        model[b] = r;
        step += "insert " + Describe(r);
        break;
      }
      case 5: {  // edit the row the cursor is on; it stays there
        t.Refresh();
        std::vector<Bookmark> view = v.View(model);
        if (view.empty()) return;
        t.First();
        size_t skip = gen() % view.size();
        for (size_t i = 0; i < skip; ++i) t.Next();
        Bookmark b = t.GetBookmark();
        ASSERT_EQ(b, view[skip]) << step << "cursor";
        Row r = RandomRow();
        t.Edit();
        Write(t, r);
        t.Post();
        ASSERT_EQ(t.GetBookmark(), b) << step << "after edit";
        ASSERT_TRUE(Same(Current(t), r)) << step << "after edit";
        model[b] = r;
        step += "edit " + std::to_string(b) + " to " + Describe(r);
        break;
      }
      case 6: {  // delete; the cursor moves to the next row of the view
        t.Refresh();
        std::vector<Bookmark> view = v.View(model);
        if (view.empty()) return;
        size_t at = gen() % view.size();
        t.GotoBookmark(view[at]);
        t.Delete();
        model.erase(view[at]);
        if (at + 1 < view.size()) {
          ASSERT_FALSE(t.Eof()) << step;
          ASSERT_EQ(t.GetBookmark(), view[at + 1]) << step << "cursor after delete";
        } else if (view.size() > 1) {
          ASSERT_EQ(t.GetBookmark(), view[at - 1]) << step << "cursor after deleting the last row";
        } else {
          ASSERT_TRUE(t.IsEmpty()) << step;
        }
        step += "delete " + std::to_string(view[at]);
        break;
      }
      case 7: {  // several inserts and edits in one transaction, committed or rolled back
        Model before = model;
        const bool commit = gen() % 2;
        t.StartTransaction();
        for (int i = 0, count = 1 + static_cast<int>(gen() % 4); i < count; ++i) {
          Row r = RandomRow();
          t.Insert();
          Write(t, r);
          t.Post();
          model[t.GetBookmark()] = r;
        }
        if (!model.empty() && gen() % 2) {  // an edit of some row inside it
          auto it = std::next(model.begin(), static_cast<long>(gen() % model.size()));
          if (v.Accepts(it->second)) {
            t.GotoBookmark(it->first);
            Row r = RandomRow();
            t.Edit();
            Write(t, r);
            t.Post();
            it->second = r;
          }
        }
        if (commit) {
          t.Commit();
        } else {
          t.Rollback();
          model = std::move(before);
        }
        step += commit ? "transaction committed" : "transaction rolled back";
        break;
      }
      case 8: {  // bookmarks of every row the model knows and of a row that is gone
        for (const auto& [b, r] : model) {
          bool in_view = v.Accepts(r);
          try {
            t.GotoBookmark(b);
            ASSERT_TRUE(in_view) << step << "bookmark " << b << " outside the view was accepted";
            ASSERT_TRUE(Same(Current(t), r)) << step << "bookmark " << b;
          } catch (const Error&) {
            ASSERT_FALSE(in_view) << step << "bookmark " << b << " of a row in the view failed";
          }
        }
        Bookmark gone = model.empty() ? 1 : model.rbegin()->first + 1000;
        ASSERT_THROW(t.GotoBookmark(gone), Error) << step;
        step += "bookmarks";
        break;
      }
      case 9: {  // Locate and Seek find the first row of the view
        t.Refresh();
        std::vector<Bookmark> view = v.View(model);
        int64_t key = static_cast<int64_t>(gen() % 6);
        auto first = std::find_if(view.begin(), view.end(), [&](Bookmark b) { return Eq(model.at(b).k, key); });
        bool found = t.Locate("K", key);
        ASSERT_EQ(found, first != view.end()) << step << "Locate K=" << key;
        if (found) {
          ASSERT_EQ(t.GetBookmark(), *first) << step << "Locate K=" << key;
        }
        if (!v.index.empty()) {
          found = t.Seek(std::to_string(key));
          ASSERT_EQ(found, first != view.end()) << step << "Seek " << key;
          if (found) {
            ASSERT_EQ(t.GetBookmark(), *first) << step << "Seek " << key;
          }
        }
        step += "locate and seek " + std::to_string(key);
        break;
      }
      case 10: {  // the other table sees this one's posts after a refresh
        other.table->Refresh();
        ASSERT_NO_FATAL_FAILURE(CheckView(other, step + "other table after refresh"));
        step += "refresh the other table";
        break;
      }
    }
    log.push_back(step);
    t.Refresh();
    ASSERT_NO_FATAL_FAILURE(CheckView(v, step));
  }

  std::mt19937 gen;
  Model model;
  Viewer a, b;
  std::vector<std::string> log;
};

TEST_P(TableModelTest, RandomOperationsOnTwoConnectionsAgreeWithTheModel) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    gen.seed(seed);
    model.clear();
    log.clear();
    {
      Table t(conn, "T.ADT");
      t.Open();
      while (!t.IsEmpty()) {
        t.First();
        t.Delete();
      }
    }
    a = MakeViewer();
    b = MakeViewer();
    // B reads ahead as an export's pass does: it must still agree with the model (every
    // look after the other table's writes begins with a refresh).
    b.table->SetReadAhead(true);
    for (int n = 0; n < 150; ++n) {
      bool on_a = gen() % 2;
      Step(on_a ? a : b, on_a ? b : a, n);
      if (HasFatalFailure()) {
        std::string history;
        for (const auto& s : log) history += "  " + s + "\n";
        FAIL() << "seed " << seed << ", steps so far:\n" << history;
      }
    }
    for (Viewer* v : {&a, &b}) {
      v->table.reset();
      v->conn.reset();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, TableModelTest, ::testing::Values(Backend::Local, Backend::Server), BackendName);

}  // namespace
}  // namespace mrw::db::test
