#include "db/sqlite_table.h"

#include <algorithm>

#include "db/connection.h"
#include "db/failure_reason.h"
#include "foundation/errors.h"
#include "foundation/paths.h"

namespace mrw::db {
namespace {
constexpr int kOpenWaitMs = 30000;
// Each page of a view is four times the one before, up to the largest.
constexpr size_t kLargestPage = 65536;
// Rows whose probed fields are kept at most (then forgotten and gathered anew), and the
// largest id kept (the place of a row's fields is found by its id: 4 bytes per id).
constexpr size_t kKnownRows = 262144;
constexpr int64_t kKnownLargestId = int64_t{1} << 22;
}  // namespace

SqliteTable::SqliteTable(const std::string& adt_path, const std::string& label, bool exclusive) : label_(label) {
  TableLock l(adt_path, exclusive, label_);
  const TablePaths paths = CompanionPaths(adt_path);
  file_names_ = {ExtractFileName(paths.adt), ExtractFileName(paths.adm), ExtractFileName(paths.adi)};
  // Reading the structure only has to wait for another process's commit to finish, which
  // is no conflict worth reporting: it may wait longer than an edit waits for a lock (a
  // busy machine can stretch a commit past the edit's wait).
  db_ = OpenTableDb(paths, label_, std::max(Settings().lock_wait_ms, kOpenWaitMs));
  try {
    // Shared tables are synced at commit (NORMAL); a table opened exclusively is private
    // to this process (export tables being filled), so it skips the syncs and keeps its
    // locks: a crash of the process still rolls back cleanly from the journals.
    std::string pragmas = exclusive ? "PRAGMA locking_mode=EXCLUSIVE;" : "";
    pragmas += "PRAGMA main.cache_size=-16384;";
    for (const char* schema : {"main", "adm", "adi"})
      pragmas += "PRAGMA " + std::string(schema) + ".synchronous=" + (exclusive ? "OFF;" : "NORMAL;");
    Exec(db_, pragmas, "Tabelle " + label_);
    {
      const ReadScope read(db_, "Tabelle " + label_);
      sfields_ = LoadFields(db_, label_);
      tags_ = LoadTags(db_, sfields_, label_);
      Prepare();
    }
    sqlite3_busy_timeout(db_, Settings().lock_wait_ms);
  } catch (...) {
    CloseHandles();
    sqlite3_close(db_);
    throw;
  }
  lock_ = std::move(l);
}

SqliteTable::~SqliteTable() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  CloseHandles();
  sqlite3_close(db_);
}

void SqliteTable::Prepare() {
  select_col_.assign(sfields_.size(), -1);
  probe_used_.assign(sfields_.size(), false);
  probe_dirty_ = true;
  blob_by_id_.clear();
  std::string cols, qs;
  int n = 0;
  for (size_t i = 0; i < sfields_.size(); ++i) {
    if (IsBlobType(sfields_[i].def.type)) {
      blob_by_id_[sfields_[i].id] = i;
      continue;
    }
    select_col_[i] = n++;
    cols += (cols.empty() ? "" : ",") + Column(i);
    qs += qs.empty() ? "?" : ",?";
  }
  fixed_cols_ = std::move(cols);
  fixed_params_ = std::move(qs);
}

// Statements are prepared when first needed: a table opened to be read never writes, and
// a grid reads through FetchFields.
void SqliteTable::PrepareWrites() {
  // The cause (damage, a full disk, a missing right) follows from the failure itself.
  const std::string ctx = "Tabelle " + label_;
  insert_row_ = fixed_cols_.empty()
                    ? Stmt(db_, "INSERT INTO main.rows DEFAULT VALUES", ctx)
                    : Stmt(db_, "INSERT INTO main.rows(" + fixed_cols_ + ") VALUES(" + fixed_params_ + ")", ctx);
  insert_blob_ = Stmt(db_, "INSERT INTO adm.blobs(rid, fid, data) VALUES(?,?,?)", ctx);
  next_auto_ = Stmt(db_, "UPDATE main.fields SET next_auto=next_auto+1 WHERE id=? RETURNING next_auto-1", ctx);
  // Changes nothing, but starts a write transaction on the .ADT alone (see Begin).
  take_write_lock_ = Stmt(db_, "DELETE FROM main.meta WHERE 0", ctx);
}

