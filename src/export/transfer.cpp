#include "export/transfer.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "export/export_checks.h"
#include "export/export_tables.h"
#include "foundation/html_message.h"
#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/file_io.h"
#include "foundation/folders.h"
#include "foundation/paths.h"

namespace mrw {
namespace {

constexpr std::string_view kLinkFilePrefix = "linkfile://";
constexpr size_t kMaxLetterNameChars = 260;
constexpr std::string_view kSetupFailedText = "Export-Datenbank Fehler.";
constexpr std::string_view kTransferFailedText =
    "<B>Die Aufträge konnten nicht vollständig exportiert werden.</B>\r\n"
    "Folgender Fehler ist aufgetreten:\r\n";

// The first `count` characters of UTF-8 text (never cutting a character in two).
std::string_view Utf8Prefix(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < count; ++chars) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return text.substr(0, pos);
}

// A letter name must stay inside its letter folder.
bool IsSafeLetterName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

void CopyLetter(const SourceFile& source, const std::string& target_folder, const RetryPolicy& retry,
                ExportState& state) {
  std::string target = target_folder + source.name;
  CopyCheckedFile(state.Sources.host_root, source, target, retry);
  state.LetterFiles.push_back(target);
}

void SetUpExportDatabase(TransferContext& c, std::vector<std::string>& messages) {
  c.export_orders.Close();
  c.export_addresses.Close();
  c.export_connection.Close();
  std::string folder = ExportFolder(c.work_folder);
  if (!ForceFolders(folder)) throw InOutError("Verzeichnis kann nicht erstellt werden", 3);
  c.export_connection.SetPath(folder);
  c.export_connection.SetKind(db::Connection::Kind::Local);
  c.export_connection.Open();
  CreateExportTables(c.host_connection, c.export_connection, folder,
                     [&messages](const std::string& text) { messages.push_back(text); });
  c.export_orders.Open();
  c.export_addresses.Open();
}

void DeleteAllRows(db::Table& table) {
  table.SetFiltered(false);
  table.First();
  while (!table.IsEmpty()) table.Delete();
}

// Commits what was posted so far also when the transfer ends early: the rows copied up to
// a failure stay in the export database.
class BulkInsert {
 public:
  explicit BulkInsert(db::Table& table) : table_(table) { table_.StartTransaction(); }
  ~BulkInsert() {
    try {
      if (table_.state() != db::Table::State::Browse) table_.Cancel();
      if (table_.InTransaction()) table_.Commit();
    } catch (const std::exception&) {
    }
  }
  void Commit() { table_.Commit(); }
  BulkInsert(const BulkInsert&) = delete;
  BulkInsert& operator=(const BulkInsert&) = delete;

 private:
  db::Table& table_;
};

// The export order table was emptied before the transfer and has no index, so its rows
// stand in the order they were inserted: the i-th row is the copy of the i-th transferred
// order. The table numbers its rows upwards; anything else means that order is not what
// it was taken for, and the export stops rather than pair files with the wrong order.
void NumberExportedOrders(db::Table& export_orders, ExportState& state) {
  const int id_field = export_orders.FieldIndex("ID");
  if (id_field < 0) throw Error("Feld ID nicht gefunden");
  size_t i = 0;
  int32_t previous = 0;
  for (export_orders.First(); !export_orders.Eof(); export_orders.Next(), ++i) {
    const int32_t id = static_cast<int32_t>(export_orders.FieldAt(static_cast<size_t>(id_field)).AsInteger());
    if (i >= state.OrderIdMap.size() || (i > 0 && id <= previous)) break;
    state.OrderIdMap[i].NewID = previous = id;
  }
  if (i != state.OrderIdMap.size() || !export_orders.Eof()) {
    throw Error("Die Aufträge der Exportdatenbank passen nicht zu den übertragenen Aufträgen");
  }
}

}  // namespace

