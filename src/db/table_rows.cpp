// Table rows: loading one row's fields and blobs into the current record, and opening and
// closing a table's storage.
#include "db/table_impl.h"

#include "db/open_storage.h"

namespace mrw::db {

// Resets every dirty flag before reading. On Gone it nulls every value and sets rid to 0, so the
// record reads as no row. Otherwise it records the row and whether its blobs came with it, which
// CurrentValue uses to load them later on demand.
bool TableImpl::LoadRecord(int64_t row, bool with_blobs, bool lock) {
  dirty.assign(fields.size(), false);
  const auto got = storage->Fetch(row, with_blobs, lock, values);
  if (got == TableStorage::Fetched::Gone) {
    values.assign(fields.size(), std::monostate{});
    rid = 0;
    return false;
  }
  rid = row;
  blobs_loaded = got == TableStorage::Fetched::WithBlobs;
  return true;
}

void TableImpl::ClearRecord() {
  rid = 0;
  values.assign(fields.size(), std::monostate{});
  dirty.assign(fields.size(), false);
  blobs_loaded = true;
}

Value TableImpl::CurrentValue(size_t i) {
  // Blobs are fetched on demand only for a stored row (rid not 0) outside Insert. They go into a
  // copy, so a blob field already set by the caller (dirty) keeps its new value.
  if (IsBlobType(fields[i].type) && !blobs_loaded && rid != 0 && state != Table::State::Insert) {
    std::vector<Value> tmp(values);
    storage->FetchBlobs(rid, tmp);
    for (size_t f = 0; f < fields.size(); ++f)
      if (IsBlobType(fields[f].type) && !dirty[f]) values[f] = tmp[f];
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

void TableImpl::Open(bool excl) {
  if (IsOpenNow()) return;
  if (!conn) throw Error("Tabelle " + name + ": keine Verbindung");
  if (!conn->IsOpen()) throw Error("Tabelle " + name + ": die Verbindung zur Datenbank ist nicht geöffnet");
  // The storage is opened and its fields are read before any member is replaced, so a throwing
  // OpenStorage leaves the table closed and unchanged.
  std::unique_ptr<TableStorage> s = OpenStorage(*conn, name, excl);
  fields.clear();
  by_upper.clear();
  for (size_t i = 0; i < s->Fields().size(); ++i) {
    fields.push_back(s->Fields()[i].def);
    // by_upper keys each field's position by its uppercased name.
    by_upper[Utf8AnsiUpper(fields.back().name)] = i;
  }
  tags = s->Tags();
  storage = std::move(s);
  exclusive = excl;
  state = Table::State::Browse;
  filter_text.clear();
  filter = FilterExpression();
  filtered = false;
  index_name.clear();
  index_tag = -1;
  // With view_stale and need_first set, the next Sync builds the view and moves to its first row.
  view_stale = true;
  need_first = true;
  refind = Refind::None;
  ClearRecord();
}

void TableImpl::Close() {
  if (!IsOpenNow()) return;
  storage.reset();  // rolls back what is open
  // Both transaction flags are cleared here, because the storage reset has already ended any open
  // transaction.
  edit_txn = user_txn = false;
  state = Table::State::Inactive;
  cand.clear();
  acc.clear();
  view_stale = true;
  refind = Refind::None;
  pos = -1;
  bof = eof = true;
  rid = 0;
  values.clear();
  fields.clear();
  tags.clear();
}

}  // namespace mrw::db
