/*
 * Keeps one table on a PostgreSQL server, described by three catalog tables that map the table's
 * key to a server table with an identity column rid and one column c<id> per field. Opening checks
 * the catalog, takes an advisory lock (again after each reconnect) and loads fields and tags. A
 * view is read in keyset pages ordered by a tag's column and rid. The first page also brings the
 * first row whole into found_, which Fetch uses once; forward reads are batched into ahead_; the
 * row callback's fields are held in rows_. Begin, Commit and Rollback frame the writes, and
 * autoinc numbers come from the catalog under a row lock and are written back at commit.
 */
#include "db/pg_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "db/connection.h"
#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/paths.h"

namespace mrw::db {
namespace {

// Day numbers count from this date, as the local engine's dates do.
constexpr const char* kDayZero = "DATE '1899-12-30'";

// The field and tag rows of a table go with its mrw_tables row through ON DELETE CASCADE;
// next_auto is the next autoinc number of each field. Create runs this inside its transaction.
const char* kCatalog =
    "CREATE TABLE IF NOT EXISTS mrw_tables(name text PRIMARY KEY, sql_name text NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS mrw_fields(tbl text NOT NULL REFERENCES mrw_tables ON DELETE CASCADE,"
    " pos integer NOT NULL, id integer NOT NULL, name text NOT NULL, type text NOT NULL,"
    " length integer NOT NULL, next_auto bigint NOT NULL DEFAULT 1, PRIMARY KEY(tbl, pos));"
    "CREATE TABLE IF NOT EXISTS mrw_tags(tbl text NOT NULL REFERENCES mrw_tables ON DELETE CASCADE,"
    " pos integer NOT NULL, name text NOT NULL, expression text NOT NULL, descending boolean NOT NULL,"
    " sql_name text NOT NULL, PRIMARY KEY(tbl, pos));";

// AutoInc is a plain integer column because Insert assigns the numbers itself. Text uses the "C"
// collation, so text sorts bytewise. Memo and Binary are bytea.
const char* ColumnType(FieldType t) {
  switch (t) {
    case FieldType::AutoInc:
    case FieldType::Integer: return "integer";
    case FieldType::ShortInt: return "smallint";
    case FieldType::Logical: return "boolean";
    case FieldType::Date: return "date";
    case FieldType::Double: return "double precision";
    case FieldType::Text: return "text COLLATE \"C\"";
    case FieldType::Memo:
    case FieldType::Binary: return "bytea";
  }
  // Only reached for a value outside the enumerators.
  return "text";
}

// "Auftraege.ADT" -> "auftraege": letters, digits and "_" of the base name, small.
std::string SqlTableName(const std::string& file_name) {
  std::string base = ExtractFileName(file_name);
  if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  std::string out;
  // Every other byte becomes "_", so "Kunden-2.ADT" gives "kunden_2". Under the default C locale
  // this includes each byte of a non-ASCII letter.
  for (unsigned char c : base) out += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_';
  // "7x.ADT" gives "t_7x", and a base name with nothing before the dot, ".ADT", gives "t_".
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "t_" + out;
  return out;
}

std::string DoubleText(double d) {
  // The spellings the server accepts for these values in a double precision parameter.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // to_chars without a precision writes the shortest text that reads back as the same double.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, p);
}

}  // namespace

RemoteTable::RemoteTable(std::unique_ptr<PgConn> session, const std::string& conninfo, const std::string& name,
                         bool exclusive, int lock_wait_ms)
    : conn_(std::move(session), conninfo, "Tabelle " + name + " kann nicht geöffnet werden"),
      name_(name),
      key_(Utf8AnsiUpper(ExtractFileName(name))),
      lock_wait_ms_(lock_wait_ms) {
  const std::string ctx = "Tabelle " + name_ + " kann nicht geöffnet werden";
  const std::string missing = "Tabelle " + name_ + " nicht gefunden auf dem Datenbankserver";
  // to_regclass gives NULL when mrw_tables does not exist, which means no table was ever created
  // on this server. That reads as a missing table, not as an SQL error.
  if (conn_.Exec("SELECT to_regclass('mrw_tables') IS NULL", ctx).Text(0, 0) == "t") throw Error(missing);
  // key_ is the upper-cased file name without its folder, so differently cased names of the same
  // file find the same catalog row.
  PgResult found = conn_.Exec("SELECT sql_name FROM mrw_tables WHERE name=$1", {PgParam::Text(key_)}, ctx);
  if (found.Rows() == 0) throw Error(missing);
  // table_ keeps the quoted identifier that every later query uses; AddIndex relies on the quotes
  // at its first and last character.
  table_ = PgIdent(found.Text(0, 0));
  // Open rules across workstations: shared opens share, an exclusive one is alone. The
  // lock belongs to the session, so a new session after a lost connection takes it again.
  auto take_lock = [this, exclusive, ctx] {
    // The try variants answer at once. A shared lock fails only while someone holds the exclusive
    // one, and the exclusive lock fails while anyone holds either kind.
    PgResult lock = conn_.Exec(std::string("SELECT ") + (exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared") +
                                   "(hashtext('marrowby:' || $1))",
                               {PgParam::Text(key_)}, ctx);
    if (lock.Text(0, 0) != "t")
      throw Error(exclusive ? "Tabelle " + name_ + " kann nicht exklusiv geöffnet werden: sie wird von einem anderen Programm benutzt"
                            : "Tabelle " + name_ + " ist von einem anderen Programm exklusiv geöffnet");
  };
  // The lambda captures ctx by value and this by pointer, so it can still run on a reconnect long
  // after the constructor has returned.
  take_lock();
  conn_.OnReconnect(take_lock);
  // The structure is read only once the lock is held.
  LoadStructure();
}

// Rebuilds everything derived from the catalog: fields in pos order, the read list, the probe
// state and the tags. It runs on open and after AddIndex, and it drops any rows read before.
void RemoteTable::LoadStructure() {
  found_.clear();
  ahead_.clear();
  // A lost connection must not read as damage; the connection names its own cause.
  const std::string ctx = "Tabelle " + name_;
  PgResult f = conn_.Exec("SELECT id, name, type, length FROM mrw_fields WHERE tbl=$1 ORDER BY pos",
                          {PgParam::Text(key_)}, ctx);
  fields_.clear();
  for (int i = 0; i < f.Rows(); ++i) {
    StoredField sf;
    sf.id = f.Int(i, 0);
    sf.def.name = std::string(f.Text(i, 1));
    sf.def.type = ParseFieldType(f.Text(i, 2));
    sf.def.length = static_cast<int>(f.Int(i, 3));
    fields_.push_back(std::move(sf));
  }
  // A catalog entry without field rows counts as a damaged table, reported with the bare context
  // text.
  if (fields_.empty()) throw Error(ctx);
  // No field has been asked for by the row callback yet, so no field is probed and rows_ holds
  // zero values per row.
  probe_used_.assign(fields_.size(), false);
  probe_slot_.assign(fields_.size(), -1);
  rows_.Reset(0);
  // Example: fields Name (Text), Foto (Binary) and Datum (Date) with ids 1 to 3 give "rid,c1,(c3 -
  // DATE '1899-12-30')" and read_col_ {1,-1,2}. Blobs keep -1 and are read only when asked for.
  read_list_ = "rid";
  read_col_.assign(fields_.size(), -1);
  int n = 1;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (IsBlobType(fields_[i].def.type)) continue;
    read_list_ += "," + ReadExpr(i);
    read_col_[i] = n++;
  }
  PgResult t = conn_.Exec("SELECT name, expression, descending, sql_name FROM mrw_tags WHERE tbl=$1 ORDER BY pos",
                          {PgParam::Text(key_)}, ctx);
  tags_.clear();
  for (int i = 0; i < t.Rows(); ++i) {
    StoredTag tag;
    tag.tag.name = std::string(t.Text(i, 0));
    tag.tag.expression = std::string(t.Text(i, 1));
    tag.tag.descending = t.Text(i, 2) == "t";
    tag.sql_name = std::string(t.Text(i, 3));
    // A tag's expression must name a field, compared case-insensitively; otherwise the structure
    // counts as damaged. tag.field is that field's index.
    auto it = std::find_if(fields_.begin(), fields_.end(),
                           [&](const StoredField& sf) { return Utf8SameTextAnsi(sf.def.name, tag.tag.expression); });
    if (it == fields_.end()) throw Error(ctx + " (Tag " + tag.tag.name + ")");
    tag.field = static_cast<size_t>(it - fields_.begin());
    tags_.push_back(std::move(tag));
  }
}

// In one transaction, under a lock on the catalog, creates the catalog if needed, removes any
// table with the same key or the same server name, and registers and creates the new one. Nothing
// is committed unless COMMIT is reached.
void RemoteTable::Create(const std::string& conninfo, const std::string& name, const std::vector<FieldDef>& fields) {
  ValidateFields(fields);
  const std::string ctx = "Tabelle " + name + " kann nicht erstellt werden";
  PgConn c(conninfo, ctx);
  const std::string key = Utf8AnsiUpper(ExtractFileName(name));
  const std::string sql_name = SqlTableName(name);
  c.Exec("BEGIN", ctx);
  // Two workstations setting up the catalog at once wait for each other here.
  c.Exec("SELECT pg_advisory_xact_lock(hashtext('marrowby:catalog'))", ctx);
  c.ExecScript(kCatalog, ctx);
  PgResult old = c.Exec("SELECT sql_name FROM mrw_tables WHERE name=$1 OR sql_name=$2",
                        {PgParam::Text(key), PgParam::Text(sql_name)}, ctx);
  // Drops the server tables of earlier entries that share the key or the server name, since two
  // file names can map to one server name.
  for (int i = 0; i < old.Rows(); ++i) c.Exec("DROP TABLE IF EXISTS " + PgIdent(old.Text(i, 0)), ctx);
  // The cascade removes the old entries' field and tag rows with them.
  c.Exec("DELETE FROM mrw_tables WHERE name=$1 OR sql_name=$2", {PgParam::Text(key), PgParam::Text(sql_name)}, ctx);
  // A server table of that name that has no catalog entry is dropped as well.
  c.Exec("DROP TABLE IF EXISTS " + PgIdent(sql_name), ctx);
  c.Exec("INSERT INTO mrw_tables(name, sql_name) VALUES($1,$2)", {PgParam::Text(key), PgParam::Text(sql_name)}, ctx);
  // BY DEFAULT lets the server number rid while still accepting a given value.
  std::string cols = "rid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  for (size_t i = 0; i < fields.size(); ++i) {
    // Ids are 1-based positions, so the columns are c1 to cN, and pos equals id on a new table.
    const int64_t id = static_cast<int64_t>(i) + 1;
    cols += ", c" + std::to_string(id) + " " + ColumnType(fields[i].type);
    c.Exec("INSERT INTO mrw_fields(tbl, pos, id, name, type, length) VALUES($1,$2,$3,$4,$5,$6)",
           {PgParam::Text(key), PgParam::Int(id), PgParam::Int(id), PgParam::Text(fields[i].name),
            PgParam::Text(std::string(FieldTypeName(fields[i].type))),
            PgParam::Int(fields[i].type == FieldType::Text ? fields[i].length : 0)},
           ctx);
  }
  c.Exec("CREATE TABLE " + PgIdent(sql_name) + "(" + cols + ")", ctx);
  c.Exec("COMMIT", ctx);
}