void SqliteTable::CloseHandles() {
  fetch_ = Stmt();
  fetch_blobs_ = Stmt();
  insert_row_ = Stmt();
  insert_blob_ = Stmt();
  next_auto_ = Stmt();
  take_write_lock_ = Stmt();
  fetch_fields_ = Stmt();
  probe_ = Stmt();
  data_version_ = Stmt();
}

// --- reading ------------------------------------------------------------------------------

bool SqliteTable::FetchRow(int64_t rid) {
  if (!fetch_)
    fetch_ = Stmt(db_, "SELECT " + (fixed_cols_.empty() ? std::string("rid") : fixed_cols_) + " FROM main.rows WHERE rid=?",
                  "Tabelle " + label_);
  fetch_.BindInt(1, rid);
  if (fetch_.Step()) return true;
  fetch_.Reset();
  return false;
}

TableStorage::Fetched SqliteTable::Fetch(int64_t rid, bool with_blobs, bool, std::vector<Value>& values) {
  // The write lock of BEGIN IMMEDIATE already holds every row against other writers.
  values.assign(sfields_.size(), std::monostate{});
  {
    if (!FetchRow(rid)) return Fetched::Gone;
    ResetOnExit done(fetch_);
    for (size_t i = 0; i < sfields_.size(); ++i)
      if (select_col_[i] >= 0) values[i] = ReadColumn(fetch_.get(), select_col_[i], sfields_[i].def.type);
  }
  if (!with_blobs) return Fetched::Fixed;
  FetchBlobs(rid, values);
  return Fetched::WithBlobs;
}

bool SqliteTable::FetchFields(int64_t rid, const std::vector<size_t>& fields, std::vector<Value>& values) {
  if (!fetch_fields_ || fields != fetch_fields_of_) {
    std::string cols = "rid";
    for (size_t f : fields)
      if (select_col_[f] >= 0) cols += "," + Column(f);
    fetch_fields_ = Stmt(db_, "SELECT " + cols + " FROM main.rows WHERE rid=?", "Tabelle " + label_ + " kann nicht gelesen werden");
    fetch_fields_of_ = fields;
  }
  values.assign(fields.size(), std::monostate{});
  bool blobs = false;
  {
    ResetOnExit done(fetch_fields_);
    fetch_fields_.BindInt(1, rid);
    if (!fetch_fields_.Step()) return false;
    int col = 1;
    for (size_t k = 0; k < fields.size(); ++k) {
      if (select_col_[fields[k]] < 0) {
        blobs = true;
        continue;
      }
      values[k] = ReadColumn(fetch_fields_.get(), col++, sfields_[fields[k]].def.type);
    }
  }
  if (blobs) {
    std::vector<Value> all(sfields_.size());
    FetchBlobs(rid, all);
    for (size_t k = 0; k < fields.size(); ++k)
      if (select_col_[fields[k]] < 0) values[k] = std::move(all[fields[k]]);
  }
  return true;
}

void SqliteTable::FetchBlobs(int64_t rid, std::vector<Value>& into) {
  for (auto& [fid, i] : blob_by_id_) into[i] = std::monostate{};
  if (blob_by_id_.empty()) return;
  if (!fetch_blobs_) fetch_blobs_ = Stmt(db_, "SELECT fid, data FROM adm.blobs WHERE rid=?", "Tabelle " + label_);
  ResetOnExit done(fetch_blobs_);
  fetch_blobs_.BindInt(1, rid);
  while (fetch_blobs_.Step()) {
    auto it = blob_by_id_.find(fetch_blobs_.Int(0));
    if (it != blob_by_id_.end()) into[it->second] = fetch_blobs_.Blob(1);
  }
}