std::string ExportFolder(const std::string& work_folder) {
  // Never a folder relative to wherever the program happens to run.
  if (work_folder.empty()) throw InOutError("Verzeichnis kann nicht erstellt werden", 3);
  return AddPathDelimiter(work_folder) + "MRW/";
}

void ExportReset(ExportState& state, db::Connection& export_connection,
                 const std::string& work_folder) {
  state.Clear();
  export_connection.Close();
  if (!work_folder.empty()) DeleteTree(ExportFolder(work_folder), true);
}

std::optional<std::string> LinkedLetterName(std::string_view reference) {
  if (!reference.starts_with(kLinkFilePrefix)) return std::nullopt;
  std::string_view name = Utf8Prefix(reference.substr(kLinkFilePrefix.size()), kMaxLetterNameChars);
  if (!IsSafeLetterName(name)) return std::nullopt;
  return std::string(name);
}

std::string LetterFolderPath(const std::string& host_folder, std::string_view letter_folder) {
  std::string folder = ResolveNameCase(RemovePathDelimiter(host_folder + std::string(letter_folder)));
  if (!FolderExistsEx(folder)) ForceFolders(host_folder + std::string(letter_folder));
  return AddPathDelimiter(folder);
}

std::string ResolveLetterReference(std::string_view reference, const std::string& host_folder,
                                   std::string_view letter_folder) {
  if (!reference.starts_with(kLinkFilePrefix)) return "";
  std::string folder = LetterFolderPath(host_folder, letter_folder);
  std::optional<std::string> name = LinkedLetterName(reference);
  if (!name) return "";
  std::string path = ResolveNameCase(folder + *name + ".RVF");
  return FileExistsEx(path) ? path : "";
}

RowCopier::RowCopier(db::Table& source, db::Table& target) {
  const auto& fields = source.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    int t = target.FieldIndex(fields[i].name);
    // A field the table numbers itself never takes a value.
    if (t < 0 || target.Fields()[static_cast<size_t>(t)].type == db::FieldType::AutoInc) continue;
    pairs_.emplace_back(i, static_cast<size_t>(t));
  }
}

void RowCopier::Copy(db::Table& source, db::Table& target) const {
  for (auto [s, t] : pairs_) {
    try {
      db::Field from = source.FieldAt(s);
      db::Field to = target.FieldAt(t);
      if (from.Type() == db::FieldType::Date) {
        to.SetString(from.AsString());
      } else {
        to.Assign(from);
      }
    } catch (const Error&) {
      // One field that does not fit does not stop the order.
    }
  }
}

TransferRun::TransferRun(TransferContext& c)
    : orders(c.host_orders, c.export_orders),
      addresses(c.host_addresses, c.export_addresses) {}

std::string OrderProgressText(int64_t n, int64_t total) {
  return "Auftrag " + std::to_string(n) + " von " + std::to_string(total);
}

