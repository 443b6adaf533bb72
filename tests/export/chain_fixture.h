// A small host database, an export database and a recording window for the tests of the
// transfer, the package and the export log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "db/connection.h"
#include "db/table.h"
#include "export/component_stream.h"
#include "export/export_state.h"
#include "export/export_failure.h"
#include "export/export_progress.h"
#include "export/export_run.h"
#include "export/record_layout.h"
#include "export/transfer.h"
#include "foundation/dates.h"
#include "foundation/folders.h"

namespace mrw::test {

// Records what the export steps report; cancels once `cancel_at_pump` pumps were made.
class RecordingProgress : public ExportProgress {
 public:
  void SetMaximum(int max) override { maximum = max; }
  void SetPosition(int pos) override { position = pos; }
  void SetText(const std::string& text) override { texts.push_back(text); }
  void Pump() override { ++pumps; }
  bool Cancelled() override { return cancel_at_pump > 0 && pumps >= cancel_at_pump; }

  int maximum = 0;
  int position = 0;
  std::vector<std::string> texts;
  int pumps = 0;
  int cancel_at_pump = 0;
};

struct OrderSpec {
  int id_order = 1;
  int32_t adress_id = 0;
  std::optional<DateTime> date;  // nullopt: the date stays empty
  int pot = 2;
  std::optional<std::string> extb;  // raw EXTB bytes; nullopt: null
  std::string print_name = "Rechnung";
  std::string adress = "Firma Muster\r\nHauptstr. 1\r\n12345 Stadt";
  std::string gzs;
};

// Host folder <tmp>/host/ with Auftraege (EXTB optional), Adressen (tag ID); work folder
// <tmp>/work/; an export job working there.
class ChainFixture {
 public:
  explicit ChainFixture(bool with_extb = true) {
    ForceFolders(host_folder);
    ForceFolders(work_folder);
    std::vector<db::FieldDef> order_fields = OrderRecordFields();
    if (with_extb) order_fields.push_back({"EXTB", db::FieldType::Binary, 0});
    db::Table::Create(host_folder + "Auftraege.ADT", order_fields);
    db::Table::Create(host_folder + "Adressen.ADT", AddressRecordFields());
    host.SetPath(host_folder);
    host.Open();
    addresses.Open();
    addresses.AddIndex("ID", "ID", false);
    orders.Open();
  }

  int32_t AddAddress(const std::string& name) {
    addresses.Insert();
    addresses.FieldByName("NName").SetString(name);
    addresses.Post();
    return static_cast<int32_t>(addresses.FieldByName("ID").AsInteger());
  }

  int32_t AddOrder(const OrderSpec& spec) {
    orders.Insert();
    orders.FieldByName("ID_ORDER").SetInteger(spec.id_order);
    orders.FieldByName("AdressID").SetInteger(spec.adress_id);
    orders.FieldByName("POT").SetInteger(spec.pot);
    if (spec.date) orders.FieldByName("Date").SetDate(*spec.date);
    if (spec.extb) orders.FieldByName("EXTB").SetBytes(*spec.extb);
    orders.FieldByName("PrintName").SetString(spec.print_name);
    orders.FieldByName("Adress").SetString(spec.adress);
    orders.FieldByName("GZS").SetString(spec.gzs);
    orders.FieldByName("KNR").SetString("K" + std::to_string(spec.id_order));
    orders.Post();
    return static_cast<int32_t>(orders.FieldByName("ID").AsInteger());
  }

  db::Bookmark BookmarkOf(int32_t id) {
    EXPECT_TRUE(orders.Locate("ID", id));
    return orders.GetBookmark();
  }

  ExportHost Host() { return ExportHost{host, orders, addresses, host_folder, source}; }

  // A transfer context over the job's export database, for the steps below the job.
  TransferContext Context(std::vector<db::Bookmark> selected = {}) {
    TransferContext c{host,          orders,           addresses,   std::move(selected), run.export_connection(),
                      export_orders, export_addresses, work_folder, progress};
    c.copy_retry = RetryPolicy{2, std::chrono::milliseconds(1)};
    return c;
  }

  // The job's transfer; false when it failed (`failure` says how).
  bool Transfer(std::vector<db::Bookmark> selected = {}) {
    failure.reset();
    ExportHost h = Host();
    try {
      run.Transfer(h, selected, progress);
      return true;
    } catch (const ExportFailed& e) {
      failure = e;
      return false;
    }
  }

  // The job's package step into out_dir + name; "" when it failed (`failure` says how).
  std::string Pack(const std::string& out_dir, const std::string& name,
                   const std::optional<std::string>& note = std::nullopt) {
    failure.reset();
    try {
      return run.Pack(Host(), out_dir, name, note, progress);
    } catch (const ExportFailed& e) {
      failure = e;
      return "";
    }
  }

  std::vector<std::string> Messages() const { return failure ? failure->messages() : std::vector<std::string>{}; }

  // The rows of an export table as (field -> text) for the named fields.
  std::vector<std::vector<std::string>> Rows(db::Table& table, const std::vector<std::string>& fields) {
    std::vector<std::vector<std::string>> rows;
    table.SetIndex("");
    for (table.First(); !table.Eof(); table.Next()) {
      std::vector<std::string> row;
      for (const auto& f : fields) row.push_back(table.FieldByName(f).AsString());
      rows.push_back(row);
    }
    return rows;
  }

  TempDir dir;
  std::string host_folder = dir.str() + "host/";
  std::string work_folder = dir.str() + "work/";
  db::Connection host;
  db::Table orders{host, "Auftraege.ADT"};
  db::Table addresses{host, "Adressen.ADT"};
  PackageSource source;
  ExportRun run{work_folder};
  db::Table& export_orders = run.export_orders();
  db::Table& export_addresses = run.export_addresses();
  RecordingProgress progress;
  std::optional<ExportFailed> failure;
  // The export state the export log's tests make up themselves.
  ExportState state;

 private:
  struct ShortRetries {
    explicit ShortRetries(ExportRun& r) { r.copy_retry = RetryPolicy{2, std::chrono::milliseconds(1)}; }
  } short_retries_{run};
};

// EXTB content naming a first and a last letter.
inline std::string LetterExtb(const std::string& first, const std::string& last = "") {
  std::vector<AdressExInfoItem> items;
  if (!first.empty()) items.push_back({TAdressExInfo::kFirstDocType, first});
  if (!last.empty()) items.push_back({TAdressExInfo::kEndDocType, last});
  return EncodeExtendedOrderInfo(items);
}

}  // namespace mrw::test