FilterExpression SqliteTable::StartView(const FilterExpression& filter, int tag, std::vector<int64_t>& first_ids) {
  probed_rid_ = 0;
  std::string where = "1";
  std::vector<Value> params;
  FilterExpression rest;
  if (!filter.AcceptsAll()) {
    // Terms on fields with an index tag are answered from the indexes alone; the others
    // are checked row by row as the cursor gets there.
    auto [sql_part, left] = filter.Split([this](size_t f) {
      return std::any_of(tags_.begin(), tags_.end(), [f](const StoredTag& t) { return t.field == f; });
    });
    auto sql = sql_part.ToSql([this](size_t f) { return Column(f); });
    where = std::move(sql.where);
    params = std::move(sql.params);
    rest = std::move(left);
    for (size_t f : rest.FieldsUsed())
      if (!probe_used_[f]) probe_used_[f] = probe_dirty_ = true;
  }
  // The terms left to the row checks, for a count that need not read the rows.
  auto left_sql = rest.ToSql([this](size_t f) { return Column(f); });
  left_where_ = rest.AcceptsAll() ? "1" : std::move(left_sql.where);
  left_params_ = std::move(left_sql.params);
  view_where_ = std::move(where);
  view_params_ = std::move(params);
  view_tag_ = tag;
  segment_ = 0;
  segment_started_ = false;
  last_rid_ = 0;
  last_key_.reset();
  view_more_ = true;
  page_ = static_cast<size_t>(std::max(1, Settings().local_page_rows));
  given_.clear();
  given_set_.clear();
  keys_may_move_ = false;
  view_data_version_ = DataVersion();
  first_ids = ViewPage();
  return rest;
}

std::vector<int64_t> SqliteTable::MoreViewIds() { return view_more_ ? ViewPage() : std::vector<int64_t>{}; }

int64_t SqliteTable::DataVersion() {
  if (!data_version_)
    data_version_ = Stmt(db_, "PRAGMA main.data_version", "Tabelle " + label_ + " kann nicht gelesen werden");
  ResetOnExit done(data_version_);
  return data_version_.Step() ? data_version_.Int(0) : 0;
}

SqliteTable::Segment SqliteTable::SegmentOf(int segment, bool started) const {
  Segment s;
  if (view_tag_ < 0) {
    if (started) s.after = "rid>?";
    return s;
  }
  const StoredTag& t = tags_[static_cast<size_t>(view_tag_)];
  const std::string c = Column(t.field);
  const bool desc = t.tag.descending;
  // Nulls sort first: they are the first segment ascending and the last descending.
  s.by_key = (segment == 0) == desc;
  if (!s.by_key) {
    s.kind = c + " IS NULL";
    if (started) s.after = "rid>?";
  } else {
    s.key = c;
    s.kind = c + " IS NOT NULL";
    s.order = c + (desc ? " DESC" : "") + ", rid";
    // The first comparison bounds the index range (it comes first so that SQLite takes it
    // as the bound), so a page does not walk the pages before it again.
    if (started) s.after = c + (desc ? "<=?" : ">=?") + " AND (" + c + (desc ? "<?" : ">?") + " OR rid>?)";
  }
  return s;
}

int SqliteTable::BindAfter(Stmt& st, int n, const Segment& seg, bool started) const {
  if (!started) return n;
  if (seg.by_key) {
    sqlite3_bind_value(st.get(), n++, last_key_.get());
    sqlite3_bind_value(st.get(), n++, last_key_.get());
  }
  st.BindInt(n++, last_rid_);
  return n;
}