// The column name comes from the stored field id, not from the field's position.
std::string RemoteTable::Col(size_t field) const { return "c" + std::to_string(fields_[field].id); }

// Subtracting two dates gives whole days, so a date one day after day zero reads as 1. Booleans
// read as 0 or 1, so both come back through Int.
std::string RemoteTable::ReadExpr(size_t field) const {
  switch (fields_[field].def.type) {
    case FieldType::Date: return "(" + Col(field) + " - " + kDayZero + ")";
    case FieldType::Logical: return Col(field) + "::integer";
    default: return Col(field);
  }
}

// The reverse of ReadExpr for parameter $n. A day number becomes a date, and 0 or 1 becomes a
// boolean through integer. Other integer kinds are sent as bigint and the server converts them to
// the column's type.
std::string RemoteTable::WriteExpr(size_t field, size_t n) const {
  const std::string p = "$" + std::to_string(n);
  switch (fields_[field].def.type) {
    case FieldType::Date: return std::string("(") + kDayZero + " + " + p + "::integer)";
    case FieldType::Logical: return p + "::integer::boolean";
    case FieldType::Memo:
    case FieldType::Binary: return p + "::bytea";
    case FieldType::Double: return p + "::double precision";
    case FieldType::Text: return p + "::text";
    default: return p + "::bigint";
  }
}

