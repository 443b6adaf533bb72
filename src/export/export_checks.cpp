#include "export/export_checks.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <unordered_map>

#include "db/failure_reason.h"
#include "export/component_stream.h"
#include "export/export_failure.h"
#include "export/export_state.h"
#include "export/package_names.h"
#include "export/transfer.h"
#include "foundation/codepage.h"
#include "foundation/contained_folder.h"
#include "foundation/errno_reason.h"
#include "foundation/errors.h"
#include "foundation/html_message.h"
#include "foundation/paths.h"

namespace mrw {
namespace {

// Checking a table file page by page costs about as much as reading it once (some 8 ms
// per MB). Up to this size per file (the order memo file of some 130,000 orders) the
// checks stay around a second for the export as a whole; larger files are passed over, so
// one order out of a million costs what one order costs. Damage in them shows only where
// SQLite notices it on reading.
constexpr int64_t kCheckedTableFileBytes = 64 << 20;

constexpr std::string_view kRefusedText =
    "<B>Der Export wurde nicht begonnen.</B>\r\n"
    "Folgender Fehler ist aufgetreten:\r\n";

// A name as the user can read it in a message: control characters shown as "?".
std::string Printable(const std::string& name) {
  std::string out = name;
  for (char& ch : out)
    if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
  return out;
}

[[noreturn]] void Refuse(const std::string& what, const std::string& path, int error) {
  if (error == EXDEV) {
    throw Error(what + " " + Printable(path) + " verweist auf eine Stelle außerhalb des Datenbankordners");
  }
  // EINVAL: a FIFO, a device or the like under the name.
  throw Error(what + " " + Printable(path) + " kann nicht gelesen werden: " +
              (error == EINVAL ? std::string("keine gewöhnliche Datei") : ErrnoReason(error)));
}

// Opens a resolved file once, so a file that cannot be read is refused now rather than
// found missing from the package later.
void RequireReadable(const ContainedFolder& host, const std::string& shown, const std::string& resolved,
                     bool folder) {
  int error = 0;
  UniqueFd fd = host.OpenResolved(resolved, folder, error);
  if (!fd.valid()) Refuse(folder ? "Der Ordner" : "Die Datei", shown, error);
}

// The host path a package name came from, for the user: relative to the host folder.
std::string Shown(const std::string& host_folder, const std::string& path) {
  return path.starts_with(host_folder) ? path.substr(host_folder.size()) : path;
}

// Letters of one letter folder: the exact name first (one look-up, whatever the folder's
// size); the folder is listed only when a name misses, to find it in another letter case.
class LetterLookup {
 public:
  LetterLookup(const ContainedFolder& host, const std::string& host_folder, std::string_view letter_folder)
      : host_(host), host_folder_(host_folder), letter_folder_(letter_folder) {}

  // The letter NAME.RVF as found (any letter case), or "" when there is none.
  std::string Find(const std::string& name) {
    if (folder_.empty()) folder_ = LetterFolderPath(host_folder_, letter_folder_);
    const std::string file = name + ".RVF";
    std::string path = folder_ + file;
    int error = 0;
    if (!host_.Resolve(path, error).empty()) return path;
    if (error != ENOENT) Refuse("Die Datei", path, error);
    if (file.find('/') != std::string::npos) {
      // Names with a folder part are rare; the file system resolves their case.
      path = ResolveNameCase(path);
      host_.Resolve(path, error);
      return error == 0 ? path : "";
    }
    if (!listed_) List();
    auto it = by_upper_.find(Utf8AnsiUpper(file));
    return it == by_upper_.end() ? "" : folder_ + it->second;
  }

 private:
  void List() {
    listed_ = true;
    int error = 0;
    std::string resolved = host_.Resolve(folder_, error);
    if (resolved.empty()) {
      if (error == ENOENT) return;
      Refuse("Der Ordner", RemovePathDelimiter(folder_), error);
    }
    UniqueFd dir = host_.OpenResolved(resolved, true, error);
    if (!dir.valid()) Refuse("Der Ordner", RemovePathDelimiter(folder_), error);
    std::vector<ContainedFolder::Entry> entries;
    std::string bad;
    if (!host_.ListFiles(dir.get(), resolved, entries, error, bad)) {
      if (error == EXDEV) Refuse("Die Datei", bad, error);
      Refuse("Der Ordner", RemovePathDelimiter(folder_), error);
    }
    for (const auto& entry : entries) {
      std::string upper = Utf8AnsiUpper(entry.name);
      auto it = by_upper_.find(upper);
      // The first in byte order wins, whatever order the folder lists them in.
      if (it == by_upper_.end() || entry.name < it->second) by_upper_[upper] = entry.name;
    }
  }