std::optional<int64_t> SqliteTable::CountRest(const std::function<bool()>* accept) {
  // A row given already whose key moved ahead would be counted twice: read the rows.
  if (keys_may_move_ || DataVersion() != view_data_version_) return std::nullopt;
  if (!view_more_) return 0;
  // The rows after the pages read: the rest of this segment and the segments after it,
  // counted in groups of equal probed fields, each group asked once.
  if (!probe_ || probe_dirty_) PrepareProbe();
  std::string cols;
  std::vector<size_t> grouped;
  for (size_t i = 0; i < sfields_.size(); ++i)
    if (probe_col_[i] >= 0) {
      cols += "," + Column(i);
      grouped.push_back(i);
    }
  const int segments = view_tag_ < 0 ? 1 : 2;
  std::string rest;
  for (int k = segment_; k < segments; ++k) {
    const Segment seg = SegmentOf(k, k == segment_ && segment_started_);
    rest += std::string(rest.empty() ? "" : " OR ") + "(" + seg.after + " AND " + seg.kind + ")";
  }
  std::string by;
  for (size_t k = 0; k < grouped.size(); ++k) by += (k ? "," : " GROUP BY ") + std::to_string(k + 2);
  Stmt st(db_,
          "SELECT count(*)" + cols + " FROM main.rows WHERE (" + rest + ") AND (" + view_where_ + ") AND (" +
              left_where_ + ")" + by,
          "Tabelle " + label_ + " kann nicht gelesen werden");
  int n = BindAfter(st, 1, SegmentOf(segment_, segment_started_), segment_started_);
  for (const Value& v : view_params_) st.Bind(n++, v);
  for (const Value& v : left_params_) st.Bind(n++, v);
  int64_t total = 0;
  struct GroupScope {
    SqliteTable& t;
    ~GroupScope() { t.group_ = nullptr; }
  } scope{*this};
  std::vector<Value> values(probed_.size());
  while (st.Step()) {
    const int64_t rows = st.Int(0);
    if (!accept) {
      total += rows;
      continue;
    }
    for (size_t k = 0; k < grouped.size(); ++k)
      values[k] = ReadColumn(st.get(), static_cast<int>(k) + 1, sfields_[grouped[k]].def.type);
    group_ = &values;
    group_miss_ = false;
    bool ok = false;
    try {
      ok = (*accept)();
    } catch (...) {
      // A callback that stumbled over the null given for a field outside the groups.
      if (!group_miss_) throw;
    }
    // The callback asked for a field the rows are not grouped by: they must be read.
    if (group_miss_) return std::nullopt;
    if (ok) total += rows;
  }
  return total;
}

bool SqliteTable::GiveOnce(int64_t rid) {
  if (keys_may_move_) return given_set_.insert(rid).second;
  given_.push_back(rid);
  return true;
}

std::vector<int64_t> SqliteTable::ViewPage() {
  std::vector<int64_t> ids;
  if (!keys_may_move_ && DataVersion() != view_data_version_) keys_may_move_ = true;
  if (keys_may_move_ && given_set_.empty()) {
    given_set_.insert(given_.begin(), given_.end());
    given_ = {};
  }
  const std::string context = "Tabelle " + label_ + " kann nicht gelesen werden";
  const int segments = view_tag_ < 0 ? 1 : 2;
  size_t read = 0;
  while (view_more_ && read < page_) {
    const size_t limit = page_ - read;
    const Segment seg = SegmentOf(segment_, segment_started_);
    // No LIMIT: the page ends where the reading stops. When SQLite has to sort for the
    // order (no index gives it), it has read and sorted the whole segment before the first
    // row comes: the segment is then taken whole, as each further page would sort it again.
    Stmt st(db_,
            "SELECT rid," + seg.key + " FROM main.rows WHERE " + seg.after + " AND " + seg.kind + " AND (" +
                view_where_ + ") ORDER BY " + seg.order,
            context);
    int n = BindAfter(st, 1, seg, segment_started_);
    for (const Value& v : view_params_) st.Bind(n++, v);
    size_t rows = 0;
    bool whole = false;
    while (st.Step()) {
      if (rows == 0) whole = sqlite3_stmt_status(st.get(), SQLITE_STMTSTATUS_SORT, 0) > 0;
      const int64_t rid = st.Int(0);
      ++rows;
      if (GiveOnce(rid)) ids.push_back(rid);
      if (!whole && rows == limit) {
        last_rid_ = rid;
        if (seg.by_key) last_key_.reset(sqlite3_value_dup(sqlite3_column_value(st.get(), 1)));
        break;
      }
    }
    read += rows;
    if (!whole && rows == limit) {
      segment_started_ = true;
    } else {
      segment_started_ = false;
      last_key_.reset();
      if (++segment_ >= segments) view_more_ = false;
    }
  }
  page_ = std::min(page_ * 4, kLargestPage);
  return ids;
}

