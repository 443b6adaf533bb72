/*
 * Wraps libpq for the remote tables: result accessors that parse the server's text form,
 * connection set-up with fixed defaults, and statement execution. Exec sends every statement
 * through Run, whose Prepare leaves a statement's first run unprepared, prepares it on its second
 * and caches the name per session. When the connection breaks, Exec reconnects; outside a
 * transaction it retries once, and inside one it marks the transaction lost, so every later Exec
 * throws until a ROLLBACK clears the mark. ExecAlone wraps one statement in a savepoint, sent in
 * pipeline mode, so its failure leaves the open transaction usable. Failures become Error with the
 * caller's context and the server's reason on one line.
 */
#include "db/pg_util.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "foundation/errors.h"

namespace mrw::db {

int64_t PgResult::Int(int row, int col) const {
  std::string_view t = Text(row, col);
  int64_t v = 0;
  // The from_chars result is not checked: unreadable text gives 0, and leading digits are kept
  // ("12x" gives 12).
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

double PgResult::Double(int row, int col) const {
  std::string_view t = Text(row, col);
  // PostgreSQL's text for infinite double precision values is mapped straight to HUGE_VAL.
  if (t == "Infinity") return HUGE_VAL;
  if (t == "-Infinity") return -HUGE_VAL;
  double v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

std::string PgResult::Bytes(int row, int col) const {
  size_t n = 0;
  // PQunescapeBytea allocates the decoded bytes, so they are copied into the string before
  // PQfreemem releases them; a null return throws.
  unsigned char* p = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_.get(), row, col)), &n);
  if (!p) throw Error("Inhalt eines Binärfelds kann nicht gelesen werden");
  std::string out(reinterpret_cast<char*>(p), n);
  PQfreemem(p);
  return out;
}

int64_t PgResult::Affected() const {
  // No result, or an empty count text, gives 0.
  const char* t = r_ ? PQcmdTuples(r_.get()) : "";
  return *t ? std::strtoll(t, nullptr, 10) : 0;
}

namespace {
// libpq's message on one line, without its trailing line break.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Inner line breaks become spaces: "ERROR: x\nDETAIL: y\n" gives "ERROR: x DETAIL: y".
  for (char& ch : text)
    if (ch == '\n') ch = ' ';
  return text;
}

// PQconnectdbParams returns null only when libpq cannot allocate the connection object, hence the
// memory text.
std::string Reason(PGconn* c) { return c ? OneLine(PQerrorMessage(c)) : "kein Speicher für die Verbindung"; }
}  // namespace

PgConn::PgConn(const std::string& conninfo, const std::string& context) { Connect(conninfo, context); }

PgConn::PgConn(std::unique_ptr<PgConn> session, const std::string& conninfo, const std::string& context) {
  // Only a connected, idle session is taken over; one inside a transaction would carry it into
  // this table, so a new connection is made instead. next_statement_ comes along so new names do
  // not clash with those already prepared.
  if (session && session->c_ && PQstatus(session->c_) == CONNECTION_OK && !session->InTransaction()) {
    c_ = std::exchange(session->c_, nullptr);
    prepared_ = std::move(session->prepared_);
    next_statement_ = session->next_statement_;
    return;
  }
  Connect(conninfo, context);
}

void PgConn::Connect(const std::string& conninfo, const std::string& context) {
  // Keywords before "dbname" are defaults: the expanded connection string overrides them.
  std::vector<const char*> keys, values;
  // An explicit connect_timeout would override PGCONNECT_TIMEOUT, so the 10-second default is
  // added only when the variable is unset.
  if (!std::getenv("PGCONNECT_TIMEOUT")) {
    keys.push_back("connect_timeout");
    values.push_back("10");
  }
  keys.push_back("application_name");
  values.push_back("marrowby");
  // Text in and out is UTF-8 whatever the server or the environment prefer (a
  // connection parameter, so a reconnect keeps it).
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back("dbname");
  values.push_back(conninfo.c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);
  c_ = PQconnectdbParams(keys.data(), values.data(), 1);
  // libpq allocates a PGconn even for a failed attempt, so it is finished here before throwing.
  if (!c_ || PQstatus(c_) != CONNECTION_OK) {
    std::string reason = Reason(c_);
    if (c_) PQfinish(c_);
    c_ = nullptr;
    throw Error(context + ": " + reason);
  }
  // Notices ("does not exist, skipping") are no business of the user's.
  PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
}

PgConn::~PgConn() {
  if (c_) PQfinish(c_);
}

namespace {

// Builds the parallel arrays libpq takes. A null parameter keeps a null pointer, which libpq sends
// as SQL NULL. The pointers refer into `params`, which must outlive the call.
struct BoundParams {
  explicit BoundParams(const std::vector<PgParam>& params)
      : values(params.size()), lengths(params.size()), formats(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (!params[i].text) continue;
      values[i] = params[i].text->data();
      lengths[i] = static_cast<int>(params[i].text->size());
      formats[i] = params[i].binary ? 1 : 0;
    }
  }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
};

