/*
 * Wraps the SQLite C API so that every failure becomes an mrw::Error whose text is the caller's
 * context followed by SQLite's reason. ThrowSqlite builds that text from the connection's extended
 * error code and message. Exec and Stmt call it whenever a prepare, exec or step does not succeed.
 * Stmt owns one prepared statement, finalizes it on destruction, and can be moved but not copied.
 * The quoting helpers and ReadColumn build SQL text and turn result columns back into Values.
 */
#include "db/sqlite_util.h"

#include "db/failure_reason.h"
#include "foundation/errors.h"

namespace mrw::db {

bool IsBusy(int rc) {
  // Extended codes keep the primary code in the low 8 bits, e.g. SQLITE_BUSY_SNAPSHOT (517) & 0xff
  // = 5 = SQLITE_BUSY, so every busy or locked variant counts.
  int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void ThrowSqlite(sqlite3* db, const std::string& context) {
  // With no connection there is no error state to read, so a generic SQLITE_ERROR is used and the
  // system errno below becomes 0.
  int rc = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  std::string text = db ? sqlite3_errmsg(db) : "unbekannter Fehler";
  if (IsBusy(rc)) {
    // Busy and locked are reported as a lock held by another user, with SQLite's own message kept
    // in parentheses.
    text = "die Tabelle wird von einem anderen Benutzer gesperrt (" + text + ")";
  } else {
    text = SqliteReason(rc, db ? sqlite3_system_errno(db) : 0, text);
  }
  throw Error(context + ": " + text);
}

void Exec(sqlite3* db, const std::string& sql, const std::string& context) {
  char* err = nullptr;
  // The message sqlite3_exec allocates is freed before throwing, because the throw would otherwise
  // leak it; the text is read again from the connection by ThrowSqlite.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    sqlite3_free(err);
    ThrowSqlite(db, context);
  }
}

std::string QuoteIdent(std::string_view name) {
  // Doubling each inner quote keeps the name one identifier, e.g. a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string QuoteText(std::string_view text) {
  // Same doubling for literals, e.g. O'Neil becomes 'O''Neil'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

Value ReadColumn(sqlite3_stmt* st, int col, FieldType t) {
  // NULL is checked first because the typed getters would return 0 or an empty value for it.
  if (sqlite3_column_type(st, col) == SQLITE_NULL) return std::monostate{};
  if (t == FieldType::Double) return sqlite3_column_double(st, col);
  if (t == FieldType::Text || IsBlobType(t)) {
    const void* p = t == FieldType::Text ? static_cast<const void*>(sqlite3_column_text(st, col)) : sqlite3_column_blob(st, col);
    // The byte count is taken after the text or blob call, as SQLite requires, so it matches the
    // representation just fetched.
    size_t n = static_cast<size_t>(sqlite3_column_bytes(st, col));
    // An empty text or blob may come back as a null pointer; it becomes an empty string, not null.
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
  }
  // Every other field type is read as a 64-bit integer.
  return static_cast<int64_t>(sqlite3_column_int64(st, col));
}

Stmt::Stmt(sqlite3* db, const std::string& sql, const std::string& context) : db_(db), context_(context) {
  // The explicit byte length means the SQL needs no terminating NUL scan; on failure the
  // constructor throws, so no half-built Stmt exists.
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
    ThrowSqlite(db, context);
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  // The self check keeps `s = std::move(s)` from finalizing the statement it is about to keep.
  if (this != &o) {
    if (st_) sqlite3_finalize(st_);
    db_ = o.db_;
    st_ = o.st_;
    context_ = std::move(o.context_);
    // The source gives up ownership so only this object finalizes the statement.
    o.st_ = nullptr;
  }
  return *this;
}

void Stmt::Bind(int i, const Value& v) {
  // Dispatches on the Value alternative; any string, including blob contents, is bound as UTF-8
  // text.
  if (IsNull(v))
    sqlite3_bind_null(st_, i);
  else if (auto n = std::get_if<int64_t>(&v))
    sqlite3_bind_int64(st_, i, *n);
  else if (auto d = std::get_if<double>(&v))
    sqlite3_bind_double(st_, i, *d);
  else
    BindText(i, std::get<std::string>(v));
}

void Stmt::BindInt(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }

void Stmt::BindText(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after the call.
  sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Stmt::BindBlob(int i, std::string_view v) {
  // An empty view may have a null data pointer, and a null pointer would bind SQL NULL; "" keeps a
  // zero-length blob.
  sqlite3_bind_blob64(st_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT);
}

bool Stmt::Step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The context is copied before the reset, and the reset leaves the statement ready to run again
  // instead of stuck mid-execution after the failed step.
  std::string ctx = context_;
  sqlite3_reset(st_);
  ThrowSqlite(db_, ctx);
}

void Stmt::Reset() {
  // sqlite3_reset alone keeps parameter values, so they are cleared too; a reused statement cannot
  // run with stale bindings.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

std::string Stmt::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  int n = sqlite3_column_bytes(st_, col);
  // A NULL column gives a null pointer, which becomes an empty string.
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string Stmt::Blob(int col) const {
  const void* p = sqlite3_column_blob(st_, col);
  int n = sqlite3_column_bytes(st_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

}  // namespace mrw::db