  const ContainedFolder& host_;
  std::string host_folder_;
  std::string_view letter_folder_;
  std::string folder_;  // made (when missing) on the first letter asked for
  bool listed_ = false;
  std::unordered_map<std::string, std::string> by_upper_;
};

// All letters go into one package folder per kind; the same letter of two orders keeps
// one name.
class LetterNames {
 public:
  explicit LetterNames(std::string_view folder) : folder_(folder) {}

  SourceFile Name(const ContainedFolder& host, const std::string& host_folder, const std::string& path,
                  std::vector<std::string>& renamed) {
    int error = 0;
    std::string resolved = host.Resolve(path, error);
    if (resolved.empty()) Refuse("Die Datei", path, error);
    RequireReadable(host, path, resolved, false);
    if (auto it = by_source_.find(resolved); it != by_source_.end()) return {resolved, it->second};
    const std::string original = ExtractFileName(path);
    std::string name = names_.Take(PackageName(original, path), path);
    if (name != original) renamed.push_back(Printable(Shown(host_folder, path)) + " -> " + std::string(folder_) + name);
    by_source_.emplace(resolved, name);
    return {resolved, name};
  }

 private:
  std::string_view folder_;
  PackageFolderNames names_;
  std::unordered_map<std::string, std::string> by_source_;
};

}  // namespace

std::vector<SourceFile> CheckedAttachments(const std::string& host_root, int32_t order_id,
                                           std::vector<std::string>& renamed) {
  ContainedFolder host(host_root);
  const std::string folder =
      AddPathDelimiter(ResolveNameCase(host.root() + "L2ROOT_ORDER")) + std::to_string(order_id);
  int error = 0;
  std::string resolved = host.Resolve(folder, error);
  if (resolved.empty()) {
    if (error == ENOENT) return {};
    Refuse("Der Ordner", folder, error);
  }
  UniqueFd dir = host.OpenResolved(resolved, true, error);
  if (!dir.valid()) Refuse("Der Ordner", folder, error);
  std::vector<ContainedFolder::Entry> entries;
  std::string bad;
  if (!host.ListFiles(dir.get(), resolved, entries, error, bad)) {
    if (error == EXDEV) Refuse("Die Datei", bad, error);
    Refuse("Der Ordner", folder, error);
  }
  // The package lists them by name without regard to case, whatever the folder's order.
  std::vector<std::pair<std::string, size_t>> keyed;
  for (size_t i = 0; i < entries.size(); ++i) keyed.emplace_back(Utf8AnsiUpper(entries[i].name), i);
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : entries[a.second].name < entries[b.second].name;
  });
  // Names that need no cleaning are taken first, so a cleaned name that meets one of them
  // is the one that gets the suffix.
  std::vector<std::string> clean(keyed.size());
  for (size_t k = 0; k < keyed.size(); ++k) {
    const ContainedFolder::Entry& entry = entries[keyed[k].second];
    clean[k] = PackageName(entry.name, folder + "/" + entry.name);
  }
  PackageFolderNames names;
  std::vector<std::string> given(keyed.size());
  for (bool cleaned : {false, true}) {
    for (size_t k = 0; k < keyed.size(); ++k) {
      const ContainedFolder::Entry& entry = entries[keyed[k].second];
      if ((clean[k] != entry.name) == cleaned) given[k] = names.Take(clean[k], folder + "/" + entry.name);
    }
  }
  std::vector<SourceFile> out;
  const std::string package_folder = "L2ROOT_ORDER/" + std::to_string(order_id) + "/";
  for (size_t k = 0; k < keyed.size(); ++k) {
    const ContainedFolder::Entry& entry = entries[keyed[k].second];
    RequireReadable(host, folder + "/" + entry.name, entry.resolved, false);
    if (given[k] != entry.name) renamed.push_back(package_folder + Printable(entry.name) + " -> " + given[k]);
    out.push_back({entry.resolved, std::move(given[k])});
  }
  return out;
}