bool SqliteTable::RowMatches(int64_t rid) {
  Stmt st(db_, "SELECT 1 FROM main.rows WHERE (" + view_where_ + ") AND rid=?",
          "Tabelle " + label_ + " kann nicht gelesen werden");
  int n = 1;
  for (const Value& v : view_params_) st.Bind(n++, v);
  st.BindInt(n, rid);
  return st.Step();
}

std::unordered_set<int64_t> SqliteTable::RowsWith(size_t field, const Value& key) {
  std::unordered_set<int64_t> out;
  if (IsNull(key)) return out;
  Stmt st(db_, "SELECT rid FROM main.rows WHERE " + Column(field) + "=?", "Tabelle " + label_ + " kann nicht gelesen werden");
  st.Bind(1, key);
  while (st.Step()) out.insert(st.Int(0));
  return out;
}

void SqliteTable::PrepareProbe() {
  std::string cols = "rid";
  probe_col_.assign(sfields_.size(), -1);
  int n = 0;
  for (size_t i = 0; i < sfields_.size(); ++i)
    if (probe_used_[i] && select_col_[i] >= 0) {
      cols += "," + Column(i);
      probe_col_[i] = n++;
    }
  probe_ = Stmt(db_, "SELECT " + cols + " FROM main.rows WHERE rid=?", "Tabelle " + label_ + " kann nicht gelesen werden");
  probed_.assign(static_cast<size_t>(n), std::monostate{});
  probe_dirty_ = false;
  ForgetProbed();  // kept for other fields
}

void SqliteTable::ForgetProbed() {
  known_at_.clear();
  known_values_.clear();
}

uint32_t SqliteTable::KnownAt(int64_t rid) const {
  return rid > 0 && static_cast<size_t>(rid) < known_at_.size() ? known_at_[static_cast<size_t>(rid)] : 0;
}

void SqliteTable::Forget(int64_t rid) {
  if (KnownAt(rid) != 0) known_at_[static_cast<size_t>(rid)] = 0;
}

void SqliteTable::CheckKnown() {
  const int64_t version = DataVersion();
  if (version != known_version_) {
    ForgetProbed();
    known_version_ = version;
  }
}

bool SqliteTable::Probe(int64_t rid) {
  probed_rid_ = 0;
  if (!probe_ || probe_dirty_) PrepareProbe();
  if (!known_checked_) CheckKnown();
  const size_t n = probed_.size();
  if (const uint32_t at = KnownAt(rid); at != 0) {
    std::copy_n(known_values_.begin() + static_cast<long>((at - 1) * n), n, probed_.begin());
    probed_rid_ = rid;
    return true;
  }
  ResetOnExit done(probe_);
  probe_.BindInt(1, rid);
  if (!probe_.Step()) return false;
  for (size_t i = 0; i < sfields_.size(); ++i)
    if (probe_col_[i] >= 0)
      probed_[static_cast<size_t>(probe_col_[i])] = ReadColumn(probe_.get(), probe_col_[i] + 1, sfields_[i].def.type);
  probed_rid_ = rid;
  if (rid <= 0 || rid > kKnownLargestId) return true;  // ids beyond are read each time
  if (known_values_.size() >= kKnownRows * std::max<size_t>(n, 1)) ForgetProbed();
  if (static_cast<size_t>(rid) >= known_at_.size())
    known_at_.resize(std::max<size_t>(static_cast<size_t>(rid) + 1, known_at_.size() * 2));
  known_at_[static_cast<size_t>(rid)] = static_cast<uint32_t>(known_values_.size() / std::max<size_t>(n, 1) + 1);
  known_values_.insert(known_values_.end(), probed_.begin(), probed_.end());
  return true;
}

