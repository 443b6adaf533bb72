// What an export checks before it writes anything, and the files it found doing so.
//
// CheckBeforeTransfer runs once at the start of the transfer, before the first file lands
// in the work folder. It refuses the export, with one message saying why, when
//   - a host table the export reads (orders, addresses: .ADT with its indexes, .ADM, .ADI)
//     is damaged (files up to 64 MB are read page by page; larger ones would make the
//     cost follow the database rather than the orders exported, and are passed over; on
//     the server kind the server guards its own pages);
//   - a letter or attachment of a chosen order, or the folder it lies in, cannot be read,
//     or is no regular file;
//   - a letter or attachment is reached through a link that leads outside the host
//     database folder (the export refuses rather than drop the file: the receiver would
//     otherwise miss it without anyone noticing);
//   - a file's name cannot go into the package (no Windows-1252 form, too long).
// A name a Windows file system cannot create is cleaned (PackageName) and made unique in
// its package folder; the renamed files are listed for the user.
//
// What it finds (per chosen order: letters, attachments, their package names) is kept in
// the export state; the transfer and the package copy exactly these files, each opened
// anew without following links, so a file swapped for a link meanwhile fails the copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/file_io.h"

namespace mrw {

struct TransferContext;
struct ExportState;

// One file of the host database folder the package will carry.
struct SourceFile {
  std::string path;  // every link resolved; inside the host database folder
  std::string name;  // its name in the package
};

struct OrderSources {
  std::optional<SourceFile> first_letter;
  std::optional<SourceFile> last_letter;
  std::vector<SourceFile> attachments;  // sorted by name, ignoring letter case
};

struct ExportSources {
  std::string host_root;  // the host database folder, resolved, ending in "/"
  std::unordered_map<int32_t, OrderSources> orders;  // by host order ID
  std::vector<std::string> renamed;  // "old name -> package name" (with the order's folder)
};

// The checks above; fills state.Sources. Throws ExportFailed with the one message for the
// user when the export must not begin (Kind::Cancelled when the user cancelled meanwhile).
void CheckBeforeTransfer(TransferContext& context, ExportState& state);

// The same without the message: throws mrw::Error with the German text.
ExportSources CheckExportSources(TransferContext& context);

// The attachments of one host order (folder host + "L2ROOT_ORDER/" + ID), checked as
// above; the names given are unique in the order's package folder, and renamed files are
// added to `renamed`.
std::vector<SourceFile> CheckedAttachments(const std::string& host_root, int32_t order_id,
                                           std::vector<std::string>& renamed);

// Copies a checked file to `target`, opening it again inside `host_root` without
// following links. Throws mrw::Error naming the file when it cannot be read now, and
// FileCreateError when the target cannot be written after the copy's attempts.
void CopyCheckedFile(const std::string& host_root, const SourceFile& file, const std::string& target,
                     const RetryPolicy& retry);

// The note about renamed files for the user (HTML), "" when none was renamed.
std::string RenamedFilesNote(const ExportSources& sources);

}  // namespace mrw
