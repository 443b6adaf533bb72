/*
 * Builds the transfer package from the work folder after a transfer. BuildPackage runs the step:
 * it writes info.rtf and local.usr from InfoRtfLines and LocalUsrLines, copies the attachments
 * through CopyAttachmentFolders, lists the files with PackageFileList and hands them to the
 * archive writer, which reports progress and checks for a cancel through ExportProgress.
 * ExportState is only read here: OrderIdMap, LetterFiles and Sources.
 */
#include "export/package.h"

#include <sys/stat.h>

#include <exception>

#include "archive/backup_file.h"
#include "archive/package.h"
#include "export/export_checks.h"
#include "export/locale_time.h"
#include "export/transfer.h"
#include "foundation/text_lines.h"
#include "foundation/html_message.h"
#include "foundation/errors.h"
#include "foundation/file_io.h"
#include "foundation/folders.h"
#include "foundation/guid.h"
#include "foundation/names.h"
#include "foundation/paths.h"

namespace mrw {
namespace {

constexpr std::string_view kWithMessage = "Der Sender hat weitere Infos hinterlegt:";
constexpr std::string_view kWithoutMessage = "Der Sender hat keine weiteren Infos hinterlegt.";
constexpr std::string_view kErrorPrefix = "Folgender Fehler ist aufgetreten:\r\n";
constexpr std::string_view kWriterFailed = "Creation of self extracting EXE failed or aborted";

constexpr const char* kFixedFiles[] = {"info.rtf",      "local.usr",     "Adressen.adi",
                                       "Adressen.adt",  "Adressen.adm",  "Auftraege.adi",
                                       "Auftraege.adt", "Auftraege.adm"};

}  // namespace

std::string MakePackageFileName(DateTime now) {
  // Uses the computer name, the user name and a fresh GUID, so two packages made in the same
  // minute still get different names.
  return MakePackageFileName(now, GetComputerNameStr(), GetUserNameStr(), NewGuid());
}

std::string MakePackageFileName(DateTime now, const std::string& computer, const std::string& user,
                                const std::string& guid) {
  return CleanFileName(ExportTimeStamp(now) + computer + "-" + user + "[" + guid + "].Qtf", false);
}

int64_t GetFileSize64(const std::string& path) {
  struct stat st {};
  // A folder or any other file that is not a regular file counts as missing, and so does a path
  // that stat cannot read.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::vector<std::string> LocalUsrLines(const PackageSource& source) {
  return {"{49DE51CE-4B66-4F67-AC13-360564A3F24A}",
          "Quillmar Auftrag Export",
          "[LOCAL]",
          "FirstOrderID2=" + source.first_order_id2,
          "FirstOrderID=" + std::to_string(source.first_order_id),
          "GUID=" + source.database_guid};
}

std::vector<std::string> InfoRtfLines(const std::optional<std::string>& message) {
  if (!message) return {std::string(kWithoutMessage)};
  // The header goes in front of the message's own lines, so a note of two lines gives three lines.
  std::vector<std::string> lines = SplitLines(*message);
  lines.insert(lines.begin(), std::string(kWithMessage));
  return lines;
}

std::vector<std::string> PackageFileList(const std::string& work_folder,
                                         const std::vector<std::string>& attachments,
                                         const ExportState& state) {
  const std::string folder = ExportFolder(work_folder);
  std::vector<std::string> list;
  for (const char* name : kFixedFiles) list.push_back(folder + name);
  list.insert(list.end(), attachments.begin(), attachments.end());
  list.insert(list.end(), state.LetterFiles.begin(), state.LetterFiles.end());
  return list;
}

std::vector<std::string> CopyAttachmentFolders(const std::string& host_folder,
                                               const std::string& work_folder,
                                               const ExportState& state,
                                               const RetryPolicy& copy_retry) {
  const std::string target_root = ExportFolder(work_folder) + "L2ROOT_ORDER/";
  // The host root recorded by the checks wins; when none was recorded, the host database folder is
  // used.
  const std::string host_root =
      state.Sources.host_root.empty() ? AddPathDelimiter(host_folder) : state.Sources.host_root;
  std::vector<std::string> targets;
  for (const OrderIdPair& pair : state.OrderIdMap) {
    // Each order's attachments go under its new export ID: host order 17 copied as export order 1
    // ends up in L2ROOT_ORDER/1/.
    const std::string target = target_root + std::to_string(pair.NewID) + "/";
    auto checked = state.Sources.orders.find(pair.OldID);
    // Orders the transfer checked bring what was found then; any other is checked now.
    std::vector<std::string> renamed;
    const std::vector<SourceFile> files = checked != state.Sources.orders.end()
                                              ? checked->second.attachments
                                              : CheckedAttachments(host_root, pair.OldID, renamed);
    for (const SourceFile& file : files) {
      // An attachment that cannot be written would otherwise be missing from the package
      // without anyone noticing.
      CopyCheckedFile(host_root, file, target + file.name, copy_retry);
      targets.push_back(target + file.name);
    }
  }
  return targets;
}

void BuildPackage(const PackageJob& job, const ExportState& state,
                  const std::optional<std::string>& note, ExportProgress& progress) {
  const std::string folder = ExportFolder(job.work_folder);
  const std::string info_rtf = folder + "info.rtf";
  if (!job.out_dir.empty()) {
    try {
      ForceFolders(job.out_dir);
    } catch (const std::exception&) {
      // Creating the package file below reports the real problem.
    }
  }

  // Deleted first so that an info.rtf from an earlier run is never packed; if saving the note
  // fails, the file stays missing and the default text is written in the try below.
  DeleteFileIfExists(info_rtf);
  if (note) {
    try {
      SaveStringsRetry(InfoRtfLines(note), info_rtf);
    } catch (const std::exception&) {
      // The default text below takes its place.
    }
  }

  const std::string path = (job.out_dir.empty() ? folder : job.out_dir) + job.file_name;
  std::vector<std::string> writer_errors;
  std::string writer_detail;  // which file and why, when the writer failed
  bool cancelled = false;
  try {
    SaveStringsRetry(LocalUsrLines(job.source), folder + "local.usr");
    if (!FileExistsEx(info_rtf)) SaveStringsRetry(InfoRtfLines(std::nullopt), info_rtf);

    std::vector<std::string> attachments =
        CopyAttachmentFolders(job.host_folder, job.work_folder, state, job.copy_retry);
    std::vector<std::string> files = PackageFileList(job.work_folder, attachments, state);

    // A file at the target path that cannot be removed stops the step before anything is written;
    // the catch below turns the FileCreateError into ExportFailed.
    if (!DeleteFileIfExists(path)) {
      throw FileCreateError("Datei " + path + " kann nicht erstellt werden");
    }

    progress.SetText(kPackingText);
    progress.SetMaximum(100);
    progress.SetPosition(0);
    archive::TBackupFile writer;
    archive::SetPackageSettings(writer);
    writer.OnProgress = [&](archive::TBackupFile&, const std::string&, std::uint8_t percent, bool& cont) {
      progress.SetPosition(percent);
      // The cancel check runs at each progress report; a cancel sets the flag checked after the
      // try and tells the writer through cont to stop.
      progress.Pump();
      if (progress.Cancelled()) {
        cancelled = true;
        cont = false;
      }
    };
    // The writer's error goes to the caller with the rest, not into a box of its own.
    writer.OnError = [&writer_errors](archive::TBackupFile&, int, const std::string& text) {
      if (!text.empty()) writer_errors.push_back(HtmlEscape(text));
    };
    // A true result ends the step; only a false one goes on to collect the writer's last error
    // detail.
    if (archive::WritePackage(writer, files, path)) return;
    writer_detail = writer.LastErrorDetail();
  } catch (const std::exception& e) {
    // Any exception from the steps above, including an attachment copy, becomes a single message
    // with the German error prefix, and the writer's collected errors are dropped.
    throw ExportFailed({std::string(kErrorPrefix) + HtmlEscape(e.what())});
  }
  // A cancel outranks the writer's errors: they are discarded, and the caller gets the cancel.
  if (cancelled) throw ExportFailed::Cancel();
  // The writer's fixed text stays; which file and why follow on the next line.
  writer_errors.push_back(std::string(kWriterFailed) + (writer_detail.empty() ? "" : "\r\n" + HtmlEscape(writer_detail)));
  // One writer error "X" and the detail "Y" give the messages "X", then the fixed text with "Y" on
  // its next line.
  throw ExportFailed(std::move(writer_errors));
}

}  // namespace mrw
