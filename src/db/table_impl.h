// The inside of a Table, shared by the files that implement it (not part of the engine's
// interface): table_rows.cpp loads rows into the record and opens and closes the table,
// table_view.cpp keeps the view (filter, callback, index order) and the cursor's place in
// it, table_write.cpp stores rows inside transactions, table.cpp is the public surface.
// What is stored, and how, is the storage's (db/table_storage.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/expression.h"
#include "db/table.h"
#include "db/table_storage.h"
#include "foundation/codepage.h"
#include "foundation/errors.h"

namespace mrw::db {

struct TableImpl {
  Table* self = nullptr;
  Connection* conn = nullptr;
  std::string name;

  // Open state: the storage (null while closed) and the structure it holds.
  std::unique_ptr<TableStorage> storage;
  bool exclusive = false;
  std::vector<FieldDef> fields;
  std::unordered_map<std::string, size_t> by_upper;
  std::vector<StoredTag> tags;

  // View.
  std::string filter_text;
  FilterExpression filter;
  FilterExpression residual;  // the terms the storage left to be checked row by row
  bool filtered = false;
  RowFilter callback;
  std::string index_name;
  int index_tag = -1;
  bool view_stale = true;
  std::vector<int64_t> cand;  // rows matching the expression, in view order
  size_t cand_next = 0;       // first candidate not yet asked to the callback
  std::vector<int64_t> acc;   // rows of the view found so far, in view order

  // Cursor.
  bool need_first = true;
  long pos = -1;
  bool bof = true, eof = true;
  // After the view was read again, the cursor's row (rid) is found in it when the cursor
  // is next used, not when the view is read: finding it asks the row callback for every
  // row before it, which a reader showing the view's first rows, or a new sort order
  // whose cursor is moved elsewhere next, should not pay for. Until then pos means
  // nothing. Before: a row that left the view leaves the cursor just before the row
  // that followed it (pos_before_refind - 1); First: it goes to the view's first row.
  enum class Refind { None, Before, First };
  Refind refind = Refind::None;
  long pos_before_refind = -1;

  // Current record.
  Table::State state = Table::State::Inactive;
  int64_t rid = 0;  // 0: no row
  std::vector<Value> values;
  bool blobs_loaded = false;
  std::vector<bool> dirty;
  bool edit_txn = false;
  bool user_txn = false;
  int disabled = 0;
  bool pending_notify = false;
  std::function<void()> listener;

  // --- basics ---------------------------------------------------------------------------
  const std::string& Label() const { return name; }

  bool IsOpenNow() const { return storage != nullptr; }

  void RequireOpen() const {
    if (!IsOpenNow()) throw Error("Tabelle " + name + " ist nicht geöffnet");
  }

  int FieldIndex(std::string_view n) const {
    auto it = by_upper.find(Utf8AnsiUpper(n));
    return it == by_upper.end() ? -1 : static_cast<int>(it->second);
  }

  size_t RequireField(std::string_view n) const {
    int i = FieldIndex(n);
    if (i < 0) throw Error("Feld " + std::string(n) + " nicht gefunden (Tabelle " + name + ")");
    return static_cast<size_t>(i);
  }

  void Notify() {
    if (disabled > 0) {
      pending_notify = true;
      return;
    }
    if (listener) listener();
  }

  // --- reading rows (table_rows.cpp) ----------------------------------------------------
  // Loads the current record buffer from row `row`; false when the row is gone. `lock`:
  // Edit's re-read, which holds the row on a server until the transaction ends.
  bool LoadRecord(int64_t row, bool with_blobs, bool lock = false);
  void ClearRecord();
  Value CurrentValue(size_t i);
  void SetCurrent(size_t i, Value v);

  // --- view (table_view.cpp) -------------------------------------------------------------
  bool CallbackActive() const { return filtered && static_cast<bool>(callback); }
  // Rows need a look of their own: the callback or filter terms left out of the SQL.
  bool RowCheck() const { return CallbackActive() || (filtered && !residual.AcceptsAll()); }

  // The callback's reads of a row go to the storage's probe (only the fields it has
  // asked for so far, not the whole row).
  Value ProbeValue(int64_t row, size_t i) { return storage->Probed(row, i); }
  bool Accept(int64_t row);
  void BuildView();

  // Evaluates candidates until the view holds at least n rows or none are left; with
  // `ahead`, up to that many rows more in the same read (a cursor stepping through the view
  // then takes the lock once per run, not per row).
  bool Ensure(size_t n, size_t ahead = 0);
  // Appends the storage's next ids of the view to the candidates; false when the view is
  // read whole.
  bool MoreCandidates();