// An int64 given for a Double field goes as double text, because WriteExpr casts that parameter to
// double precision. A remaining string is sent as text.
PgParam RemoteTable::Param(size_t field, const Value& v) const {
  if (IsNull(v)) return PgParam::Null();
  if (IsBlobType(fields_[field].def.type)) return PgParam::Bytes(std::get<std::string>(v));
  if (auto i = std::get_if<int64_t>(&v)) {
    if (fields_[field].def.type == FieldType::Double) return PgParam::Text(DoubleText(static_cast<double>(*i)));
    return PgParam::Int(*i);
  }
  if (auto d = std::get_if<double>(&v)) return PgParam::Text(DoubleText(*d));
  return PgParam::Text(std::get<std::string>(v));
}

// A null column gives monostate. Integer kinds, and dates and logicals read through ReadExpr, all
// come back as int64.
Value RemoteTable::ReadValue(const PgResult& r, int row, int col, size_t field) const {
  if (r.IsNull(row, col)) return std::monostate{};
  switch (fields_[field].def.type) {
    case FieldType::Double: return r.Double(row, col);
    case FieldType::Text: return std::string(r.Text(row, col));
    case FieldType::Memo:
    case FieldType::Binary: return r.Bytes(row, col);
    default: return r.Int(row, col);
  }
}

FilterExpression::Sql RemoteTable::ToSql(const FilterExpression& e) const {
  FilterExpression::SqlDialect d;
  // Dates compare as dates (the literal becomes one), so a tag's index serves the term.
  d.column = [this](size_t f) { return fields_[f].def.type == FieldType::Date ? Col(f) : ReadExpr(f); };
  // The literal's own kind picks the cast, except for dates, whose literal is always a day number.
  d.param = [this](size_t f, size_t n, const Value& literal) {
    const std::string p = "$" + std::to_string(n);
    if (fields_[f].def.type == FieldType::Date) return std::string("(") + kDayZero + " + " + p + "::integer)";
    if (std::holds_alternative<std::string>(literal)) return p + "::text";
    if (std::holds_alternative<double>(literal)) return p + "::double precision";
    return p + "::bigint";
  };
  d.accept_all = "TRUE";
  FilterExpression::Sql sql = e.ToSql(d);
  // A filter that accepts everything gets WHERE TRUE, whatever ToSql returned for it.
  if (e.AcceptsAll()) sql.where = "TRUE";
  return sql;
}

namespace {
// Filter literals become parameters in their order, so $1 to $k match the numbers ToSql used. A
// value that is not int64, double or string becomes NULL.
std::vector<PgParam> LiteralParams(const std::vector<Value>& values) {
  std::vector<PgParam> out;
  for (const Value& v : values) {
    if (auto i = std::get_if<int64_t>(&v)) {
      out.push_back(PgParam::Int(*i));
    } else if (auto d = std::get_if<double>(&v)) {
      out.push_back(PgParam::Text(DoubleText(*d)));
    } else if (auto s = std::get_if<std::string>(&v)) {
      out.push_back(PgParam::Text(*s));
    } else {
      out.push_back(PgParam::Null());
    }
  }
  return out;
}
}  // namespace

// --- reading ------------------------------------------------------------------------------

std::string RemoteTable::RowList(bool with_blobs, std::vector<size_t>& blob_fields, const std::string& only_if,
                                 bool named_apart) const {
  // n numbers the w<n> aliases in the order the columns appear.
  size_t n = 0;
  auto column = [&](const std::string& expr) {
    // With a condition, every column, rid included, is null for rows that fail it; KeepFound skips
    // such rows by their null rid.
    std::string c = only_if.empty() ? expr : "CASE WHEN " + only_if + " THEN " + expr + " END";
    // The aliases keep these columns apart from rid, mrw_key and the p<i> columns in the same
    // SELECT.
    return named_apart ? c + " AS w" + std::to_string(n++) : c;
  };
  // Without a condition or aliases, the list built by LoadStructure is used as it stands.
  const bool plain = only_if.empty() && !named_apart;
  std::string list = plain ? read_list_ : column("rid");
  if (!plain)
    for (size_t i = 0; i < fields_.size(); ++i)
      if (read_col_[i] >= 0) list += "," + column(ReadExpr(i));
  blob_fields.clear();
  // Blob columns follow all non-blob columns in field order, and blob_fields records them in that
  // order for ReadRow.
  if (with_blobs)
    for (size_t i = 0; i < fields_.size(); ++i)
      if (read_col_[i] < 0) {
        list += "," + column(Col(i));
        blob_fields.push_back(i);
      }
  return list;
}

// out gets one value per field; blobs not in the list stay null. rid is expected at first_col, so
// the non-blob fields are at first_col plus read_col_.
void RemoteTable::ReadRow(const PgResult& r, int row, int first_col, const std::vector<size_t>& blob_fields,
                          std::vector<Value>& out) const {
  out.assign(fields_.size(), std::monostate{});
  for (size_t i = 0; i < fields_.size(); ++i)
    if (read_col_[i] >= 0) out[i] = ReadValue(r, row, first_col + read_col_[i], i);
  // The blobs start after rid and every non-blob column. Example: first_col 0 and two non-blob
  // fields put the first blob at column 3.
  int col = first_col + static_cast<int>(1 + std::count_if(read_col_.begin(), read_col_.end(), [](int c) { return c >= 0; }));
  for (size_t i : blob_fields) out[i] = ReadValue(r, row, col++, i);
}