ExportSources CheckExportSources(TransferContext& c) {
  // Damage found while copying would leave a part of the orders exported; found here,
  // nothing has been written yet.
  c.host_orders.CheckWhole(kCheckedTableFileBytes);
  if (!c.host_addresses.IsOpen()) {
    try {
      c.host_addresses.Open();
    } catch (const Error&) {
      // A missing or unopenable address table fails the export database's set-up, which
      // tells the user in its own words.
    }
  }
  if (c.host_addresses.IsOpen()) c.host_addresses.CheckWhole(kCheckedTableFileBytes);

  const std::string host_folder = AddPathDelimiter(c.host_connection.Folder());
  ContainedFolder host(host_folder);
  ExportSources sources;
  sources.host_root = host.root();
  LetterLookup first_lookup(host, host_folder, kFirstLetterFolder);
  LetterLookup last_lookup(host, host_folder, kLastLetterFolder);
  LetterNames first_names(kFirstLetterFolder);
  LetterNames last_names(kLastLetterFolder);

  db::Table& orders = c.host_orders;
  const bool with_extb = orders.HasField("EXTB");
  size_t visited = 0;
  auto visit = [&] {
    // The window keeps drawing during a long pass (the busy cursor is on).
    if (++visited % 256 == 0) {
      c.progress.Pump();
      if (c.progress.Cancelled()) throw ExportFailed::Cancel();
    }
    const int32_t id = static_cast<int32_t>(orders.FieldByName("ID").AsInteger());
    if (sources.orders.count(id)) return;
    OrderSources& order = sources.orders[id];
    TAdressExInfo info;
    try {
      if (with_extb) LoadExtendedOrderInfo(orders.FieldByName("EXTB").AsBytes(), info);
    } catch (const std::exception&) {
      info.Clear();  // damaged information: the order has no letters
    }
    if (std::optional<std::string> name = LinkedLetterName(info.FirstDoc)) {
      std::string path = first_lookup.Find(*name);
      if (!path.empty()) order.first_letter = first_names.Name(host, host_folder, path, sources.renamed);
    }
    if (std::optional<std::string> name = LinkedLetterName(info.EndDoc)) {
      std::string path = last_lookup.Find(*name);
      if (!path.empty()) order.last_letter = last_names.Name(host, host_folder, path, sources.renamed);
    }
    order.attachments = CheckedAttachments(sources.host_root, id, sources.renamed);
  };
  if (!c.selected.empty()) {
    for (db::Bookmark mark : c.selected) {
      try {
        orders.GotoBookmark(mark);
      } catch (const Error&) {
        continue;  // gone meanwhile: the transfer reports it
      }
      visit();
    }
  } else {
    // Each row is looked at once: a server may send the next ones along.
    db::ReadAheadScope ahead(orders);
    for (orders.First(); !orders.Eof(); orders.Next()) visit();
  }
  return sources;
}

void CheckBeforeTransfer(TransferContext& c, ExportState& state) {
  try {
    state.Sources = CheckExportSources(c);
  } catch (const ExportFailed&) {
    state.Sources = ExportSources{};
    throw;
  } catch (const std::exception& e) {
    state.Sources = ExportSources{};
    throw ExportFailed({std::string(kRefusedText) + HtmlEscape(e.what())});
  }
}

void CopyCheckedFile(const std::string& host_root, const SourceFile& file, const std::string& target,
                     const RetryPolicy& retry) {
  ContainedFolder host(host_root);
  int error = 0;
  UniqueFd fd = host.OpenResolved(file.path, false, error);
  if (!fd.valid()) Refuse("Die Datei", file.path, error);
  FileStream in(std::move(fd), file.path);
  if (!CopyStreamSafe(in, target, retry)) {
    throw FileCreateError("Datei " + target + " kann nicht erstellt werden");
  }
}

std::string RenamedFilesNote(const ExportSources& sources) {
  if (sources.renamed.empty()) return "";
  std::string note = "Diese Dateien tragen im Exportpaket einen anderen Namen, weil Windows den "
                     "ursprünglichen nicht darstellen kann:";
  for (const std::string& line : sources.renamed) note += "\r\n" + HtmlEscape(line);
  return note;
}

}  // namespace mrw
