/*
 * Creates, opens and checks the three SQLite files of a table, reads their field and tag
 * definitions, and keeps a process-wide open lock per table file. CreateTableFiles deletes
 * whatever exists under the three names, then builds all schemas in one transaction and stamps
 * each file with the same format marker and a random table id. OpenTableDb attaches the .ADM and
 * .ADI to the .ADT's connection, rejects files whose markers or ids differ, and clears
 * super-journals left behind by a failed commit. LoadFields and LoadTags need such a handle.
 * TableLock holds one flock descriptor per device and inode, shared by every lock object of this
 * process on that file.
 */
#include "db/table_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "db/sqlite_util.h"
#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/paths.h"

namespace mrw::db {

namespace fs = std::filesystem;

namespace {

// Written into the meta table of each file and compared exactly on open; any other value, or none,
// makes the open fail as damaged.
constexpr const char* kFormat = "mrw-table 1";

// Position 0, the dot, is skipped; e.g. ".Adt" with ".ADM" gives ".Adm". An extension shorter than
// upper_ext, such as none at all, leaves the remaining letters upper case.
std::string ExtLike(const std::string& adt_ext, const char* upper_ext) {
  // ".adt" -> ".adm": follow the letter case of the .ADT's extension letter by letter.
  std::string out = upper_ext;
  for (size_t i = 1; i < out.size() && i < adt_ext.size(); ++i)
    if (std::islower(static_cast<unsigned char>(adt_ext[i])))
      out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

// Four 32-bit draws printed as 8 hex digits each give 32 characters; buf has room for them plus
// the terminator.
std::string NewTableId() {
  std::random_device rd;
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
  return buf;
}

// The schema name is pasted into the SQL rather than bound, so only the fixed names main, adm and
// adi are passed. A missing key yields an empty string, which never equals kFormat.
std::string MetaValue(sqlite3* db, const std::string& schema, const std::string& key, const std::string& label) {
  Stmt st(db, "SELECT value FROM " + schema + ".meta WHERE key=?", "Tabelle " + label + " kann nicht geöffnet werden");
  st.BindText(1, key);
  return st.Step() ? st.Text(0) : std::string();
}

// Every directory entry of `folder` whose name equals `name` case-insensitively.
std::vector<fs::path> CaseVariants(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With the error_code overload an unreadable folder yields no variants instead of throwing; an
  // empty folder means the current directory.
  for (const auto& e : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec))
    if (Utf8SameTextAnsi(e.path().filename().string(), name)) out.push_back(e.path());
  return out;
}

// A table file that cannot be deleted throws; failures to delete its journals are ignored.
void RemoveWithJournals(const std::string& path) {
  fs::path p(path);
  fs::path folder = p.parent_path();
  std::string name = p.filename().string();
  std::error_code ec;
  for (const auto& v : CaseVariants(folder, name)) {
    fs::remove(v, ec);
    if (ec) throw Error("Datei " + v.string() + " kann nicht gelöscht werden: " + ec.message());
  }
  for (const auto& v : CaseVariants(folder, name + "-journal")) fs::remove(v, ec);
}

// fd holds the flock; shared counts the shared holders in this process; exclusive marks the single
// exclusive holder.
struct LockEntry {
  int fd = -1;
  int shared = 0;
  bool exclusive = false;
};

// Keyed by device and inode, so different spellings of the same file (letter case, links) map to
// one entry and one flock.
std::map<std::pair<unsigned long, unsigned long>, LockEntry>& Locks() {
  static std::map<std::pair<unsigned long, unsigned long>, LockEntry> locks;
  return locks;
}

}  // namespace

// Columns are named after the field's numeric id, not its name; e.g. id 3 gives "c3".
std::string ColumnName(int64_t field_id) { return "c" + std::to_string(field_id); }

// Any type other than Double and Text maps to INTEGER.
const char* ColumnAffinity(FieldType t) {
  switch (t) {
    case FieldType::Double: return "REAL";
    case FieldType::Text: return "TEXT";
    default: return "INTEGER";
  }
}

// The stem comes from the resolved .ADT name, so companions that do not exist yet follow the
// letter case of the .ADT found on disk.
TablePaths CompanionPaths(const std::string& adt_path) {
  TablePaths p;
  p.adt = ResolveNameCase(adt_path);
  std::string ext = ExtractFileExt(p.adt);
  std::string stem = p.adt.substr(0, p.adt.size() - ext.size());
  p.adm = ResolveNameCase(stem + ExtLike(ext, ".ADM"));
  p.adi = ResolveNameCase(stem + ExtLike(ext, ".ADI"));
  return p;
}

// Names are compared after Utf8AnsiUpper, so "Name" and "NAME" count as duplicates. Lengths are
// checked only for Text fields.
void ValidateFields(const std::vector<FieldDef>& fields) {
  if (fields.empty()) throw Error("Eine Tabelle braucht mindestens ein Feld");
  std::set<std::string> seen;
  for (const auto& f : fields) {
    if (f.name.empty()) throw Error("Feldname darf nicht leer sein");
    if (!seen.insert(Utf8AnsiUpper(f.name)).second) throw Error("Feldname " + f.name + " kommt mehrfach vor");
    if (f.type == FieldType::Text && (f.length < 1 || f.length > 65530))
      throw Error("Feld " + f.name + ": ungültige Länge " + std::to_string(f.length));
  }
}

void CreateTableFiles(const std::string& adt_path, const std::vector<FieldDef>& fields) {
  ValidateFields(fields);
  std::string folder = ExtractFilePath(adt_path);
  if (!folder.empty() && !IsFolder(folder))
    throw Error("Tabelle " + adt_path + " kann nicht erstellt werden: Verzeichnis nicht gefunden");
  std::string ext = ExtractFileExt(adt_path);
  std::string stem = adt_path.substr(0, adt_path.size() - ext.size());
  TablePaths p{adt_path, stem + ExtLike(ext, ".ADM"), stem + ExtLike(ext, ".ADI")};
  // Deleting first makes sqlite3_open_v2 start from empty files instead of opening an existing
  // table, and leaves no second spelling of any name behind.
  for (const auto* f : {&p.adt, &p.adm, &p.adi}) RemoveWithJournals(*f);

  std::string label = ExtractFileName(adt_path);
  std::string ctx = "Tabelle " + label + " kann nicht erstellt werden";
  sqlite3* db = nullptr;
  // On failure the handle may still be set, so the check sits inside the try and the catch closes
  // it.
  int rc = sqlite3_open_v2(p.adt.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  try {
    if (rc != SQLITE_OK) ThrowSqlite(db, ctx);
    // The ATTACH statements create the .ADM and .ADI, since the connection was opened with
    // SQLITE_OPEN_CREATE.
    Exec(db, "ATTACH " + QuoteText(p.adm) + " AS adm; ATTACH " + QuoteText(p.adi) + " AS adi;", ctx);
    std::string id = NewTableId();
    std::string sql = "BEGIN;";
    // The same id goes into all three meta tables; OpenTableDb uses it to detect files from
    // different tables.
    for (const char* schema : {"main", "adm", "adi"}) {
      sql += "CREATE TABLE " + std::string(schema) + ".meta(key TEXT PRIMARY KEY, value TEXT);";
      sql += "INSERT INTO " + std::string(schema) + ".meta VALUES('format'," + QuoteText(kFormat) + "),('table_id'," +
             QuoteText(id) + ");";
    }
    sql += "CREATE TABLE main.fields(pos INTEGER PRIMARY KEY, id INTEGER NOT NULL UNIQUE, name TEXT NOT NULL,"
           " type TEXT NOT NULL, length INTEGER NOT NULL, next_auto INTEGER NOT NULL DEFAULT 1);";
    std::string rows = "CREATE TABLE main.rows(rid INTEGER PRIMARY KEY AUTOINCREMENT";
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto& f = fields[i];
      // pos is 0-based and id 1-based in declaration order; e.g. the third field gets pos 2, id 3
      // and column c3.
      int64_t fid = static_cast<int64_t>(i) + 1;
      sql += "INSERT INTO main.fields(pos,id,name,type,length) VALUES(" + std::to_string(i) + "," +
             std::to_string(fid) + "," + QuoteText(f.name) + "," + QuoteText(FieldTypeName(f.type)) + "," +
             std::to_string(f.type == FieldType::Text ? f.length : 0) + ");";
      // Blob types get no column in rows; their contents go into adm.blobs keyed by (rid, fid).
      if (!IsBlobType(f.type)) rows += "," + ColumnName(fid) + " " + ColumnAffinity(f.type);
    }
    sql += rows + ");";
    sql += "CREATE TABLE adm.blobs(rid INTEGER NOT NULL, fid INTEGER NOT NULL, data BLOB NOT NULL,"
           " PRIMARY KEY(rid, fid)) WITHOUT ROWID;";
    sql += "CREATE TABLE adi.tags(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, expression TEXT NOT NULL,"
           " descending INTEGER NOT NULL, sql_name TEXT NOT NULL);";
    sql += "COMMIT;";
    // One BEGIN…COMMIT covers the statements for all three attached files.
    Exec(db, sql, ctx);
    sqlite3_close(db);
  } catch (...) {
    sqlite3_close(db);
    std::error_code ec;
    // Only the three exact names are deleted, ignoring errors, before the exception is passed on.
    for (const auto* f : {&p.adt, &p.adm, &p.adi}) fs::remove(*f, ec);
    throw;
  }
}

namespace {

// SQLite names the super-journal of a commit that spans the three files
// "<table file>-mj" + hex digits, beside the table file.
bool IsSuperJournalOf(const std::string& name, const std::string& table_file) {
  // The name must be strictly longer than the prefix and followed by hex digits only; "X.ADT-mj"
  // alone is rejected, "X.ADT-mj0a1F" accepted. The prefix comparison is case-sensitive.
  const std::string prefix = table_file + "-mj";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// A commit that failed half-way (a full disk) can leave the super-journal behind with no
// journal of the three files pointing at it; SQLite never removes such a file. It is
// removed here, but only while this connection holds the write lock of all three files (so
// no commit of another process can be using it) and no journal of them exists (so none
// can still name it). Failures leave it where it is.
void RemoveOrphanSuperJournals(sqlite3* db, const TablePaths& paths) {
  const fs::path adt(paths.adt);
  const std::string table_file = adt.filename().string();
  std::vector<fs::path> found;
  std::error_code ec;
  // The loop stops at the first iteration error and works with whatever was found so far.
  for (auto it = fs::directory_iterator(adt.parent_path().empty() ? fs::path(".") : adt.parent_path(), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (IsSuperJournalOf(it->path().filename().string(), table_file)) found.push_back(it->path());
  }
  if (found.empty()) return;
  auto journals_exist = [&] {
    for (const auto* f : {&paths.adt, &paths.adm, &paths.adi})
      if (fs::exists(*f + "-journal", ec)) return true;
    return false;
  };
  // A cheap check before trying for the lock; the check is repeated once the lock is held.
  if (journals_exist()) return;
  // A zero timeout makes BEGIN IMMEDIATE fail at once while another connection writes, so the open
  // never waits here; OpenTableDb restores busy_ms afterwards.
  sqlite3_busy_timeout(db, 0);
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    if (!journals_exist())
      for (const auto& f : found) fs::remove(f, ec);
    // Nothing was written; the rollback only releases the lock.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace

sqlite3* OpenTableDb(const TablePaths& paths, const std::string& label, int busy_ms) {
  std::string damaged = "Tabelle " + label + " ist beschädigt oder keine Tabellendatei";
  // The companions are checked first because ATTACH would otherwise create them as empty files.
  for (const auto* f : {&paths.adm, &paths.adi})
    if (!FileExistsEx(*f)) throw Error("Tabelle " + label + ": Datei " + ExtractFileName(*f) + " fehlt");
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing .ADT fails here.
  int rc = sqlite3_open_v2(paths.adt.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  try {
    if (rc != SQLITE_OK) ThrowSqlite(db, "Tabelle " + label + " kann nicht geöffnet werden");
    sqlite3_busy_timeout(db, busy_ms);
    sqlite3_extended_result_codes(db, 1);
    Exec(db, "ATTACH " + QuoteText(paths.adm) + " AS adm; ATTACH " + QuoteText(paths.adi) + " AS adi;",
         "Tabelle " + label + " kann nicht geöffnet werden");
    std::string id;
    {
      // The meta reads of the three files run in one read scope, so they see one state of the
      // files.
      const ReadScope read(db, "Tabelle " + label + " kann nicht geöffnet werden");
      for (const char* schema : {"main", "adm", "adi"}) {
        if (MetaValue(db, schema, "format", label) != kFormat) throw Error(damaged);
        std::string this_id = MetaValue(db, schema, "table_id", label);
        // The first non-empty id becomes the reference the later files must match.
        if (id.empty()) id = this_id;
        if (this_id != id)
          throw Error("Tabelle " + label + ": die Dateien .ADT, .ADM und .ADI gehören nicht zusammen");
      }
    }
    RemoveOrphanSuperJournals(db, paths);
    sqlite3_busy_timeout(db, busy_ms);
    return db;
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
}

// Rows come in pos order. An unknown type name is reported with the general damaged message, and a
// table with no fields counts as damaged too.
std::vector<StoredField> LoadFields(sqlite3* db, const std::string& label) {
  std::string ctx = "Tabelle " + label + " ist beschädigt oder keine Tabellendatei";
  Stmt st(db, "SELECT id, name, type, length FROM main.fields ORDER BY pos", ctx);
  std::vector<StoredField> out;
  while (st.Step()) {
    StoredField f;
    f.id = st.Int(0);
    f.def.name = st.Text(1);
    try {
      f.def.type = ParseFieldType(st.Text(2));
    } catch (const Error&) {
      throw Error(ctx);
    }
    f.def.length = static_cast<int>(st.Int(3));
    out.push_back(std::move(f));
  }
  if (out.empty()) throw Error(ctx);
  return out;
}

// Each tag's expression must equal a field name case-insensitively; t.field is that field's index
// in `fields`, not its id. Its SQLite index must also exist in main. A file with no tags gives an
// empty list.
std::vector<StoredTag> LoadTags(sqlite3* db, const std::vector<StoredField>& fields, const std::string& label) {
  std::string ctx = "Indexdatei der Tabelle " + label + " ist beschädigt";
  Stmt st(db, "SELECT name, expression, descending, sql_name FROM adi.tags ORDER BY pos", ctx);
  Stmt exists(db, "SELECT 1 FROM main.sqlite_master WHERE type='index' AND name=?", ctx);
  std::vector<StoredTag> out;
  while (st.Step()) {
    StoredTag t;
    t.tag.name = st.Text(0);
    t.tag.expression = st.Text(1);
    t.tag.descending = st.Int(2) != 0;
    t.sql_name = st.Text(3);
    bool found = false;
    for (size_t i = 0; i < fields.size(); ++i)
      if (Utf8SameTextAnsi(fields[i].def.name, t.tag.expression)) {
        t.field = i;
        found = true;
        break;
      }
    exists.BindText(1, t.sql_name);
    bool have_index = exists.Step();
    // Reset lets the one prepared statement be bound again for the next tag.
    exists.Reset();
    if (!found || !have_index) throw Error(ctx + " (Tag " + t.tag.name + ")");
    out.push_back(std::move(t));
  }
  return out;
}

// stat supplies the device and inode key, so the file must already exist.
TableLock::TableLock(const std::string& adt_path, bool exclusive, const std::string& label) : exclusive_(exclusive) {
  struct stat sb{};
  if (stat(adt_path.c_str(), &sb) != 0)
    throw Error("Tabelle " + label + " kann nicht geöffnet werden: " + std::strerror(errno));
  key_ = {static_cast<unsigned long>(sb.st_dev), static_cast<unsigned long>(sb.st_ino)};
  auto& locks = Locks();
  auto it = locks.find(key_);
  // Within the process no second flock is taken: an exclusive holder excludes all others, and
  // shared holders only raise the count.
  if (it != locks.end()) {
    LockEntry& e = it->second;
    if (e.exclusive || exclusive)
      throw Error("Tabelle " + label + " ist bereits " + (e.exclusive ? "exklusiv " : "") +
                  "geöffnet und kann nicht " + (exclusive ? "exklusiv " : "") + "geöffnet werden");
    ++e.shared;
    held_ = true;
    return;
  }
  int fd = ::open(adt_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("Tabelle " + label + " kann nicht geöffnet werden: " + std::strerror(errno));
  // LOCK_NB makes a conflict with another process fail immediately instead of blocking;
  // EWOULDBLOCK is reported as that conflict.
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
      throw Error(exclusive ? "Tabelle " + label + " kann nicht exklusiv geöffnet werden: sie wird von einem anderen Programm benutzt"
                            : "Tabelle " + label + " ist von einem anderen Programm exklusiv geöffnet");
    throw Error("Tabelle " + label + " kann nicht gesperrt werden: " + std::strerror(err));
  }
  LockEntry e;
  e.fd = fd;
  e.exclusive = exclusive;
  // An exclusive entry starts with no shared holders, so Release frees it once exclusive is
  // cleared.
  e.shared = exclusive ? 0 : 1;
  locks[key_] = e;
  held_ = true;
}

// The target's own lock is released first; clearing o.held_ leaves exactly one object responsible
// for the release.
TableLock& TableLock::operator=(TableLock&& o) noexcept {
  if (this != &o) {
    Release();
    key_ = o.key_;
    exclusive_ = o.exclusive_;
    held_ = o.held_;
    o.held_ = false;
  }
  return *this;
}

TableLock::~TableLock() { Release(); }

void TableLock::Release() {
  if (!held_) return;
  // Cleared before the map lookup, so a second call, and the destructor after it, do nothing.
  held_ = false;
  auto& locks = Locks();
  auto it = locks.find(key_);
  if (it == locks.end()) return;
  LockEntry& e = it->second;
  if (exclusive_)
    e.exclusive = false;
  else
    --e.shared;
  // When the last holder leaves, closing the descriptor drops the flock and the entry is erased.
  if (!e.exclusive && e.shared <= 0) {
    ::close(e.fd);
    locks.erase(it);
  }
}

}  // namespace mrw::db
