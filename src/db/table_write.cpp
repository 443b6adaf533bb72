// Storing rows: inserts, edits and deletions, each in a transaction of the table's own
// (or in the user's), and new index tags.
#include "db/table_impl.h"

#include <algorithm>

namespace mrw::db {

void TableImpl::Begin(const std::string& context) {
  if (user_txn) return;
  if (remote) return remote->Begin(context);
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowSqlite(db, context);
}

void TableImpl::CommitOwn(const std::string& context) {
  if (user_txn) return;
  if (remote) return remote->Commit(context);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string err = sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw Error(context + ": " + err);
  }
}

void TableImpl::RollbackOwn() {
  if (!user_txn && remote) return remote->Rollback();
  if (!user_txn && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TableImpl::WriteBlobs(int64_t row, bool only_dirty) {
  for (auto& [fid, i] : blob_by_id) {
    if (only_dirty && !dirty[i]) continue;
    if (only_dirty) {
      Stmt del(db, "DELETE FROM adm.blobs WHERE rid=? AND fid=?", "Memo kann nicht gespeichert werden");
      del.BindInt(1, row);
      del.BindInt(2, fid);
      del.Step();
    }
    if (IsNull(values[i])) continue;
    insert_blob.BindInt(1, row);
    insert_blob.BindInt(2, fid);
    insert_blob.BindBlob(3, std::get<std::string>(values[i]));
    ResetOnExit done(insert_blob);
    insert_blob.Step();
  }
}

int64_t TableImpl::PostInsert() {
  std::string ctx = "Datensatz kann nicht gespeichert werden (Tabelle " + name + ")";
  if (remote) return remote->Insert(values, ctx);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != FieldType::AutoInc) continue;
    ResetOnExit done(next_auto);
    next_auto.BindInt(1, sfields[i].id);
    bool ok = next_auto.Step();
    if (ok) values[i] = next_auto.Int(0);
    while (ok && next_auto.Step()) {
    }
    if (!ok) throw Error(ctx);
  }
  {
    ResetOnExit done(insert_row);
    int param = 1;
    for (size_t i = 0; i < fields.size(); ++i)
      if (select_col[i] >= 0) insert_row.Bind(param++, values[i]);
    insert_row.Step();
  }
  int64_t row = sqlite3_last_insert_rowid(db);
  WriteBlobs(row, false);
  return row;
}

std::optional<bool> TableImpl::PostEdit() {
  std::string ctx = "Datensatz kann nicht gespeichert werden (Tabelle " + name + ")";
  if (remote) {
    const FilterExpression::Sql view{view_where, view_params};
    auto updated = remote->Update(rid, values, dirty, ctx, view_stale ? nullptr : &view);
    if (!updated.found) throw Error(ctx + ": der Datensatz wurde von einem anderen Benutzer gelöscht");
    return updated.in_view;
  }
  std::string set;
  std::vector<size_t> changed;
  for (size_t i = 0; i < fields.size(); ++i)
    if (dirty[i] && select_col[i] >= 0) {
      set += (set.empty() ? "" : ",") + Column(i) + "=?";
      changed.push_back(i);
    }
  if (!changed.empty()) {
    Stmt up(db, "UPDATE main.rows SET " + set + " WHERE rid=?", ctx);
    int param = 1;
    for (size_t i : changed) up.Bind(param++, values[i]);
    up.BindInt(param, rid);
    up.Step();
    if (sqlite3_changes(db) == 0) throw Error(ctx + ": der Datensatz wurde von einem anderen Benutzer gelöscht");
  }
  WriteBlobs(rid, true);
  return std::nullopt;
}

void Table::Insert() {
  impl_->RequireOpen();
  impl_->RequireBrowse("Einfügen");
  // No view work here: bulk inserts run Insert/Post without moving the cursor.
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
      row = t.PostInsert();
    else
      in_view_sql = t.PostEdit();
    txn.Commit(ctx);
  }
  back_to_browse.Dismiss();
  t.edit_txn = false;
  t.state = State::Browse;
  if (inserting || !t.remote) {
    t.LoadRecord(row, false);
  } else {
    // The row has been held since Edit: what was posted is what the server stores.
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
    if (t.remote) {
      t.remote->Delete(row, ctx);
    } else {
      Exec(t.db, "DELETE FROM main.rows WHERE rid=" + std::to_string(row) + "; DELETE FROM adm.blobs WHERE rid=" +
                     std::to_string(row) + ";",
           ctx);
    }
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
  if (t.remote) {
    t.remote->AddIndex(std::string(tag), static_cast<size_t>(f), descending, ctx);
    t.tags = t.remote->Tags();
    return;
  }
  {
    OwnTransaction txn(t, ctx);
    Stmt next(t.db, "SELECT coalesce(max(pos),0)+1 FROM adi.tags", ctx);
    next.Step();
    int64_t n = next.Int(0);
    next = Stmt();
    std::string sql_name = "tag_" + std::to_string(n);
    Exec(t.db, "CREATE INDEX main." + QuoteIdent(sql_name) + " ON rows(" + t.Column(static_cast<size_t>(f)) +
                   (descending ? " DESC" : "") + ")", ctx);
    Stmt ins(t.db, "INSERT INTO adi.tags(pos,name,expression,descending,sql_name) VALUES(?,?,?,?,?)", ctx);
    ins.BindInt(1, n);
    ins.BindText(2, tag);
    ins.BindText(3, t.fields[static_cast<size_t>(f)].name);
    ins.BindInt(4, descending ? 1 : 0);
    ins.BindText(5, sql_name);
    ins.Step();
    ins = Stmt();
    txn.Commit(ctx);
  }
  t.tags = LoadTags(t.db, t.sfields, t.name);
}

}  // namespace mrw::db