  // The number of rows in the view. The storage may count the rows not read yet without
  // handing them over (grouped by the callback's fields).
  int64_t CountView();

  // Index of `row` in the view, evaluating as far as needed.
  std::optional<size_t> FindInView(int64_t row);

  // Whether `row` exists now and belongs to the view as it stands in the files, asked
  // afresh (the cached view may predate deletions and changes made elsewhere). Call
  // inside a read transaction so the answer and a following load see the same state.
  bool RowInViewNow(int64_t row);

  // After an edit that cannot have moved the row in the view's order (physical order, or
  // the index key untouched), only that row needs a new look: it stays where it is or
  // leaves the view. Anything else, and a cursor not on its view position, leaves the
  // view to be read again. False when the view must be read again.
  // `in_view_sql`: the storage's view condition on the stored row, when the post told it.
  bool RecheckEditedRow(int64_t row, bool key_changed, std::optional<bool> in_view_sql = std::nullopt);

  // Puts the cursor on view position p (which must exist); skips rows deleted meanwhile.
  // Once it stands on a row, a pending search for the old one is over.
  bool GoTo(size_t p);
  void SetEmptyPosition();
  void DoFirst();

  // Rebuilds a stale view and finds the current row in it again. When it has left the
  // view, the cursor stands just before the row that followed it.
  void Sync();

  // Brings a stale view up to date for a reader that does not use the cursor. A cursor
  // that has not been placed yet keeps waiting for its first look; one that stood on a
  // row finds it again when it is next used (see refind).
  void SyncForReader();
  // Reads the view again and leaves the cursor's row to be found when the cursor is next
  // used, `mode` telling where it goes when the row has left the view (First wins over
  // a search still pending).
  void RebuildKeepingCursor(Refind mode);
  // Finds the cursor's row in the view read since, as the pending search says.
  void ResolveCursor();
  void RequireBrowse(const char* what);

  // --- writing (table_write.cpp) ----------------------------------------------------------
  // The table's own write transaction in the storage (a failed commit is rolled back);
  // each does nothing while the user's transaction is open. A change of
  // the table's own holds an OwnTransaction; StartTransaction, Commit and Rollback of the
  // user's transaction call these directly.
  void Begin(const std::string& context);
  void CommitOwn(const std::string& context);
  void RollbackOwn();
  // Stores the edited record; the storage may tell whether the row still matches the
  // view's condition.
  std::optional<bool> PostEdit();

  // --- open and close (table_rows.cpp) --------------------------------------------------
  void Open(bool excl);
  void Close();
};

// The table's own write transaction for one change, rolled back when the change does not
// get as far as Commit() (an exception leaves the scope). Inside the user's transaction it
// does nothing: the user's Commit or Rollback decides.
class OwnTransaction {
 public:
  OwnTransaction(TableImpl& t, const std::string& context) : t_(&t) { t.Begin(context); }
  // Takes over the transaction an Edit began (`open`: it has one of its own).
  static OwnTransaction Adopt(TableImpl& t, bool open) { return OwnTransaction(t, open); }
  ~OwnTransaction() {
    if (t_ && open_) t_->RollbackOwn();
  }
  OwnTransaction(OwnTransaction&& o) noexcept : t_(std::exchange(o.t_, nullptr)), open_(o.open_) {}
  OwnTransaction(const OwnTransaction&) = delete;
  OwnTransaction& operator=(const OwnTransaction&) = delete;
  OwnTransaction& operator=(OwnTransaction&&) = delete;

  void Commit(const std::string& context) {
    open_ = false;
    t_->CommitOwn(context);
  }
  // Leaves the transaction open for a later Post or Cancel (an Edit's row lock).
  void Keep() { open_ = false; }

 private:
  OwnTransaction(TableImpl& t, bool open) : t_(&t), open_(open) {}
  TableImpl* t_;
  bool open_ = true;
};

// A read transaction around several reads, so they see one state of the files and take
// the lock once; none when a transaction is open already. Ends with the scope.
class ReadTransaction {
 public:
  explicit ReadTransaction(TableStorage& storage, bool wanted = true)
      : storage_(storage), own_(wanted && storage.BeginRead()) {}
  ~ReadTransaction() {
    if (own_) storage_.EndRead();
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  TableStorage& storage_;
  bool own_;
};

}  // namespace mrw::db