// Replaces found_ with the rows of r, keyed by the rid at first_col. found_blobs_ says whether
// those copies carry their blobs.
void RemoteTable::KeepFound(const PgResult& r, int first_col, bool with_blobs, const std::vector<size_t>& blob_fields) {
  found_.clear();
  found_blobs_ = with_blobs;
  for (int row = 0; row < r.Rows(); ++row) {
    if (r.IsNull(row, first_col)) continue;  // a row not brought along
    ReadRow(r, row, first_col, blob_fields, found_[r.Int(row, first_col)]);
  }
}

// Reads the whole row, with blobs only when a wanted field is a blob, and hands back the wanted
// fields in the order asked. Returns false when the row is gone.
bool RemoteTable::FetchFields(int64_t rid, const std::vector<size_t>& fields, std::vector<Value>& values) {
  const bool blobs = std::any_of(fields.begin(), fields.end(), [&](size_t f) { return IsBlobType(fields_[f].def.type); });
  std::vector<Value> all;
  if (Fetch(rid, blobs, false, all) == Fetched::Gone) return false;
  values.clear();
  values.reserve(fields.size());
  for (size_t f : fields) values.push_back(std::move(all[f]));
  return true;
}

// Sources are tried in order: the one-shot found_ copy, the ahead_ batch, a new batch when the
// read moves forward in the view, and finally a query for this row alone.
TableStorage::Fetched RemoteTable::Fetch(int64_t rid, bool with_blobs, bool lock, std::vector<Value>& out) {
  // Once FetchBlobs has run, blobs_wanted_ stays set and every fetch brings blobs.
  with_blobs = with_blobs || blobs_wanted_;
  const bool edit_read = lock;
  // A locking read takes its row lock only inside a transaction; outside one it is a plain read,
  // but it still clears ahead_ below.
  lock = lock && conn_.InTransaction();
  if (!found_.empty()) {
    // A row the query just before brought along; only for the read that follows it, so
    // no row is shown older than the cursor's last move.
    auto it = found_.find(rid);
    // A locking read never uses the copy, since it needs FOR UPDATE. A copy without blobs serves
    // only a read that wants none.
    const bool hit = it != found_.end() && !lock && (found_blobs_ || !with_blobs);
    if (hit) out = std::move(it->second);
    // found_ is emptied on a hit and on a miss alike.
    found_.clear();
    if (hit) {
      // Dropping the probe copy makes the callback's next look at this row read it afresh.
      rows_.Erase(rid);
      ahead_.erase(rid);  // read since: the older copy must not come back
      return found_blobs_ ? Fetched::WithBlobs : Fetched::Fixed;
    }
  }
  if (edit_read) {
    ahead_.clear();  // the row edited is read afresh, and so must be what follows
  } else if (read_ahead_) {
    // A batched copy is used once and then removed; the blob rule is the same as for found_.
    if (auto it = ahead_.find(rid); it != ahead_.end() && (ahead_blobs_ || !with_blobs)) {
      out = std::move(it->second);
      ahead_.erase(it);
      rows_.Erase(rid);
      return ahead_blobs_ ? Fetched::WithBlobs : Fetched::Fixed;
    }
    // Only forward: a step back would read again the rows just passed.
    if (auto it = view_pos_.find(rid); it != view_pos_.end() && (!ahead_from_ || it->second > *ahead_from_))
      return FetchAhead(rid, it->second, with_blobs, out);
  }
  // A stale batched copy of this row must not serve a later read.
  ahead_.erase(rid);
  const std::string ctx = "Tabelle " + name_ + " kann nicht gelesen werden";
  std::vector<size_t> blob_fields;
  std::string sql = "SELECT " + RowList(with_blobs, blob_fields) + " FROM " + table_ + " WHERE rid=$1";
  if (lock) sql += " FOR UPDATE";
  PgResult r = lock ? conn_.ExecAlone(sql, {PgParam::Int(rid)}, "Datensatz kann nicht bearbeitet werden (Tabelle " + name_ + ")")
                    : conn_.Exec(sql, {PgParam::Int(rid)}, ctx);
  // Gone leaves out untouched.
  if (r.Rows() == 0) return Fetched::Gone;
  ReadRow(r, 0, 0, blob_fields, out);
  rows_.Erase(rid);
  return with_blobs ? Fetched::WithBlobs : Fetched::Fixed;
}

// One query reads rid and up to ahead_batch_ rows after it in the view; rid goes to out and the
// others to ahead_.
TableStorage::Fetched RemoteTable::FetchAhead(int64_t rid, size_t view_pos, bool with_blobs, std::vector<Value>& out) {
  ahead_.clear();
  ahead_from_ = view_pos;
  // The ids travel as one array literal such as "{12,13,14}", cast to bigint[] in the query.
  std::string ids = "{" + std::to_string(rid);
  const size_t end = std::min(view_.size(), view_pos + 1 + ahead_batch_);
  for (size_t k = view_pos + 1; k < end; ++k) ids += "," + std::to_string(view_[k]);
  ids += "}";
  // Small at first, so a walk of a few rows reads few it never uses.
  ahead_batch_ = std::min<size_t>(ahead_batch_ * 2, 256);
  std::vector<size_t> blob_fields;
  PgResult r = conn_.Exec("SELECT " + RowList(with_blobs, blob_fields) + " FROM " + table_ + " WHERE rid = ANY($1::bigint[])",
                          {PgParam::Text(ids)}, "Tabelle " + name_ + " kann nicht gelesen werden");
  ahead_blobs_ = with_blobs;
  bool found = false;
  for (int row = 0; row < r.Rows(); ++row) {
    const int64_t id = r.Int(row, 0);
    if (id == rid) {
      ReadRow(r, row, 0, blob_fields, out);
      found = true;
    } else {
      ReadRow(r, row, 0, blob_fields, ahead_[id]);
    }
  }
  rows_.Erase(rid);
  // The other rows stay in ahead_ even when rid itself has gone.
  if (!found) return Fetched::Gone;
  return with_blobs ? Fetched::WithBlobs : Fetched::Fixed;
}