bool Succeeded(const PGresult* r) {
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

// The error of a failed statement as the engine reports it.
[[noreturn]] void ThrowFailed(PGconn* c, const PGresult* r, const std::string& context) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const std::string reason = r && *PQresultErrorMessage(r) ? OneLine(PQresultErrorMessage(r)) : Reason(c);
  // Lock timeout and deadlock both become the engine's lock text, so callers see the same message
  // as for a locally locked table.
  if (state && (state == kLockNotAvailable || state == kDeadlockDetected))
    throw Error(context + ": die Tabelle wird von einem anderen Benutzer gesperrt (" + reason + ")");
  throw Error(context + ": " + reason);
}

}  // namespace

PGresult* PgConn::Prepare(const std::string& sql, size_t n_params, std::string& name) {
  auto it = prepared_.find(sql);
  // Seen twice already and prepared: run by name.
  if (it != prepared_.end() && !it->second.empty()) {
    name = it->second;
    return nullptr;
  }
  // At 256 cached texts, DEALLOCATE ALL drops every statement on the server and the cache starts
  // over, so both stay bounded.
  if (it == prepared_.end()) {
    // The first run of a statement goes unprepared, in one round trip; most statements
    // that come once (a table's structure, a view's first page) never come again.
    if (prepared_.size() >= 256) {
      PgResult(PQexec(c_, "DEALLOCATE ALL"));
      prepared_.clear();
    }
    prepared_.emplace(sql, std::string());
    name.clear();
    return nullptr;
  }
  // Second run: prepare under a new name. If preparing fails, the entry keeps "" and the next run
  // tries again.
  name = "mrw_" + std::to_string(next_statement_++);
  PGresult* p = PQprepare(c_, name.c_str(), sql.c_str(), static_cast<int>(n_params), nullptr);
  if (!Succeeded(p)) return p;
  PQclear(p);
  it->second = name;
  return nullptr;
}

PGresult* PgConn::Run(const std::string& sql, const std::vector<PgParam>& params) {
  // Statements without parameters bypass the cache and always run unprepared.
  if (params.empty()) return PQexecParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  std::string name;
  if (PGresult* failed = Prepare(sql, params.size(), name)) return failed;
  BoundParams b(params);
  if (name.empty())
    return PQexecParams(c_, sql.c_str(), static_cast<int>(params.size()), nullptr, b.values.data(), b.lengths.data(),
                        b.formats.data(), 0);
  return PQexecPrepared(c_, name.c_str(), static_cast<int>(params.size()), b.values.data(), b.lengths.data(),
                        b.formats.data(), 0);
}

bool PgConn::Reconnect() {
  constexpr auto kPause = std::chrono::seconds(10);
  // reconnecting_ stops recursion, since on_reconnect_ may call Exec, which could fail into
  // Reconnect again. After a failed attempt, calls within the 10-second pause return false at
  // once.
  if (reconnecting_ || std::chrono::steady_clock::now() < next_attempt_) return false;
  reconnecting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{reconnecting_};
  // PQreset reconnects with the original parameters, so client_encoding and the rest carry over.
  PQreset(c_);
  if (PQstatus(c_) != CONNECTION_OK) {
    next_attempt_ = std::chrono::steady_clock::now() + kPause;
    return false;
  }
  prepared_.clear();  // they went with the old session
  next_statement_ = 0;
  if (on_reconnect_) on_reconnect_();
  return true;
}

void PgConn::ThrowLost(const std::string& context, const std::string& reason) {
  throw Error(context + ": die Verbindung zum Server wurde unterbrochen, die offene Transaktion ist verloren (" +
              reason + ")");
}

void PgConn::LoseTransaction(const std::string& context) {
  // The reason is taken before Reconnect replaces the connection's error message.
  const std::string reason = OneLine(PQerrorMessage(c_));
  lost_transaction_ = true;
  Reconnect();
  ThrowLost(context, reason);
}

void PgConn::CheckTexts(const std::vector<PgParam>& params, const std::string& context) {
  // libpq ends a text parameter at its first NUL: the rest would be lost unseen.
  for (const PgParam& p : params)
    if (!p.binary && p.text && p.text->find('\0') != std::string::npos)
      throw Error(context + ": ein Text mit NUL-Zeichen kann auf dem Server nicht gespeichert oder gesucht werden");
}

