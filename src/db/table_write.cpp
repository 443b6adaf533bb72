// Storing rows: inserts, edits and deletions, each in a transaction of the table's own
// (or in the user's), and new index tags.
#include "db/table_impl.h"

#include <algorithm>

namespace mrw::db {

void TableImpl::Begin(const std::string& context) {
  if (!user_txn) storage->Begin(context);
}

void TableImpl::CommitOwn(const std::string& context) {
  if (!user_txn) storage->Commit(context);
}

void TableImpl::RollbackOwn() {
  if (!user_txn) storage->Rollback();
}

std::optional<bool> TableImpl::PostEdit() {
  std::string ctx = "Datensatz kann nicht gespeichert werden (Tabelle " + name + ")";
  auto updated = storage->Update(rid, values, dirty, ctx, !view_stale);
  if (!updated.found) throw Error(ctx + ": der Datensatz wurde von einem anderen Benutzer gelöscht");
  return updated.in_view;
}

void Table::Insert() {
  impl_->RequireOpen();
  impl_->RequireBrowse("Einfügen");
  // No view work here: bulk inserts run Insert/Post without moving the cursor. A row
  // still to be found is found first, so Cancel goes back to it.
  if (!impl_->need_first) impl_->ResolveCursor();
  impl_->need_first = false;
  impl_->ClearRecord();
  impl_->state = State::Insert;
  impl_->Notify();
}

void Table::Edit() {
  TableImpl& t = *impl_;
  t.RequireOpen();
  if (t.state == State::Edit || t.state == State::Insert) return;
  t.Sync();
  if (t.rid == 0) throw Error("Tabelle " + t.name + ": kein Datensatz zum Bearbeiten");
  std::string ctx = "Datensatz kann nicht bearbeitet werden (Tabelle " + t.name + ")";
  // The transaction holds the row until Post or Cancel; a row that is gone ends it here.
  OwnTransaction txn(t, ctx);
  if (!t.LoadRecord(t.rid, true, true)) throw Error(ctx + ": der Datensatz wurde von einem anderen Benutzer gelöscht");
  txn.Keep();
  t.edit_txn = !t.user_txn;
  t.state = State::Edit;
  t.Notify();
}

namespace {

// Runs `undo` when the scope is left by an exception, unless dismissed first. What it
// undoes must not throw; a failure of its own is dropped for the one on its way.
template <class Undo>
class OnFailure {
 public:
  explicit OnFailure(Undo undo) : undo_(std::move(undo)) {}
  ~OnFailure() {
    if (!armed_) return;
    try {
      undo_();
    } catch (...) {
    }
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  Undo undo_;
  bool armed_ = true;
};

}  // namespace

void Table::Post() {
  TableImpl& t = *impl_;
  t.RequireOpen();
  if (t.state != State::Edit && t.state != State::Insert) return;
  std::string ctx = "Datensatz kann nicht gespeichert werden (Tabelle " + t.name + ")";
  bool inserting = t.state == State::Insert;
  int64_t row = t.rid;
  std::optional<bool> in_view_sql;
  bool key_changed = t.index_tag >= 0 && t.dirty[t.tags[static_cast<size_t>(t.index_tag)].field];
  // Declared before the transaction, so it runs after the rollback: an edit whose post
  // failed has lost its row lock and goes back to browsing the stored row.
  OnFailure back_to_browse([&t, inserting] {
    t.edit_txn = false;
    if (inserting) return;
    t.state = State::Browse;
    if (t.rid) t.LoadRecord(t.rid, false);
  });
  {
    OwnTransaction txn = inserting ? OwnTransaction(t, ctx) : OwnTransaction::Adopt(t, t.edit_txn);
    if (inserting)
      row = t.storage->Insert(t.values, ctx);
    else
      in_view_sql = t.PostEdit();
    txn.Commit(ctx);
  }
  back_to_browse.Dismiss();
  t.edit_txn = false;
  t.state = State::Browse;
  if (inserting || !t.storage->PostedRowIsStored()) {
    t.LoadRecord(row, false);
  } else {
    t.dirty.assign(t.fields.size(), false);
  }
  t.bof = t.eof = false;
  if (inserting || !t.RecheckEditedRow(row, key_changed, in_view_sql)) t.view_stale = true;
  t.Notify();
}

void Table::Cancel() {
  TableImpl& t = *impl_;
  if (!t.IsOpenNow() || (t.state != State::Edit && t.state != State::Insert)) return;
  if (t.edit_txn) t.RollbackOwn();
  t.edit_txn = false;
  t.state = State::Browse;
  if (t.pos >= 0 && static_cast<size_t>(t.pos) < t.acc.size() && t.LoadRecord(t.acc[static_cast<size_t>(t.pos)], false)) {
  } else if (!t.acc.empty() || t.Ensure(1)) {
    t.DoFirst();
  } else {
    t.SetEmptyPosition();
  }
  t.Notify();
}

void Table::Delete() {
  TableImpl& t = *impl_;
  t.RequireOpen();
  if (t.state == State::Insert) {
    Cancel();
    return;
  }
  if (t.state == State::Edit) Cancel();
  t.Sync();
  if (t.rid == 0) throw Error("Tabelle " + t.name + ": kein Datensatz zum Löschen");
  std::string ctx = "Datensatz kann nicht gelöscht werden (Tabelle " + t.name + ")";
  int64_t row = t.rid;
  {
    OwnTransaction txn(t, ctx);
    t.storage->Delete(row, ctx);
    txn.Commit(ctx);
  }
  // The order of the other rows is unchanged: drop the row from the view in place.
  if (auto it = std::find(t.cand.begin(), t.cand.end(), row); it != t.cand.end()) {
    size_t k = static_cast<size_t>(it - t.cand.begin());
    t.cand.erase(it);
    if (k < t.cand_next) --t.cand_next;
  }
  if (auto it = std::find(t.acc.begin(), t.acc.end(), row); it != t.acc.end()) t.acc.erase(it);
  size_t p = t.pos < 0 ? 0 : static_cast<size_t>(t.pos);
  if (t.GoTo(p)) {
    t.eof = false;
  } else if (!t.acc.empty() && t.GoTo(t.acc.size() - 1)) {
    t.eof = true;
  } else {
    t.SetEmptyPosition();
  }
  t.Notify();
}

void Table::StartTransaction() {
  impl_->RequireOpen();
  if (impl_->user_txn) throw Error("Tabelle " + impl_->name + ": Transaktion läuft bereits");
  impl_->RequireBrowse("Transaktion");
  impl_->Begin("Transaktion kann nicht begonnen werden (Tabelle " + impl_->name + ")");
  impl_->user_txn = true;
}

void Table::Commit() {
  impl_->RequireOpen();
  if (!impl_->user_txn) throw Error("Tabelle " + impl_->name + ": keine Transaktion aktiv");
  impl_->RequireBrowse("Commit");
  impl_->user_txn = false;
  impl_->CommitOwn("Transaktion kann nicht abgeschlossen werden (Tabelle " + impl_->name + ")");
}

void Table::Rollback() {
  impl_->RequireOpen();
  if (!impl_->user_txn) throw Error("Tabelle " + impl_->name + ": keine Transaktion aktiv");
  impl_->state = State::Browse;
  impl_->user_txn = false;
  impl_->RollbackOwn();
  impl_->view_stale = true;
  impl_->need_first = true;
  impl_->Notify();
}

bool Table::InTransaction() const { return impl_->user_txn; }

void Table::AddIndex(std::string_view tag, std::string_view expression, bool descending) {
  TableImpl& t = *impl_;
  t.RequireOpen();
  t.RequireBrowse("Index anlegen");
  std::string ctx = "Index " + std::string(tag) + " kann nicht angelegt werden (Tabelle " + t.name + ")";
  if (tag.empty()) throw Error(ctx + ": kein Name");
  std::string expr(expression);
  while (!expr.empty() && expr.back() == ' ') expr.pop_back();
  while (!expr.empty() && expr.front() == ' ') expr.erase(0, 1);
  int f = t.FieldIndex(expr);
  if (f < 0) throw Error(ctx + ": Ausdruck " + expr + " ist kein Feld der Tabelle");
  if (IsBlobType(t.fields[static_cast<size_t>(f)].type)) throw Error(ctx + ": Memo- und Binärfelder sind nicht indizierbar");
  for (const auto& existing : t.tags)
    if (Utf8SameTextAnsi(existing.tag.name, tag)) throw Error(ctx + ": der Tag existiert bereits");
  t.storage->AddIndex(std::string(tag), static_cast<size_t>(f), descending, ctx);
  t.tags = t.storage->Tags();
}

}  // namespace mrw::db