// Switching in either direction discards the batch and restarts its size at 8.
void RemoteTable::ReadAhead(bool on) {
  read_ahead_ = on;
  ahead_.clear();
  ahead_from_.reset();
  ahead_batch_ = 8;
}

// Blobs are read as raw columns and the others through their read expression. A row that is gone
// gives null.
Value RemoteTable::FetchField(int64_t rid, size_t field) {
  PgResult r = conn_.Exec("SELECT " + (read_col_[field] >= 0 ? ReadExpr(field) : Col(field)) + " FROM " + table_ +
                              " WHERE rid=$1",
                          {PgParam::Int(rid)}, "Tabelle " + name_ + " kann nicht gelesen werden");
  if (r.Rows() == 0) return std::monostate{};
  return ReadValue(r, 0, 0, field);
}

// into must have a slot for every field. A row that is gone gives null for each blob.
void RemoteTable::FetchBlobs(int64_t rid, std::vector<Value>& into) {
  blobs_wanted_ = true;
  std::string list;
  std::vector<size_t> blobs;
  for (size_t i = 0; i < fields_.size(); ++i)
    if (read_col_[i] < 0) {
      list += (list.empty() ? "" : ",") + Col(i);
      blobs.push_back(i);
    }
  if (blobs.empty()) return;
  PgResult r = conn_.Exec("SELECT " + list + " FROM " + table_ + " WHERE rid=$1", {PgParam::Int(rid)},
                          "Tabelle " + name_ + " kann nicht gelesen werden");
  for (size_t k = 0; k < blobs.size(); ++k)
    into[blobs[k]] = r.Rows() == 0 ? Value{} : ReadValue(r, 0, static_cast<int>(k), blobs[k]);
}

// Resets all state of the previous view and reads the first page. The whole filter goes into the
// server query, and a default FilterExpression is returned.
FilterExpression RemoteTable::StartView(const FilterExpression& filter, int tag, std::vector<int64_t>& first_ids) {
  found_.clear();
  ahead_.clear();
  ahead_from_.reset();
  view_where_ = ToSql(filter);
  view_tag_ = tag;
  view_.clear();
  view_pos_.clear();
  rows_.Clear();
  // The probe batch starts again at 32 rows.
  batch_ = 32;
  view_started_ = false;
  last_key_.reset();
  last_rid_ = 0;
  view_more_ = true;
  // A page_rows setting of 0 or below still gives pages of one row.
  page_ = static_cast<size_t>(std::max(1, Settings().page_rows));
  first_ids = ViewPage();
  return FilterExpression();
}

// Once a page came back short, there is nothing more to read.
std::vector<int64_t> RemoteTable::MoreViewIds() { return view_more_ ? ViewPage() : std::vector<int64_t>{}; }

// Builds the keyset condition for the rows after the last page, together with the key column (as
// text) and the ORDER BY. Its parameters are appended after the filter's.
std::string RemoteTable::AfterLastPage(std::vector<PgParam>& params, std::string& key, std::string& order) const {
  std::string after;
  order = "rid";
  key = "NULL";
  const size_t n = params.size();
  if (view_tag_ >= 0) {
    const StoredTag& t = tags_[static_cast<size_t>(view_tag_)];
    const std::string c = Col(t.field);
    const std::string type = ColumnType(fields_[t.field].def.type);
    key = c + "::text";
    // The same order and null placement as the index AddIndex creates, so the server can walk the
    // index.
    order = c + (t.tag.descending ? " DESC NULLS LAST" : " ASC NULLS FIRST") + ", rid";
    if (view_started_) {
      // Rows after (last key, last rid) in this order; nulls come first ascending and
      // last descending, as on the local engine.
      const std::string r = "$" + std::to_string(n + 1), k = "$" + std::to_string(n + 2) + "::" + type;
      params.push_back(PgParam::Int(last_rid_));
      // A null last key: ascending, nulls come first, so the rest is nulls with a larger rid and
      // then every non-null key. Descending, nulls come last, so only nulls with a larger rid
      // remain.
      if (!last_key_) {
        after = t.tag.descending ? "(" + c + " IS NULL AND rid > " + r + ")"
                                 : "((" + c + " IS NULL AND rid > " + r + ") OR " + c + " IS NOT NULL)";
      } else {
        params.push_back(PgParam::Text(*last_key_));
        // Example: ascending after key 5 and rid 40 gives key > 5, or key = 5 and rid > 40.
        // Descending also takes every null key, since nulls sort last.
        after = "(" + c + (t.tag.descending ? " < " : " > ") + k + " OR (" + c + " = " + k + " AND rid > " + r + ")" +
                (t.tag.descending ? " OR " + c + " IS NULL)" : ")");
      }
    }
  } else if (view_started_) {
    // Without a tag, the view is in rid order and continues after the last rid.
    params.push_back(PgParam::Int(last_rid_));
    after = "rid > $" + std::to_string(n + 1);
  }
  return "(" + view_where_.where + ")" + (after.empty() ? "" : " AND " + after);
}

