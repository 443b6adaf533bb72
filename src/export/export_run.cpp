#include "export/export_run.h"

#include <exception>

#include "export/export_log.h"
#include "export/export_tables.h"
#include "export/transfer.h"
#include "foundation/paths.h"

namespace mrw {

ExportRun::ExportRun(std::string work_folder)
    : work_folder_(AddPathDelimiter(std::move(work_folder))),
      export_orders_(export_connection_, "Auftraege.ADT"),
      export_addresses_(export_connection_, "Adressen.ADT") {}

ExportRun::~ExportRun() {
  // Nothing of the export may stay behind; errors are not reported.
  try {
    export_connection_.Close();
    DeleteExportTables(ExportFolder(work_folder_));
    ExportReset(state_, export_connection_, work_folder_);
  } catch (const std::exception&) {
  }
}

void ExportRun::Reset() { ExportReset(state_, export_connection_, work_folder_); }

void ExportRun::Transfer(ExportHost& host, const std::vector<db::Bookmark>& chosen,
                         ExportProgress& progress) {
  // Walking the whole view, it must be read anew: rows other workstations removed
  // meanwhile must not be exported by their old positions. Chosen rows need no new read
  // (it would cost a pass over the view): each is checked against the files as the
  // transfer goes to it.
  if (chosen.empty()) host.orders.Refresh();
  TransferContext context{host.connection, host.orders,     host.addresses,    chosen,
                          export_connection_, export_orders_, export_addresses_, work_folder_,
                          progress};
  context.copy_retry = copy_retry;
  TransferOrders(context, state_);
}

std::string ExportRun::Pack(const ExportHost& host, const std::string& out_dir,
                            const std::string& file_name, const std::optional<std::string>& note,
                            ExportProgress& progress) {
  PackageJob job;
  job.work_folder = work_folder_;
  job.host_folder = host.folder;
  job.source = host.source;
  job.out_dir = out_dir;
  job.file_name = file_name;
  job.copy_retry = copy_retry;
  BuildPackage(job, state_, note, progress);
  return (out_dir.empty() ? ExportFolder(work_folder_) : out_dir) + file_name;
}

void ExportRun::Log(ExportHost& host, const std::string& action, const std::function<DateTime()>& now) {
  LogExport(host.connection, host.orders, state_, action, now);
}

}  // namespace mrw
