// One export as a job: the work folder, the export database (connection and tables) and
// the export state belong to it from its creation to its destruction. Its caller runs the
// steps in order and talks to the user; the job never does.
//
//   Reset     forget the last export: empty the state, remove the export database folder
//   Transfer  copy the chosen host orders into a fresh export database
//   Pack      write the transfer package from it, with the sender's note
//   Log       mark the exported orders in the host table and append their log block
//
// Transfer and Pack report progress and ask whether to stop through ExportProgress, and
// throw ExportFailed with the messages for the user when they do not finish; a cancel
// leaves no package behind, and Reset removes the work files. Log is all or nothing (see
// LogExport). Destruction closes the export database and removes the work folder's "MRW/".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/table.h"
#include "export/export_failure.h"
#include "export/export_progress.h"
#include "export/export_state.h"
#include "export/package.h"
#include "foundation/dates.h"
#include "foundation/file_io.h"

namespace mrw {

// The question after the transfer whether the sender wants to leave a note (info.rtf).
inline constexpr const char* kNoteQuestion = "<B>Möchten Sie weitere Informationen für diesen Export hinterlegen?";

// The host database an export reads and marks.
struct ExportHost {
  db::Connection& connection;
  db::Table& orders;     // open, filtered as the grid shows it
  db::Table& addresses;  // "Adressen.ADT" of the connection (opened when closed)
  std::string folder;    // the host database folder, ending in "/"
  PackageSource source;  // what local.usr says about it
};

class ExportRun {
 public:
  // `work_folder`: GetTempFolder("mrw_root") for the wizard, a folder of its own for a
  // process that may run beside it.
  explicit ExportRun(std::string work_folder);
  ~ExportRun();
  ExportRun(const ExportRun&) = delete;
  ExportRun& operator=(const ExportRun&) = delete;

  const std::string& work_folder() const { return work_folder_; }
  const ExportState& state() const { return state_; }
  db::Connection& export_connection() { return export_connection_; }
  db::Table& export_orders() { return export_orders_; }
  db::Table& export_addresses() { return export_addresses_; }

  void Reset();

  // Transfers the rows at `chosen` (the grid's marks in marking order), or every row of
  // the host order table's view when it is empty, after the checks of export_checks.h
  // passed (nothing is written before). The host order table is read as it is now
  // (refreshed first), not as the grid last showed it.
  void Transfer(ExportHost& host, const std::vector<db::Bookmark>& chosen, ExportProgress& progress);

  // Writes the package of the last transfer to out_dir + file_name (out_dir "" = the
  // export folder) and returns its path. `note` is the sender's message, nullopt for none.
  std::string Pack(const ExportHost& host, const std::string& out_dir, const std::string& file_name,
                   const std::optional<std::string>& note, ExportProgress& progress);

  // Marks and logs the orders of the last transfer with `action` (LogExport).
  void Log(ExportHost& host, const std::string& action, const std::function<DateTime()>& now);

  // The attempts of each letter and attachment copy's target (tests shorten the waits).
  RetryPolicy copy_retry = CopyRetry();

 private:
  std::string work_folder_;
  db::Connection export_connection_;
  db::Table export_orders_;
  db::Table export_addresses_;
  ExportState state_;
};

}  // namespace mrw