std::vector<int64_t> RemoteTable::ViewPage() {
  std::vector<PgParam> params = LiteralParams(view_where_.params);
  std::string key, order;
  const std::string where = AfterLastPage(params, key, order);
  // The row callback's fields come with the page, so checking its rows costs no query.
  std::vector<size_t> used;
  const std::string probe_list = ProbeList(used);
  // The view's first row comes alone and whole: the cursor goes there next, so a view of
  // one order (as marking uses) costs one query, and the whole row is not sent for every
  // row of a page.
  const bool first_row = !view_started_;
  const size_t limit = first_row ? 1 : page_;
  std::vector<size_t> blob_fields;
  const std::string whole = first_row ? "," + RowList(blobs_wanted_, blob_fields, "", true) : "";
  // Columns: rid at 0, mrw_key at 1, the probe fields from 2, and on the first page the whole row
  // after them.
  PgResult r = conn_.Exec("SELECT rid, " + key + " AS mrw_key" + probe_list + whole + " FROM " + table_ + " WHERE " +
                              where + " ORDER BY " + order + " LIMIT " + std::to_string(limit),
                          params, "Tabelle " + name_ + " kann nicht gelesen werden");
  // The whole row begins after rid, mrw_key and the probe columns.
  if (first_row) KeepFound(r, 2 + static_cast<int>(used.size()), blobs_wanted_, blob_fields);
  std::vector<int64_t> ids;
  ids.reserve(static_cast<size_t>(r.Rows()));
  view_pos_.reserve(view_pos_.size() + static_cast<size_t>(r.Rows()));
  view_.reserve(view_.size() + static_cast<size_t>(r.Rows()));
  if (!used.empty()) rows_.Reserve(static_cast<size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) {
    const int64_t rid = r.Int(i, 0);
    // A rid already in the view is skipped, so it keeps its first position.
    if (view_pos_.emplace(rid, view_.size()).second) {
      view_.push_back(rid);
      ids.push_back(rid);
      if (!used.empty()) StoreProbed(r, i, 2, rid, used);
    }
  }
  if (r.Rows() > 0) {
    view_started_ = true;
    // The last row's rid and key text are where the next page starts.
    last_rid_ = r.Int(r.Rows() - 1, 0);
    if (r.IsNull(r.Rows() - 1, 1))
      last_key_.reset();
    else
      last_key_ = std::string(r.Text(r.Rows() - 1, 1));
  }
  // A full page means there may be more; a short one ends the view.
  view_more_ = static_cast<size_t>(r.Rows()) == limit;
  // Example: page_rows 50 gives pages of 50, 3200, 204800, and then 256000 rows for the rest.
  if (!first_row) page_ = std::min<size_t>(page_ * 64, 256000);
  return ids;
}

// Counts the rows after the last page, grouped by the values of the probed fields. With no probed
// fields, this is one count of all remaining rows.
std::vector<RemoteTable::Group> RemoteTable::RestGroups() {
  std::vector<Group> out;
  if (!view_more_) return out;
  std::vector<PgParam> params = LiteralParams(view_where_.params);
  std::string key, order;
  const std::string where = AfterLastPage(params, key, order);
  std::vector<size_t> used;
  const std::string list = ProbeList(used);  // ",expr AS p<i>" each
  std::string by;
  // GROUP BY uses result column numbers; column 1 is count(*), so the probe columns are 2 onward.
  for (size_t k = 0; k < used.size(); ++k) by += (k ? "," : " GROUP BY ") + std::to_string(k + 2);
  PgResult r = conn_.Exec("SELECT count(*)" + list + " FROM " + table_ + " WHERE " + where + by, params,
                          "Tabelle " + name_ + " kann nicht gelesen werden");
  for (int row = 0; row < r.Rows(); ++row) {
    Group g;
    g.rows = r.Int(row, 0);
    for (size_t k = 0; k < used.size(); ++k) g.values.push_back(ReadValue(r, row, static_cast<int>(k) + 1, used[k]));
    // Without GROUP BY, count(*) gives one row even for no rows; a zero count is dropped.
    if (g.rows > 0) out.push_back(std::move(g));
  }
  return out;
}

// Without a callback, returns the number of rows still to come. With one, returns the sum over the
// groups it accepts, or nullopt when a group cannot be judged.
std::optional<int64_t> RemoteTable::CountRest(const std::function<bool()>* accept) {
  if (!accept) {
    int64_t rest = 0;
    for (const auto& g : RestGroups()) rest += g.rows;
    return rest;
  }
  // Each group of rows with equal callback fields gets one answer. A field the callback
  // asks for outside the groups widens them and the count starts again.
  for (;;) {
    const std::vector<Group> groups = RestGroups();
    int64_t rest = 0;
    auto miss = GroupMiss::None;
    for (const auto& g : groups) {
      struct GroupScope {
        RemoteTable& r;
        // Clears the group even when the callback throws.
        ~GroupScope() { r.SetGroup(nullptr); }
      } scope{*this};
      SetGroup(&g);
      bool ok = false;
      try {
        ok = (*accept)();
      } catch (...) {
        // A callback that stumbled over the null given for a missing field is asked again.
        if (group_miss_ == GroupMiss::None) throw;
      }
      miss = group_miss_;
      if (miss != GroupMiss::None) break;
      if (ok) rest += g.rows;
    }
    // A blob has no value shared by a group, so the rest cannot be counted this way.
    if (miss == GroupMiss::Rows) return std::nullopt;
    // A Field miss has marked that field as probed, so the next pass groups by it too. Each pass
    // adds a non-blob field, so the loop runs at most once per such field.
    if (miss == GroupMiss::None) return rest;
  }
}

void RemoteTable::SetGroup(const Group* g) {
  group_ = g;
  // A new group starts with no miss.
  group_miss_ = GroupMiss::None;
}

std::string RemoteTable::ProbeList(std::vector<size_t>& used) const {
  std::string list;
  used.clear();
  for (size_t i = 0; i < fields_.size(); ++i)
    if (probe_used_[i]) {
      // p<i> carries the field index, so the names stay apart from the other columns of a query.
      list += "," + ReadExpr(i) + " AS p" + std::to_string(i);  // names apart from ORDER BY's columns
      used.push_back(i);
    }
  return list;
}

// ProbeList and probe_slot_ both go through the fields in index order, so the k-th probe column
// lands in the k-th slot.
void RemoteTable::StoreProbed(const PgResult& r, int row, int first_col, int64_t rid, const std::vector<size_t>& used) {
  Value* v = rows_.Put(rid);
  for (size_t k = 0; k < used.size(); ++k) v[k] = ReadValue(r, row, first_col + static_cast<int>(k), used[k]);
}

// Checks whether rid is in the view's filter; the rid parameter is numbered after the filter's
// literals.
bool RemoteTable::RowMatches(int64_t rid) {
  const FilterExpression::Sql& where = view_where_;
  std::vector<PgParam> params = LiteralParams(where.params);
  params.push_back(PgParam::Int(rid));
  // The row callback's fields come along, read afresh, so its look at the row needs no
  // query of its own.
  // The whole row comes too: a bookmark is checked to be gone to next.
  std::vector<size_t> used, blob_fields;
  const std::string list = "rid" + ProbeList(used) + "," + RowList(blobs_wanted_, blob_fields);
  PgResult r = conn_.Exec("SELECT " + list + " FROM " + table_ + " WHERE (" + where.where + ") AND rid=$" +
                              std::to_string(params.size()),
                          params, "Tabelle " + name_ + " kann nicht gelesen werden");
  // A row that no longer matches keeps no probe copy.
  rows_.Erase(rid);
  // The whole row starts after rid and the probe columns. When no row matches, found_ ends up
  // empty.
  KeepFound(r, 1 + static_cast<int>(used.size()), blobs_wanted_, blob_fields);
  if (r.Rows() == 0) return false;
  StoreProbed(r, 0, 1, rid, used);
  return true;
}