PgResult PgConn::Exec(const std::string& sql, const std::vector<PgParam>& params, const std::string& context) {
  if (!c_) throw Error(context + ": keine Verbindung zum Server");
  CheckTexts(params, context);
  // The server has already rolled back the lost transaction, so a ROLLBACK only clears the mark,
  // returns an empty result and sends nothing.
  if (lost_transaction_) {
    // Only the rollback ends the lost transaction; anything else would run outside it.
    if (sql == "ROLLBACK") {
      lost_transaction_ = false;
      return PgResult();
    }
    ThrowLost(context, "noch nicht zurückgesetzt");
  }
  // Taken before the statement runs, because once the connection breaks, its status no longer
  // shows whether a transaction was open.
  const bool idle = PQstatus(c_) != CONNECTION_OK || PQtransactionStatus(c_) == PQTRANS_IDLE;
  PgResult result(Run(sql, params));
  if (!result.Ok() && PQstatus(c_) == CONNECTION_BAD) {
    const std::string reason = OneLine(PQerrorMessage(c_));
    if (!idle) {
      // A ROLLBACK that breaks loses nothing: reconnect and return an empty result.
      if (sql != "ROLLBACK") LoseTransaction(context);
      Reconnect();
      return PgResult();  // the server has rolled back already
    }
    // The retry's result passes the same check below, so a second failure throws normally.
    if (!Reconnect()) throw Error(context + ": die Verbindung zum Server wurde unterbrochen (" + reason + ")");
    result = PgResult(Run(sql, params));
  }
  if (!result.Ok()) ThrowFailed(c_, result.get(), context);
  return result;
}

PgResult PgConn::ExecAlone(const std::string& sql, const std::vector<PgParam>& params, const std::string& context) {
  if (!c_) throw Error(context + ": keine Verbindung zum Server");
  // Outside a transaction no savepoint is needed. With a lost transaction, Exec throws the lost
  // text.
  if (!InTransaction() || lost_transaction_) return Exec(sql, params, context);
  CheckTexts(params, context);
  std::string name;
  // Preparing runs before pipeline mode, since libpq allows no synchronous PQprepare inside a
  // pipeline.
  if (PgResult failed(Prepare(sql, params.size(), name)); failed.get()) {
    if (PQstatus(c_) == CONNECTION_BAD) LoseTransaction(context);
    ThrowFailed(c_, failed.get(), context);
  }
  BoundParams b(params);
  // Savepoint, statement and release in one round trip (libpq's pipeline mode).
  if (!PQenterPipelineMode(c_)) throw Error(context + ": " + PQerrorMessage(c_));
  PQsendQueryParams(c_, "SAVEPOINT mrw_statement", 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (name.empty()) {
    PQsendQueryParams(c_, sql.c_str(), static_cast<int>(params.size()), nullptr, b.values.data(), b.lengths.data(),
                      b.formats.data(), 0);
  } else {
    PQsendQueryPrepared(c_, name.c_str(), static_cast<int>(params.size()), b.values.data(), b.lengths.data(),
                        b.formats.data(), 0);
  }
  PQsendQueryParams(c_, "RELEASE SAVEPOINT mrw_statement", 0, nullptr, nullptr, nullptr, nullptr, 0);
  PQpipelineSync(c_);
  // Each queued query yields its results and then a null; the first is kept and the rest cleared.
  // After a failure, the later queries report PGRES_PIPELINE_ABORTED, which Ok rejects.
  PgResult results[3];
  for (PgResult& out : results) {
    PGresult* first = nullptr;
    while (PGresult* r = PQgetResult(c_)) {
      if (!first) {
        first = r;
      } else {
        PQclear(r);
      }
    }
    out = PgResult(first);
  }
  // Drains up to the sync marker so the connection can leave pipeline mode.
  while (PGresult* r = PQgetResult(c_)) {  // the sync's own result
    const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    if (sync) break;
  }
  PQexitPipelineMode(c_);
  if (PQstatus(c_) == CONNECTION_BAD) LoseTransaction(context);
  if (!results[0].Ok()) ThrowFailed(c_, results[0].get(), context);
  // The queued RELEASE was aborted along with the statement. Rolling back to the savepoint and
  // releasing it restores the transaction. Errors here are swallowed so the statement's own error
  // is the one thrown.
  if (!results[1].Ok()) {
    try {
      Exec("ROLLBACK TO SAVEPOINT mrw_statement", context);
      Exec("RELEASE SAVEPOINT mrw_statement", context);
    } catch (const Error&) {
    }
    ThrowFailed(c_, results[1].get(), context);
  }
  if (!results[2].Ok()) ThrowFailed(c_, results[2].get(), context);
  return results[1];
}

void PgConn::ExecScript(const std::string& sql, const std::string& context) {
  if (!c_) throw Error(context + ": keine Verbindung zum Server");
  // Runs as a plain PQexec, with no reconnect or lost-transaction handling. PQexec stops at the
  // first failing statement and returns its error.
  PGresult* r = PQexec(c_, sql.c_str());
  PgResult keep(r);
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw Error(context + ": " + Reason(c_));
}

bool PgConn::InTransaction() const {
  // A lost transaction still counts as open, so callers go on to send the ROLLBACK that clears it.
  return lost_transaction_ || (c_ && PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) != PQTRANS_IDLE);
}

std::string PgIdent(std::string_view name) {
  // ab"c becomes "ab""c".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace mrw::db
