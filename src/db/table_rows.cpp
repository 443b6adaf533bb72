// Table rows: reading one row's fields and blobs into the current record, and opening and
// closing a table's files.
#include "db/table_impl.h"

#include <algorithm>

#include "foundation/paths.h"

namespace mrw::db {

bool TableImpl::FetchRow(int64_t row) {
  fetch.BindInt(1, row);
  if (fetch.Step()) return true;
  fetch.Reset();
  return false;
}

void TableImpl::LoadBlobsInto(int64_t row, std::vector<Value>& into) {
  for (auto& [fid, i] : blob_by_id) into[i] = std::monostate{};
  if (blob_by_id.empty()) return;
  if (remote) return remote->FetchBlobs(row, into);
  ResetOnExit done(fetch_blobs);
  fetch_blobs.BindInt(1, row);
  while (fetch_blobs.Step()) {
    auto it = blob_by_id.find(fetch_blobs.Int(0));
    if (it != blob_by_id.end()) into[it->second] = fetch_blobs.Blob(1);
  }
}

Value TableImpl::BlobValue(int64_t row, size_t field) {
  std::vector<Value> tmp(fields.size());
  LoadBlobsInto(row, tmp);
  return tmp[field];
}

bool TableImpl::LoadRecord(int64_t row, bool with_blobs, bool lock) {
  values.assign(fields.size(), std::monostate{});
  dirty.assign(fields.size(), false);
  if (remote) {
    // Each query costs a round trip to the server: once the blobs of a row have been
    // asked for, the next rows bring theirs along.
    with_blobs = with_blobs || blobs_wanted;
    auto v = remote->Fetch(row, with_blobs, lock);
    if (!v) {
      rid = 0;
      return false;
    }
    values = std::move(*v);
    rid = row;
    blobs_loaded = with_blobs;
    return true;
  }
  if (!FetchRow(row)) {
    rid = 0;
    return false;
  }
  for (size_t i = 0; i < fields.size(); ++i)
    if (select_col[i] >= 0) values[i] = ReadFixed(fetch.get(), select_col[i], fields[i].type);
  fetch.Reset();
  rid = row;
  blobs_loaded = false;
  if (with_blobs) {
    LoadBlobsInto(row, values);
    blobs_loaded = true;
  }
  return true;
}

void TableImpl::ClearRecord() {
  rid = 0;
  values.assign(fields.size(), std::monostate{});
  dirty.assign(fields.size(), false);
  blobs_loaded = true;
}

Value TableImpl::CurrentValue(size_t i) {
  if (IsBlobType(fields[i].type) && !blobs_loaded && rid != 0 && state != Table::State::Insert) {
    blobs_wanted = true;
    std::vector<Value> tmp(values);
    LoadBlobsInto(rid, tmp);
    for (auto& [fid, bi] : blob_by_id)
      if (!dirty[bi]) values[bi] = tmp[bi];
    blobs_loaded = true;
  }
  return values[i];
}

void TableImpl::SetCurrent(size_t i, Value v) {
  if (state != Table::State::Edit && state != Table::State::Insert)
    throw Error("Tabelle " + name + " ist nicht im Bearbeitungs- oder Einfügemodus");
  if (fields[i].type == FieldType::AutoInc)
    throw Error("Feld " + fields[i].name + " kann nicht geändert werden (Autoinkrement)");
  if (IsBlobType(fields[i].type)) CurrentValue(i);  // keep the other blobs loaded
  values[i] = std::move(v);
  dirty[i] = true;
}

namespace {
constexpr int kOpenWaitMs = 30000;
}  // namespace

void TableImpl::Open(bool excl) {
  if (IsOpenNow()) return;
  if (!conn) throw Error("Tabelle " + name + ": keine Verbindung");
  if (!conn->IsOpen()) throw Error("Tabelle " + name + ": die Verbindung zur Datenbank ist nicht geöffnet");
  if (conn->kind() == Connection::Kind::Remote) {
    remote = std::make_unique<RemoteTable>(conn->ServerConnect(), name, excl, Settings().lock_wait_ms);
    try {
      LoadStructure();
    } catch (...) {
      remote.reset();
      throw;
    }
    ResetAfterOpen(excl);
    return;
  }
  std::string path = ResolveNameCase(conn->Folder() + name);
  if (!FileExistsEx(path)) throw Error("Tabelle " + name + " nicht gefunden in " + conn->Folder());
  TableLock l(path, excl, name);
  paths = CompanionPaths(path);
  // Reading the structure only has to wait for another process's commit to finish, which
  // is no conflict worth reporting: it may wait longer than an edit waits for a lock (a
  // busy machine can stretch a commit past the edit's wait).
  sqlite3* h = OpenTableDb(paths, name, std::max(Settings().lock_wait_ms, kOpenWaitMs));
  try {
    // Shared tables are synced at commit (NORMAL); a table opened exclusively is private
    // to this process (export tables being filled), so it skips the syncs and keeps its
    // locks: a crash of the process still rolls back cleanly from the journals.
    std::string pragmas = excl ? "PRAGMA locking_mode=EXCLUSIVE;" : "";
    pragmas += "PRAGMA main.cache_size=-16384;";
    for (const char* schema : {"main", "adm", "adi"})
      pragmas += "PRAGMA " + std::string(schema) + ".synchronous=" + (excl ? "OFF;" : "NORMAL;");
    Exec(h, pragmas, "Tabelle " + name);
    db = h;
    LoadStructure();
    sqlite3_busy_timeout(h, Settings().lock_wait_ms);
  } catch (...) {
    CloseHandles();
    sqlite3_close(h);
    db = nullptr;
    throw;
  }
  lock = std::move(l);
  ResetAfterOpen(excl);
}

void TableImpl::ResetAfterOpen(bool excl) {
  exclusive = excl;
  state = Table::State::Browse;
  filter_text.clear();
  filter = FilterExpression();
  filtered = false;
  index_name.clear();
  index_tag = -1;
  view_stale = true;
  need_first = true;
  blobs_wanted = false;
  ClearRecord();
}

void TableImpl::LoadStructure() {
  sfields = remote ? remote->Fields() : LoadFields(db, name);
  tags = remote ? remote->Tags() : LoadTags(db, sfields, name);
  fields.clear();
  by_upper.clear();
  blob_by_id.clear();
  select_col.assign(sfields.size(), -1);
  probe_used.assign(sfields.size(), false);
  probe_dirty = true;
  std::string cols, qs;
  int n = 0;
  for (size_t i = 0; i < sfields.size(); ++i) {
    fields.push_back(sfields[i].def);
    by_upper[Utf8AnsiUpper(sfields[i].def.name)] = i;
    if (IsBlobType(sfields[i].def.type)) {
      blob_by_id[sfields[i].id] = i;
      continue;
    }
    select_col[i] = n++;
    cols += (cols.empty() ? "" : ",") + Column(i);
    qs += qs.empty() ? "?" : ",?";
  }
  if (remote) return;
  // The cause (damage, a full disk, a missing right) follows from the failure itself.
  std::string ctx = "Tabelle " + name;
  fetch = Stmt(db, "SELECT " + (cols.empty() ? std::string("rid") : cols) + " FROM main.rows WHERE rid=?", ctx);
  fetch_blobs = Stmt(db, "SELECT fid, data FROM adm.blobs WHERE rid=?", ctx);
  insert_row = cols.empty() ? Stmt(db, "INSERT INTO main.rows DEFAULT VALUES", ctx)
                            : Stmt(db, "INSERT INTO main.rows(" + cols + ") VALUES(" + qs + ")", ctx);
  insert_blob = Stmt(db, "INSERT INTO adm.blobs(rid, fid, data) VALUES(?,?,?)", ctx);
  next_auto = Stmt(db, "UPDATE main.fields SET next_auto=next_auto+1 WHERE id=? RETURNING next_auto-1", ctx);
}

void TableImpl::CloseHandles() {
  fetch = Stmt();
  fetch_blobs = Stmt();
  insert_row = Stmt();
  insert_blob = Stmt();
  next_auto = Stmt();
  probe = Stmt();
}

void TableImpl::Close() {
  if (!IsOpenNow()) return;
  if (remote) {
    remote.reset();  // the server rolls back what is open
  } else {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    CloseHandles();
    sqlite3_close(db);
    db = nullptr;
  }
  edit_txn = user_txn = false;
  lock = TableLock();
  state = Table::State::Inactive;
  cand.clear();
  acc.clear();
  view_stale = true;
  pos = -1;
  bof = eof = true;
  rid = 0;
  values.clear();
  fields.clear();
  sfields.clear();
  tags.clear();
}

}  // namespace mrw::db