std::unordered_set<int64_t> RemoteTable::RowsWith(size_t field, const Value& key) {
  std::unordered_set<int64_t> out;
  // A null key matches no row.
  if (IsNull(key)) return out;
  // A seek usually finds one row and goes to it next: a few rows come whole (their rid
  // column null when there are more).
  std::vector<size_t> blob_fields;
  // The window count makes every column null when more than 4 rows match, so found_ keeps whole
  // rows only for up to 4 of them. The first rid column is outside the CASE and always lists every
  // match.
  const std::string whole = RowList(blobs_wanted_, blob_fields, "count(*) OVER () <= 4");
  PgResult r = conn_.Exec("SELECT rid," + whole + " FROM " + table_ + " WHERE " + Col(field) + "=" + WriteExpr(field, 1),
                          {Param(field, key)}, "Tabelle " + name_ + " kann nicht gelesen werden");
  for (int i = 0; i < r.Rows(); ++i) out.insert(r.Int(i, 0));
  KeepFound(r, 1, blobs_wanted_, blob_fields);
  return out;
}

bool RemoteTable::Probe(int64_t rid) {
  // The row's probed fields are already held.
  if (rows_.Has(rid)) return true;
  if (auto it = found_.find(rid); it != found_.end()) {
    // The row came whole with the view's first page: its fields are as fresh as a probe's.
    Value* v = rows_.Put(rid);
    // The copy's values go into the slots probe_slot_ assigns.
    for (size_t i = 0; i < fields_.size(); ++i)
      if (probe_used_[i]) v[probe_slot_[i]] = it->second[i];
    return true;
  }
  // The row and those after it in the view, in one query; the batch grows while the
  // view is read on, so the first rows come quickly and long runs take few queries.
  std::string ids = "{" + std::to_string(rid);
  if (auto it = view_pos_.find(rid); it != view_pos_.end()) {
    // Up to batch_ rows after rid in the view, skipping rows already held.
    for (size_t k = it->second + 1; k < view_.size() && k <= it->second + batch_; ++k)
      if (!rows_.Has(view_[k])) ids += "," + std::to_string(view_[k]);
    // Grows 32, 64 and so on up to 2048 per query.
    batch_ = std::min<size_t>(batch_ * 2, 2048);
  }
  ids += "}";
  std::vector<size_t> used;
  const std::string list = "rid" + ProbeList(used);
  PgResult r = conn_.Exec("SELECT " + list + " FROM " + table_ + " WHERE rid = ANY($1::bigint[])",
                          {PgParam::Text(ids)}, "Tabelle " + name_ + " kann nicht gelesen werden");
  for (int row = 0; row < r.Rows(); ++row) StoreProbed(r, row, 1, r.Int(row, 0), used);
  // False when rid is gone from the table.
  return rows_.Has(rid);
}

Value RemoteTable::Probed(int64_t rid, size_t field) {
  if (group_) {
    // Asked for a group of rows: only the grouped fields have one value for all of them.
    if (read_col_[field] < 0) {
      group_miss_ = GroupMiss::Rows;
      return Value{};
    }
    // A probed field has one value shared by the whole group.
    if (probe_used_[field]) return group_->values[static_cast<size_t>(probe_slot_[field])];
    // A field outside the groups falls through; it is marked as probed below, and null is
    // returned.
    group_miss_ = GroupMiss::Field;
  }
  if (read_col_[field] < 0) return FetchField(rid, field);
  if (!probe_used_[field]) {
    probe_used_[field] = true;
    size_t width = 0;
    for (size_t i = 0; i < fields_.size(); ++i) probe_slot_[i] = probe_used_[i] ? static_cast<int>(width++) : -1;
    // The row layout changes, so every held row is forgotten.
    rows_.Reset(width);
    if (group_) return Value{};
    // Otherwise the one field is read alone.
    if (auto it = found_.find(rid); it != found_.end()) return it->second[field];
    return FetchField(rid, field);
  }
  const Value* row = rows_.Find(rid);
  // A row not held is probed, which also reads a batch of the rows after it.
  if (!row && Probe(rid)) row = rows_.Find(rid);
  // Null when the row is gone.
  return row ? row[probe_slot_[field]] : Value{};
}

// --- writing ------------------------------------------------------------------------------

void RemoteTable::Begin(const std::string& context) {
  found_.clear();
  ahead_.clear();
  // Autoinc numbers are counted anew in each transaction.
  next_auto_.clear();
  conn_.Exec("BEGIN", context);
  // Row locks (an edit elsewhere) and the autoinc counter are waited for this long at most.
  conn_.Exec("SET LOCAL lock_timeout = " + std::to_string(std::max(1, lock_wait_ms_)), context);
  rows_.Clear();
}

void RemoteTable::Commit(const std::string& context) {
  found_.clear();
  ahead_.clear();
  // A statement that failed leaves the transaction aborted, so COMMIT would only undo it. It is
  // rolled back and reported instead.
  if (PQtransactionStatus(conn_.get()) == PQTRANS_INERROR) {
    Rollback();
    throw Error(context + ": die Transaktion wurde abgebrochen");
  }
  try {
    // The next numbers go back in the same transaction; Insert's FOR UPDATE still holds these
    // catalog rows.
    for (const auto& [field, next] : next_auto_)
      conn_.Exec("UPDATE mrw_fields SET next_auto=$3 WHERE tbl=$1 AND id=$2",
                 {PgParam::Text(key_), PgParam::Int(fields_[field].id), PgParam::Int(next)}, context);
    next_auto_.clear();
    conn_.Exec("COMMIT", context);
  } catch (...) {
    Rollback();
    throw;
  }
}

