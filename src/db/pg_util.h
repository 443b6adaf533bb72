// Thin RAII helpers over libpq for the remote server kind (internal to the engine).
// Every failure becomes mrw::Error carrying the given German context and the server's
// reason. Statements always send their values as bound parameters, never inside the SQL.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mrw::db {

// One bound parameter: null, or its text form; `binary` sends the bytes as they are
// (for bytea).
struct PgParam {
  std::optional<std::string> text;
  bool binary = false;
  static PgParam Null() { return {}; }
  static PgParam Text(std::string s) { return {std::move(s), false}; }
  static PgParam Int(int64_t v) { return {std::to_string(v), false}; }
  static PgParam Bytes(std::string s) { return {std::move(s), true}; }
};

class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(PGresult* r) : r_(r, &PQclear) {}
  int Rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  bool IsNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string_view Text(int row, int col) const {
    return {PQgetvalue(r_.get(), row, col), static_cast<size_t>(PQgetlength(r_.get(), row, col))};
  }
  int64_t Int(int row, int col) const;
  double Double(int row, int col) const;
  std::string Bytes(int row, int col) const;  // a bytea column in text (hex) form
  // Rows changed by an INSERT, UPDATE or DELETE.
  int64_t Affected() const;
  bool Ok() const {
    ExecStatusType st = r_ ? PQresultStatus(r_.get()) : PGRES_FATAL_ERROR;
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  }
  const PGresult* get() const { return r_.get(); }

 private:
  std::shared_ptr<PGresult> r_;
};

// SQLSTATE of a lock wait that ran out (lock_timeout) and of a deadlock.
inline constexpr std::string_view kLockNotAvailable = "55P03";
inline constexpr std::string_view kDeadlockDetected = "40P01";


class PgConn {
 public:
  PgConn() = default;
  // Connects with the libpq connection string `conninfo`. Without a connect_timeout in
  // it or in PGCONNECT_TIMEOUT, 10 seconds bound the attempt. Throws
  // mrw::Error(context + ": " + the server's reason).
  PgConn(const std::string& conninfo, const std::string& context);
  // Goes on with `session` when it is connected (what it prepared stays prepared), else
  // connects as above. A connection costs the server a new process: a table opened right
  // after the server was reached uses the session that reached it.
  PgConn(std::unique_ptr<PgConn> session, const std::string& conninfo, const std::string& context);
  ~PgConn();
  PgConn(PgConn&& o) = delete;
  PgConn& operator=(PgConn&& o) = delete;
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  explicit operator bool() const { return c_ != nullptr; }
  PGconn* get() const { return c_; }

  // Runs one statement with $1.. parameters (prepared on first use and kept, as the
  // engine runs the same few statements over and over). A lock wait that ran out becomes
  // the engine's lock text ("... wird von einem anderen Benutzer gesperrt"). A text
  // parameter holding a NUL character is refused (the server's text cannot hold one).
  //
  // A lost connection (server restarted, network gone) is connected again. Outside a
  // transaction the statement then runs once more, so reading goes on (the engine writes
  // only inside transactions, so no change is sent twice). Inside one the
  // transaction is gone with the session: the statement fails, and so does every further
  // one until ROLLBACK, so a COMMIT can never report the lost changes as stored.
  PgResult Exec(const std::string& sql, const std::vector<PgParam>& params, const std::string& context);
  PgResult Exec(const std::string& sql, const std::string& context) { return Exec(sql, {}, context); }
  // Exec inside an open transaction so that its failure undoes only this statement and
  // leaves the transaction usable (a savepoint around it, sent in one round trip).
  // Outside a transaction the same as Exec.
  PgResult ExecAlone(const std::string& sql, const std::vector<PgParam>& params, const std::string& context);
  // Runs several statements without parameters (schema set-up).
  void ExecScript(const std::string& sql, const std::string& context);
  // True while a transaction block is open on the connection (or was lost with it and
  // has not been rolled back yet).
  bool InTransaction() const;
  // Runs after the connection has been made again (before the failed statement is
  // retried): restores what the session held, such as advisory locks.
  void OnReconnect(std::function<void()> restore) { on_reconnect_ = std::move(restore); }

 private:
  // Prepares (when new) and runs the statement; the result of whichever step failed.
  PGresult* Run(const std::string& sql, const std::vector<PgParam>& params);
  void Connect(const std::string& conninfo, const std::string& context);
  // After a failure on a connection that has broken: connects again and restores the
  // session. False when the server cannot be reached: the connection stays broken, and
  // statements fail at once for a while before the next attempt (an attempt may wait the
  // whole connect timeout, and a grid asks for row after row).
  bool Reconnect();
  [[noreturn]] void ThrowLost(const std::string& context, const std::string& reason);
  // The connection broke inside a transaction: connects again and throws.
  [[noreturn]] void LoseTransaction(const std::string& context);
  static void CheckTexts(const std::vector<PgParam>& params, const std::string& context);

  // Prepares `sql` on this session when it comes a second time; `name` becomes its
  // statement name ("" when it is to run unprepared). The failed result when preparing
  // failed, else nullptr.
  PGresult* Prepare(const std::string& sql, size_t n_params, std::string& name);

  PGconn* c_ = nullptr;
  // SQL -> its statement name; "" for a statement run once so far, unprepared.
  std::unordered_map<std::string, std::string> prepared_;
  size_t next_statement_ = 0;  // the number in the next statement's name
  std::function<void()> on_reconnect_;
  bool lost_transaction_ = false;
  bool reconnecting_ = false;
  std::chrono::steady_clock::time_point next_attempt_{};
};

// "x" -> "\"x\"" with inner quotes doubled.
std::string PgIdent(std::string_view name);

}  // namespace mrw::db
