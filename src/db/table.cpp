// The public surface of a table: binding, fields, view settings, navigation, search and
// bookmarks (the inside is table_impl.h).
#include "db/table.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "db/failure_reason.h"
#include "db/open_storage.h"
#include "db/table_impl.h"
#include "foundation/paths.h"

namespace mrw::db {

// --- RowView ------------------------------------------------------------------------------

size_t RowView::IndexOf(std::string_view field) const { return impl_->RequireField(field); }

Value RowView::Get(size_t i) const {
  // Reads the row this view was handed for (its rowid), not the cursor's row, so a filter callback
  // sees the candidate row.
  if (i >= impl_->fields.size()) throw Error("Feldnummer außerhalb des Bereichs");
  return impl_->ProbeValue(rowid_, i);
}

bool RowView::IsNull(std::string_view f) const { return db::IsNull(Get(IndexOf(f))); }
// Each typed accessor resolves the name (throwing for an unknown field) and converts by that
// field's declared type.
std::string RowView::AsString(std::string_view f) const {
  size_t i = IndexOf(f);
  return ValueAsString(impl_->fields[i].type, Get(i));
}
int64_t RowView::AsInteger(std::string_view f) const {
  size_t i = IndexOf(f);
  return ValueAsInteger(impl_->fields[i].type, Get(i), impl_->fields[i].name);
}
double RowView::AsFloat(std::string_view f) const {
  size_t i = IndexOf(f);
  return ValueAsFloat(impl_->fields[i].type, Get(i), impl_->fields[i].name);
}
DateTime RowView::AsDate(std::string_view f) const {
  size_t i = IndexOf(f);
  return ValueAsDate(impl_->fields[i].type, Get(i), impl_->fields[i].name);
}
bool RowView::AsBoolean(std::string_view f) const {
  size_t i = IndexOf(f);
  return ValueAsBoolean(impl_->fields[i].type, Get(i));
}

// --- Field --------------------------------------------------------------------------------

const FieldDef& Field::Def() const {
  // The open check comes before the lookup, and .at still throws for an index that no longer
  // exists.
  table_->impl_->RequireOpen();
  return table_->impl_->fields.at(index_);
}
Value Field::AsValue() const {
  table_->impl_->RequireOpen();
  // Sync runs before the current value is read, as every cursor reader here does.
  table_->impl_->Sync();
  return table_->impl_->CurrentValue(index_);
}
bool Field::IsNull() const { return db::IsNull(AsValue()); }
std::string Field::AsString() const { return ValueAsString(Type(), AsValue()); }
int64_t Field::AsInteger() const { return ValueAsInteger(Type(), AsValue(), Name()); }
double Field::AsFloat() const { return ValueAsFloat(Type(), AsValue(), Name()); }
DateTime Field::AsDate() const { return ValueAsDate(Type(), AsValue(), Name()); }
bool Field::AsBoolean() const { return ValueAsBoolean(Type(), AsValue()); }
std::string Field::AsBytes() const {
  Value v = AsValue();
  // Null gives an empty byte string; stored strings pass through unchanged; other types fall back
  // to their textual form.
  if (db::IsNull(v)) return "";
  if (auto s = std::get_if<std::string>(&v)) return *s;
  return ValueAsString(Type(), v);
}
// The conversion runs before SetCurrent is called, so a value that does not convert throws and the
// current value stays as it was; Def also requires an open table.
void Field::SetString(std::string_view t) { table_->impl_->SetCurrent(index_, ValueFromString(Def(), t)); }
void Field::SetInteger(int64_t v) { table_->impl_->SetCurrent(index_, ValueFromInteger(Def(), v)); }
void Field::SetFloat(double v) { table_->impl_->SetCurrent(index_, ValueFromFloat(Def(), v)); }
void Field::SetDate(DateTime d) { table_->impl_->SetCurrent(index_, ValueFromDate(Def(), d)); }
void Field::SetBoolean(bool b) { table_->impl_->SetCurrent(index_, ValueFromBoolean(Def(), b)); }
void Field::SetBytes(std::string_view b) { table_->impl_->SetCurrent(index_, ValueFromBytes(Def(), b)); }
void Field::SetValue(FieldType from, const Value& v) {
  table_->impl_->SetCurrent(index_, ConvertValue(from, v, Def()));
}
// std::monostate is the null alternative of Value.
void Field::Clear() { table_->impl_->SetCurrent(index_, std::monostate{}); }

// --- Table --------------------------------------------------------------------------------

namespace {
std::string WithExtension(std::string n) {
  // A name without extension gets ".ADT", e.g. "Kunden" becomes "Kunden.ADT"; a name with any
  // extension is kept.
  if (ExtractFileExt(n).empty()) n += ".ADT";
  return n;
}
}  // namespace

Table::Table(Connection& connection, std::string file_name) : impl_(std::make_unique<TableImpl>()) {
  // The impl gets a back pointer to its Table, and the connection learns of the table so it can
  // unbind it when it goes away first.
  impl_->self = this;
  impl_->conn = &connection;
  impl_->name = WithExtension(std::move(file_name));
  connection.Attach(this);
}

Table::~Table() {
  // The table is closed before detaching; conn is null when the connection already unbound it, so
  // there is nothing to detach then.
  impl_->Close();
  if (impl_->conn) impl_->conn->Detach(this);
}

void Table::impl_unbind_() {
  impl_->Close();
  // Clearing conn keeps the destructor from detaching from a connection that no longer exists.
  impl_->conn = nullptr;
}

void Table::SetConnection(Connection& connection) {
  if (impl_->IsOpenNow()) throw Error("Tabelle " + impl_->name + " ist geöffnet");
  // The table detaches from the old connection before attaching to the new one, so only one
  // connection tracks it.
  if (impl_->conn) impl_->conn->Detach(this);
  impl_->conn = &connection;
  connection.Attach(this);
}

void Table::SetTableName(std::string file_name) {
  if (impl_->IsOpenNow()) throw Error("Tabelle " + impl_->name + " ist geöffnet");
  impl_->name = WithExtension(std::move(file_name));
}

const std::string& Table::TableName() const { return impl_->name; }

std::string Table::FilePath() const {
  // Without a connection there is no folder, so the bare name is returned.
  if (!impl_->conn) return impl_->name;
  return ResolveNameCase(impl_->conn->Folder() + impl_->name);
}

void Table::Open(bool exclusive) {
  // Listeners are notified only after the open or close has succeeded.
  impl_->Open(exclusive);
  impl_->Notify();
}
void Table::Close() {
  impl_->Close();
  impl_->Notify();
}
bool Table::IsOpen() const { return impl_->IsOpenNow(); }

void Table::CheckWhole(int64_t max_file_bytes) {
  if (!impl_->IsOpenNow()) throw Error("Tabelle " + impl_->name + " ist nicht geöffnet");
  // Only an open table has storage to check.
  impl_->storage->CheckWhole(max_file_bytes);
}

Table::State Table::state() const { return impl_->state; }

const std::vector<FieldDef>& Table::Fields() const { return impl_->fields; }
int Table::FieldIndex(std::string_view name) const { return impl_->FieldIndex(name); }
Field Table::FieldByName(std::string_view name) {
  impl_->RequireOpen();
  return Field(this, impl_->RequireField(name));
}
Field Table::FieldAt(size_t index) {
  impl_->RequireOpen();
  if (index >= impl_->fields.size()) throw Error("Feldnummer außerhalb des Bereichs");
  return Field(this, index);
}
std::vector<IndexTag> Table::IndexTags() const {
  std::vector<IndexTag> out;
  // Only the public tag part of each entry is copied, in the stored order.
  for (const auto& t : impl_->tags) out.push_back(t.tag);
  return out;
}

void Table::SetFilter(std::string_view expression) {
  impl_->RequireOpen();
  impl_->RequireBrowse("Filtern");
  // Parsing happens before any state changes, so a malformed expression throws and leaves the old
  // filter and its text in force.
  FilterExpression parsed = FilterExpression::Parse(expression, impl_->fields);
  impl_->filter = std::move(parsed);
  impl_->filter_text = std::string(expression);
  // While filtering is off the expression is only stored; it takes effect when SetFiltered(true)
  // marks the view stale.
  if (impl_->filtered) {
    // The view is read when it is first looked at (the cursor goes to its first row).
    impl_->view_stale = impl_->need_first = true;
    impl_->Notify();
  }
}
const std::string& Table::Filter() const { return impl_->filter_text; }

void Table::SetFiltered(bool on) {
  impl_->RequireOpen();
  impl_->RequireBrowse("Filtern");
  impl_->filtered = on;
  impl_->view_stale = impl_->need_first = true;
  impl_->Notify();
}
bool Table::Filtered() const { return impl_->filtered; }

void Table::SetRowFilter(RowFilter callback) {
  impl_->callback = std::move(callback);
  // Only marks the view stale; nothing is notified until the view is next read.
  if (impl_->IsOpenNow() && impl_->filtered) impl_->view_stale = true;
}

void Table::SetIndex(std::string_view tag) {
  impl_->RequireOpen();
  impl_->RequireBrowse("Indexwechsel");
  int found = -1;
  if (!tag.empty()) {
    // The loop does not stop at a match, so with equal names (compared case-insensitively) the
    // last one wins.
    for (size_t i = 0; i < impl_->tags.size(); ++i)
      if (Utf8SameTextAnsi(impl_->tags[i].tag.name, tag)) found = static_cast<int>(i);
    if (found < 0) throw Error("Indextag " + std::string(tag) + " nicht gefunden (Tabelle " + impl_->name + ")");
  }
  // -1 means physical order, which an empty tag selects.
  impl_->index_tag = found;
  impl_->index_name = found < 0 ? "" : impl_->tags[static_cast<size_t>(found)].tag.name;
  Refresh();
}
const std::string& Table::Index() const { return impl_->index_name; }

void Table::Refresh() {
  impl_->RequireOpen();
  impl_->RequireBrowse("Aktualisieren");
  // When the cursor is to go to the first row anyway, marking the view stale is enough; it is
  // rebuilt when first looked at.
  if (impl_->need_first) {
    impl_->view_stale = true;
  } else {
    // The view is read now; the cursor finds its row in it when it is next used.
    impl_->RebuildKeepingCursor(TableImpl::Refind::First);
  }
  impl_->Notify();
}

void Table::First() {
  impl_->RequireOpen();
  impl_->RequireBrowse("Positionieren");
  // A pending move to the first row also forces the view to be read again.
  impl_->view_stale = impl_->view_stale || impl_->need_first;
  impl_->DoFirst();
  impl_->Notify();
}

void Table::Next() {
  impl_->RequireOpen();
  impl_->RequireBrowse("Positionieren");
  impl_->Sync();
  // At the end and on a row, Next does nothing and does not notify.
  if (impl_->eof && impl_->rid != 0) return;
  if (impl_->GoTo(static_cast<size_t>(impl_->pos + 1))) {
    impl_->bof = impl_->eof = false;
  } else if (impl_->rid == 0) {
    impl_->SetEmptyPosition();
  } else {
    impl_->eof = true;  // stays on the last row
  }
  impl_->Notify();
}

void Table::Prior() {
  impl_->RequireOpen();
  impl_->RequireBrowse("Positionieren");
  impl_->Sync();
  // At or before the first row Prior only sets bof and returns without notifying.
  if (impl_->pos <= 0) {
    impl_->bof = true;
    return;
  }
  if (impl_->GoTo(static_cast<size_t>(impl_->pos - 1))) impl_->bof = impl_->eof = false;
  impl_->Notify();
}

void Table::Last() {
  impl_->RequireOpen();
  impl_->RequireBrowse("Positionieren");
  impl_->Sync();
  // Asking for the largest size makes the view read every row so its last one is known.
  impl_->Ensure(std::numeric_limits<size_t>::max());
  if (impl_->acc.empty() || !impl_->GoTo(impl_->acc.size() - 1)) {
    impl_->SetEmptyPosition();
  } else {
    impl_->bof = false;
    impl_->eof = true;
  }
  impl_->Notify();
}

size_t Table::ViewRows(size_t n) {
  impl_->RequireOpen();
  impl_->SyncForReader();
  // Grows the view toward n rows without moving the cursor.
  impl_->Ensure(n);
  return impl_->acc.size();
}

bool Table::ViewComplete() {
  impl_->RequireOpen();
  impl_->SyncForReader();
  // Complete means every buffered candidate has been consumed and the storage has no more rows for
  // the view.
  return impl_->cand_next >= impl_->cand.size() && !impl_->storage->ViewHasMore();
}

Bookmark Table::ViewBookmark(size_t i) {
  // Row i needs i + 1 rows, e.g. i = 4 needs ViewRows(5) to return at least 5; the message counts
  // rows from 1.
  if (ViewRows(i + 1) <= i) throw Error("Zeile " + std::to_string(i + 1) + " nicht in der Ansicht (Tabelle " + impl_->name + ")");
  return impl_->acc[i];
}

std::optional<std::vector<Value>> Table::ReadRow(Bookmark bookmark, const std::vector<size_t>& fields) {
  // One bookmark in, one result out, so front() is that row's result.
  return std::move(ReadRows({bookmark}, fields).front());
}

std::vector<std::optional<std::vector<Value>>> Table::ReadRows(const std::vector<Bookmark>& bookmarks,
                                                                const std::vector<size_t>& fields) {
  TableImpl& t = *impl_;
  t.RequireOpen();
  // All field indexes are checked before anything is read, so a bad index throws without a partial
  // result.
  for (size_t f : fields)
    if (f >= t.fields.size()) throw Error("Feld Nr. " + std::to_string(f) + " nicht gefunden (Tabelle " + t.name + ")");
  // Entries start as nullopt and are filled only for rows FetchFields finds.
  std::vector<std::optional<std::vector<Value>>> out(bookmarks.size());
  // The second argument is true only when more than one bookmark is read.
  ReadTransaction read(*t.storage, bookmarks.size() > 1);
  for (size_t i = 0; i < bookmarks.size(); ++i) {
    std::vector<Value> values;
    if (t.storage->FetchFields(bookmarks[i], fields, values)) out[i] = std::move(values);
  }
  return out;
}

void Table::SetReadAhead(bool on) {
  // On a closed table the call is ignored.
  if (impl_->IsOpenNow()) impl_->storage->ReadAhead(on);
}

bool Table::Eof() const {
  // A closed table reports both end and beginning.
  if (!impl_->IsOpenNow()) return true;
  impl_->Sync();
  return impl_->eof;
}
bool Table::Bof() const {
  if (!impl_->IsOpenNow()) return true;
  impl_->Sync();
  return impl_->bof;
}

bool Table::IsEmpty() {
  impl_->RequireOpen();
  impl_->Sync();
  // No first row in the view means it is empty.
  return !impl_->Ensure(1);
}

int64_t Table::RecordCount() {
  impl_->RequireOpen();
  // A count needs the view, not the cursor: placing the cursor first would read rows
  // ahead of it (a page from a server) only to count them again.
  impl_->SyncForReader();
  return impl_->CountView();
}

namespace {

bool PositionOnFirstOf(TableImpl& t, const std::unordered_set<int64_t>& rows) {
  // An empty set returns at once without reading any of the view.
  if (rows.empty()) return false;
  // Walks the view in order, growing it one row at a time, and stops at the first row in the set
  // that GoTo can load; it ends when the view has no more rows.
  for (size_t i = 0;; ++i) {
    if (!t.Ensure(i + 1)) return false;
    if (rows.count(t.acc[i]) && t.GoTo(i)) {
      t.bof = t.eof = false;
      return true;
    }
  }
}

}  // namespace

bool Table::Locate(std::string_view field, int64_t value) {
  impl_->RequireOpen();
  impl_->RequireBrowse("Suchen");
  size_t f = impl_->RequireField(field);
  // Blob fields cannot be searched, so they are rejected before the cursor is synced.
  if (IsBlobType(impl_->fields[f].type))
    throw Error("Feld " + impl_->fields[f].name + " kann nicht durchsucht werden");
  impl_->Sync();
  Value key;
  try {
    key = ValueFromInteger(impl_->fields[f], value);
  } catch (const Error&) {
    return false;
  }
  bool found = PositionOnFirstOf(*impl_, impl_->storage->RowsWith(f, key));
  impl_->Notify();
  return found;
}

bool Table::Seek(std::string_view key) {
  impl_->RequireOpen();
  impl_->RequireBrowse("Suchen");
  if (impl_->index_tag < 0) throw Error("Suchen in Tabelle " + impl_->name + " nicht möglich: kein Index gesetzt");
  impl_->Sync();
  // The key field is the field behind the current index tag.
  size_t f = impl_->tags[static_cast<size_t>(impl_->index_tag)].field;
  Value k;
  try {
    k = ValueFromString(impl_->fields[f], key);
  } catch (const Error&) {
    return false;
  }
  bool found = PositionOnFirstOf(*impl_, impl_->storage->RowsWith(f, k));
  impl_->Notify();
  return found;
}

Bookmark Table::GetBookmark() const {
  impl_->RequireOpen();
  impl_->Sync();
  // A rid of 0 means the cursor stands on no row.
  if (impl_->rid == 0) throw Error("Tabelle " + impl_->name + ": kein aktueller Datensatz");
  return impl_->rid;
}

void Table::GotoBookmark(Bookmark bookmark) {
  TableImpl& t = *impl_;
  t.RequireOpen();
  t.RequireBrowse("Positionieren");
  // Only the view: the cursor goes elsewhere, so its old row need not be found (unless
  // this fails and the cursor stays).
  t.SyncForReader();
  const std::string gone = "Datensatz nicht gefunden (Tabelle " + t.name + "): er wurde gelöscht oder ist ausgefiltert";
  // The row is checked against the files, not the cached view: a row deleted elsewhere
  // must fail here rather than hand over the row that followed it.
  {
    ReadTransaction read(*t.storage);
    if (!t.RowInViewNow(bookmark)) throw Error(gone);
    auto p = t.FindInView(bookmark);
    if (!p) {
      // Changed elsewhere so that it belongs to the view now: the cached order is out of date.
      t.BuildView();
      p = t.FindInView(bookmark);
    }
    // A row that passed the view check but can no longer be loaded is reported the same as a
    // missing one.
    if (!p || !t.LoadRecord(bookmark, false)) throw Error(gone);
    // The cursor now stands at the found row's view position, so any pending move to the first row
    // or re-find of the old row is cancelled.
    t.pos = static_cast<long>(*p);
    t.need_first = false;
    t.refind = TableImpl::Refind::None;
  }
  t.bof = t.eof = false;
  t.Notify();
}

void Table::DisableControls() { ++impl_->disabled; }
// Only a count above zero is decremented, so extra Enable calls never make it negative; the
// listener runs once, only when the count reaches zero with a change pending.
void Table::EnableControls() {
  if (impl_->disabled > 0 && --impl_->disabled == 0 && impl_->pending_notify) {
    impl_->pending_notify = false;
    if (impl_->listener) impl_->listener();
  }
}
bool Table::ControlsDisabled() const { return impl_->disabled > 0; }
void Table::SetChangeListener(std::function<void()> listener) { impl_->listener = std::move(listener); }

void Table::CreateTable(const std::string& new_adt_path) const {
  // The field list comes from this table, so it must be open.
  impl_->RequireOpen();
  CreateTableFiles(new_adt_path, impl_->fields);
}

void Table::Create(const std::string& adt_path, const std::vector<FieldDef>& fields) {
  CreateTableFiles(adt_path, fields);
}

void Table::Create(Connection& connection, const std::string& file_name, const std::vector<FieldDef>& fields) {
  if (!connection.IsOpen()) throw Error("Tabelle " + file_name + ": die Verbindung zur Datenbank ist nicht geöffnet");
  // The connection must be open, and the name gets the same default extension as a Table's.
  CreateStorage(connection, WithExtension(file_name), fields);
}

void Table::Restructure(std::string_view change_list) {
  TableImpl& t = *impl_;
  // Restructuring needs the table closed and its connection open; both are checked before the
  // storage is touched.
  if (t.IsOpenNow()) throw Error("Tabelle " + t.name + " muss zum Umstrukturieren geschlossen sein");
  if (!t.conn || !t.conn->IsOpen()) throw Error("Tabelle " + t.name + ": die Verbindung zur Datenbank ist nicht geöffnet");
  RestructureStorage(*t.conn, t.name, change_list);
}

}  // namespace mrw::db