void RemoteTable::Rollback() {
  found_.clear();
  ahead_.clear();
  next_auto_.clear();
  // The caches are cleared even when no transaction is open.
  if (!conn_.InTransaction()) return;
  try {
    conn_.Exec("ROLLBACK", "Rollback");
  } catch (const Error&) {
    // A broken session has no transaction left to undo.
  }
  // The probe copies are dropped only when a transaction was open.
  rows_.Clear();
}

int64_t RemoteTable::Insert(std::vector<Value>& values, const std::string& context) {
  found_.clear();
  ahead_.clear();
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].def.type != FieldType::AutoInc) continue;
    // The first insert of a transaction reads the counter under a row lock; later inserts count on
    // in memory. Example: next_auto 7 gives two rows 7 and 8, and Commit writes back 9.
    auto it = next_auto_.find(i);
    if (it == next_auto_.end()) {
      // Held until the transaction ends, so inserters elsewhere wait for the number.
      PgResult n = conn_.ExecAlone("SELECT next_auto FROM mrw_fields WHERE tbl=$1 AND id=$2 FOR UPDATE",
                           {PgParam::Text(key_), PgParam::Int(fields_[i].id)}, context);
      if (n.Rows() == 0) throw Error(context);
      it = next_auto_.emplace(i, n.Int(0, 0)).first;
    }
    // The caller's values receive the numbers, replacing any value given.
    values[i] = it->second++;
  }
  std::string cols, exprs;
  std::vector<PgParam> params;
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Null fields are left out, so their columns take the server default.
    if (IsNull(values[i])) continue;
    params.push_back(Param(i, values[i]));
    cols += (cols.empty() ? "" : ",") + Col(i);
    exprs += (exprs.empty() ? "" : ",") + WriteExpr(i, params.size());
  }
  // When every field is null, only rid is filled.
  std::string sql = cols.empty() ? "INSERT INTO " + table_ + " DEFAULT VALUES RETURNING rid"
                                 : "INSERT INTO " + table_ + "(" + cols + ") VALUES(" + exprs + ") RETURNING rid";
  PgResult r = conn_.Exec(sql, params, context);
  // Returns the rid the server assigned.
  rows_.Clear();
  return r.Int(0, 0);
}

RemoteTable::Updated RemoteTable::Update(int64_t rid, const std::vector<Value>& values, const std::vector<bool>& dirty,
                                         const std::string& context, bool tell_in_view) {
  found_.clear();
  ahead_.clear();
  const FilterExpression::Sql* view = tell_in_view ? &view_where_ : nullptr;
  std::string set;
  // The view's parameters come first, so its condition keeps its numbers.
  std::vector<PgParam> params = view ? LiteralParams(view->params) : std::vector<PgParam>{};
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!dirty[i]) continue;
    params.push_back(Param(i, values[i]));
    set += (set.empty() ? "" : ",") + Col(i) + "=" + WriteExpr(i, params.size());
  }
  rows_.Erase(rid);
  // Nothing dirty means no query: reported as updated, with no answer about the view.
  if (set.empty()) return {true, std::nullopt};
  params.push_back(PgParam::Int(rid));
  std::string sql = "UPDATE " + table_ + " SET " + set + " WHERE rid=$" + std::to_string(params.size());
  // Whether the stored row still belongs to the view, and the callback's fields, in the
  // same round trip.
  std::vector<size_t> used;
  // Columns: mrw_in_view at 0 and the probe fields from 1.
  if (view) sql += " RETURNING (" + view->where + ") AS mrw_in_view" + ProbeList(used);
  PgResult r = conn_.ExecAlone(sql, params, context);
  // No affected row means the row is gone.
  if (r.Affected() == 0) return {false, std::nullopt};
  if (!view || r.Rows() == 0) return {true, std::nullopt};
  StoreProbed(r, 0, 1, rid, used);
  // A null condition counts as not in the view.
  return {true, !r.IsNull(0, 0) && r.Text(0, 0) == "t"};
}

void RemoteTable::Delete(int64_t rid, const std::string& context) {
  found_.clear();
  ahead_.clear();
  // A row already gone is not an error.
  conn_.ExecAlone("DELETE FROM " + table_ + " WHERE rid=$1", {PgParam::Int(rid)}, context);
  rows_.Erase(rid);
}

void RemoteTable::AddIndex(const std::string& tag, size_t field, bool descending, const std::string& context) {
  // Runs in its own transaction unless the caller has one open.
  const bool own = !conn_.InTransaction();
  if (own) Begin(context);
  try {
    // The tag's pos is one above the largest, or 1 for the first tag.
    PgResult next = conn_.Exec("SELECT coalesce(max(pos),0)+1 FROM mrw_tags WHERE tbl=$1", {PgParam::Text(key_)}, context);
    const int64_t n = next.Int(0, 0);
    // The quotes of table_ are stripped, so "auftraege" gives auftraege_tag_3 as the name of the
    // third tag.
    std::string base = table_.substr(1, table_.size() - 2);
    std::string sql_name = base + "_tag_" + std::to_string(n);
    // The index order is the one AfterLastPage sorts by.
    conn_.Exec("CREATE INDEX " + PgIdent(sql_name) + " ON " + table_ + "(" + Col(field) +
                   (descending ? " DESC NULLS LAST" : " ASC NULLS FIRST") + ", rid)",
               context);
    conn_.Exec("INSERT INTO mrw_tags(tbl, pos, name, expression, descending, sql_name) VALUES($1,$2,$3,$4,$5,$6)",
               {PgParam::Text(key_), PgParam::Int(n), PgParam::Text(tag), PgParam::Text(fields_[field].def.name),
                PgParam::Text(descending ? "true" : "false"), PgParam::Text(sql_name)},
               context);
    if (own) Commit(context);
  } catch (...) {
    if (own) Rollback();
    throw;
  }
  // Reloads the structure, so tags_ has the new tag; this also drops held rows and probe state.
  LoadStructure();
}

}  // namespace mrw::db