Value SqliteTable::Probed(int64_t rid, size_t field) {
  if (group_) {
    if (probe_col_[field] >= 0) return (*group_)[static_cast<size_t>(probe_col_[field])];
    group_miss_ = true;
    return std::monostate{};
  }
  if (select_col_[field] < 0) {
    std::vector<Value> blobs(sfields_.size());
    FetchBlobs(rid, blobs);
    return blobs[field];
  }
  if (rid == probed_rid_ && probe_col_[field] >= 0) return probed_[static_cast<size_t>(probe_col_[field])];
  if (!probe_used_[field]) probe_used_[field] = probe_dirty_ = true;
  if (!FetchRow(rid)) return std::monostate{};
  ResetOnExit done(fetch_);
  return ReadColumn(fetch_.get(), select_col_[field], sfields_[field].def.type);
}

bool SqliteTable::BeginRead() {
  const bool begun = sqlite3_get_autocommit(db_) != 0;
  if (begun) sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  // Asked inside the transaction: until it ends no other process can commit.
  CheckKnown();
  known_checked_ = true;
  return begun;
}

void SqliteTable::EndRead() {
  known_checked_ = false;
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

// --- writing ------------------------------------------------------------------------------

void SqliteTable::Begin(const std::string& context) {
  // The .ADT's write lock is the table's: every writer takes it first, and only its
  // holder goes on to write the .ADM and .ADI. BEGIN IMMEDIATE would take all three, and
  // a commit with more than one file locked for writing goes through a super-journal and
  // its syncs even when only the .ADT changed (an edit of a plain field).
  if (!take_write_lock_) PrepareWrites();
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSqlite(db_, context);
  const int rc = sqlite3_step(take_write_lock_.get());
  sqlite3_reset(take_write_lock_.get());
  if (rc == SQLITE_DONE) return;
  try {
    ThrowSqlite(db_, context);
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteTable::Commit(const std::string& context) {
  known_checked_ = false;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string err = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    ForgetProbed();
    throw Error(context + ": " + err);
  }
}

void SqliteTable::Rollback() {
  probed_rid_ = 0;
  known_checked_ = false;
  // Fields probed inside the transaction may be of writes now taken back.
  ForgetProbed();
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTable::WriteBlobs(int64_t rid, const std::vector<Value>& values, const std::vector<bool>* dirty) {
  if (!insert_blob_) PrepareWrites();
  for (auto& [fid, i] : blob_by_id_) {
    if (dirty && !(*dirty)[i]) continue;
    if (dirty) {
      Stmt del(db_, "DELETE FROM adm.blobs WHERE rid=? AND fid=?", "Memo kann nicht gespeichert werden");
      del.BindInt(1, rid);
      del.BindInt(2, fid);
      del.Step();
    }
    if (IsNull(values[i])) continue;
    insert_blob_.BindInt(1, rid);
    insert_blob_.BindInt(2, fid);
    insert_blob_.BindBlob(3, std::get<std::string>(values[i]));
    ResetOnExit done(insert_blob_);
    insert_blob_.Step();
  }
}

int64_t SqliteTable::Insert(std::vector<Value>& values, const std::string& context) {
  if (!insert_row_) PrepareWrites();
  probed_rid_ = 0;
  for (size_t i = 0; i < sfields_.size(); ++i) {
    if (sfields_[i].def.type != FieldType::AutoInc) continue;
    ResetOnExit done(next_auto_);
    next_auto_.BindInt(1, sfields_[i].id);
    bool ok = next_auto_.Step();
    if (ok) values[i] = next_auto_.Int(0);
    while (ok && next_auto_.Step()) {
    }
    if (!ok) throw Error(context);
  }
  {
    ResetOnExit done(insert_row_);
    int param = 1;
    for (size_t i = 0; i < sfields_.size(); ++i)
      if (select_col_[i] >= 0) insert_row_.Bind(param++, values[i]);
    insert_row_.Step();
  }
  const int64_t rid = sqlite3_last_insert_rowid(db_);
  WriteBlobs(rid, values, nullptr);
  return rid;
}

TableStorage::Updated SqliteTable::Update(int64_t rid, const std::vector<Value>& values, const std::vector<bool>& dirty,
                                          const std::string& context, bool) {
  probed_rid_ = 0;
  keys_may_move_ = true;
  Forget(rid);
  std::string set;
  std::vector<size_t> changed;
  for (size_t i = 0; i < sfields_.size(); ++i)
    if (dirty[i] && select_col_[i] >= 0) {
      set += (set.empty() ? "" : ",") + Column(i) + "=?";
      changed.push_back(i);
    }
  if (!changed.empty()) {
    Stmt up(db_, "UPDATE main.rows SET " + set + " WHERE rid=?", context);
    int param = 1;
    for (size_t i : changed) up.Bind(param++, values[i]);
    up.BindInt(param, rid);
    up.Step();
    if (sqlite3_changes(db_) == 0) return {false, std::nullopt};
  }
  WriteBlobs(rid, values, &dirty);
  return {true, std::nullopt};
}

void SqliteTable::Delete(int64_t rid, const std::string& context) {
  probed_rid_ = 0;
  Forget(rid);
  Exec(db_, "DELETE FROM main.rows WHERE rid=" + std::to_string(rid) + "; DELETE FROM adm.blobs WHERE rid=" +
                std::to_string(rid) + ";",
       context);
}

void SqliteTable::AddIndex(const std::string& tag, size_t field, bool descending, const std::string& context) {
  const bool own = sqlite3_get_autocommit(db_) != 0;
  if (own) Begin(context);
  try {
    Stmt next(db_, "SELECT coalesce(max(pos),0)+1 FROM adi.tags", context);
    next.Step();
    const int64_t n = next.Int(0);
    next = Stmt();
    const std::string sql_name = "tag_" + std::to_string(n);
    Exec(db_, "CREATE INDEX main." + QuoteIdent(sql_name) + " ON rows(" + Column(field) + (descending ? " DESC" : "") + ")",
         context);
    Stmt ins(db_, "INSERT INTO adi.tags(pos,name,expression,descending,sql_name) VALUES(?,?,?,?,?)", context);
    ins.BindInt(1, n);
    ins.BindText(2, tag);
    ins.BindText(3, sfields_[field].def.name);
    ins.BindInt(4, descending ? 1 : 0);
    ins.BindText(5, sql_name);
    ins.Step();
    ins = Stmt();
    if (own) Commit(context);
  } catch (...) {
    if (own) Rollback();
    throw;
  }
  tags_ = LoadTags(db_, sfields_, label_);
}

void SqliteTable::CheckWhole(int64_t max_file_bytes) {
  const char* schemas[] = {"main", "adm", "adi"};
  for (size_t i = 0; i < 3; ++i) {
    const std::string schema = schemas[i];
    const std::string damaged = "Tabelle " + label_ + " ist beschädigt (" + file_names_[i] + ")";
    auto first_row = [&](const std::string& sql) {
      Stmt st(db_, sql, "Tabelle " + label_);
      try {
        return st.Step() ? st.Text(0) : std::string();
      } catch (const Error&) {
        if (!IsDamage(sqlite3_extended_errcode(db_))) throw;
        throw Error(damaged + ": " + sqlite3_errmsg(db_));
      }
    };
    const int64_t page_size = std::stoll(first_row("PRAGMA " + schema + ".page_size"));
    const int64_t pages = std::stoll(first_row("PRAGMA " + schema + ".page_count"));
    if (pages * page_size > max_file_bytes) continue;
    // quick_check walks every page of every b-tree; it stops at the first finding.
    const std::string verdict = first_row("PRAGMA " + schema + ".quick_check(1)");
    if (verdict != "ok") throw Error(damaged + ": " + verdict);
  }
}

}  // namespace mrw::db