void TransferCurrentOrder(TransferContext& c, ExportState& state, TransferRun& run) {
  ++run.done;
  c.progress.SetPosition(static_cast<int>(std::min<int64_t>(run.done, INT32_MAX)));
  c.progress.SetText(OrderProgressText(run.done, run.total));
  c.progress.Pump();
  if (c.progress.Cancelled()) throw ExportFailed::Cancel();

  db::Table& host = c.host_orders;
  db::Table& out = c.export_orders;
  out.Insert();
  run.orders.Copy(host, out);
  out.Post();

  const int32_t old_id = static_cast<int32_t>(host.FieldByName("ID").AsInteger());
  // The copy's number is read once all orders are in (NumberExportedOrders): any read of
  // the export table right after a post makes it list its rows anew, which made the
  // transfer grow with the square of the orders.
  state.OrderIdMap.push_back({old_id, 0});

  const std::string export_folder = ExportFolder(c.work_folder);
  if (auto it = state.Sources.orders.find(old_id); it != state.Sources.orders.end()) {
    const OrderSources& sources = it->second;
    if (sources.first_letter)
      CopyLetter(*sources.first_letter, export_folder + std::string(kFirstLetterFolder), c.copy_retry, state);
    if (sources.last_letter)
      CopyLetter(*sources.last_letter, export_folder + std::string(kLastLetterFolder), c.copy_retry, state);
  } else {
    // Every chosen order was looked at before the transfer; one that was not (added to the
    // view meanwhile) would bring files nobody checked.
    throw Error("Auftrag " + std::to_string(old_id) + " wurde vor dem Export nicht geprüft");
  }

  state.ExportedOrderIds.push_back(old_id);

  // The host's value: the copy holds the same, and reading it would cost as above.
  const int32_t address_id = static_cast<int32_t>(host.FieldByName("AdressID").AsInteger());
  if (run.copied_address_ids.count(address_id)) return;
  // Filtered to the one ID, the table finds the row through its index; a seek walks its
  // view up to the row, and so cost more the more addresses the host holds.
  c.host_addresses.SetFilter("ID=" + std::to_string(address_id));
  c.host_addresses.SetFiltered(true);
  c.host_addresses.First();
  if (c.host_addresses.Eof()) return;
  c.export_addresses.Insert();
  run.addresses.Copy(c.host_addresses, c.export_addresses);
  c.export_addresses.Post();
  run.copied_address_ids.insert(address_id);
}

void TransferOrders(TransferContext& c, ExportState& state) {
  state.Clear();

  CheckBeforeTransfer(c, state);
  c.progress.SetMaximum(100);
  c.progress.SetPosition(30);
  c.progress.Pump();
  if (c.progress.Cancelled()) throw ExportFailed::Cancel();

  std::vector<std::string> setup_messages;
  try {
    SetUpExportDatabase(c, setup_messages);
  } catch (const std::exception&) {
    // The table creation has told its own part already.
    setup_messages.emplace_back(kSetupFailedText);
    throw ExportFailed(std::move(setup_messages), ExportFailed::Kind::CloseWindow);
  }

  try {
    int64_t count = static_cast<int64_t>(c.selected.size());
    if (count == 0) count = c.host_orders.RecordCount();
    c.progress.SetMaximum(static_cast<int>(std::min<int64_t>(count, INT32_MAX)));
    c.progress.SetPosition(0);

    DeleteAllRows(c.export_orders);
    DeleteAllRows(c.export_addresses);
    if (!c.host_addresses.IsOpen()) c.host_addresses.Open();
    c.host_addresses.SetIndex("ID");

    TransferRun run(c);
    // Each order's address is looked up by a filter (see TransferCurrentOrder); the table
    // shows all its rows again afterwards, however the transfer ends.
    struct Unfilter {
      db::Table& table;
      ~Unfilter() {
        try {
          table.SetFiltered(false);
        } catch (const std::exception&) {
        }
      }
    } unfilter{c.host_addresses};
    run.total = count;
    BulkInsert orders(c.export_orders);
    BulkInsert addresses(c.export_addresses);
    if (!c.selected.empty()) {
      for (db::Bookmark mark : c.selected) {
        // Fails for a marked row deleted or filtered out meanwhile (never its neighbour).
        c.host_orders.GotoBookmark(mark);
        TransferCurrentOrder(c, state, run);
      }
    } else {
      // Each order is copied once: a server may send the next ones along.
      db::ReadAheadScope ahead(c.host_orders);
      for (c.host_orders.First(); !c.host_orders.Eof(); c.host_orders.Next()) {
        TransferCurrentOrder(c, state, run);
      }
    }
    orders.Commit();
    addresses.Commit();
    NumberExportedOrders(c.export_orders, state);
  } catch (const ExportFailed&) {
    throw;
  } catch (const std::exception& e) {
    throw ExportFailed({std::string(kTransferFailedText) + HtmlEscape(e.what())});
  }
}

}  // namespace mrw
