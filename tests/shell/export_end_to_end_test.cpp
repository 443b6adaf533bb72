// "Speichern" end to end: a demo host database, the controller with a scripted view, and
// the package checked with the archive reader and its export tables opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/extract.h"
#include "archive/reader.h"
#include "export/locale_time.h"
#include "foundation/codepage.h"
#include "foundation/folders.h"
#include "foundation/ui_hooks.h"
#include "selection/host_database.h"
#include "shell/controller_fixture.h"

namespace mrw::shell::test {
namespace {

namespace fs = std::filesystem;

// Lower-cases byte by byte. The cast to unsigned char keeps bytes above 127 (code-page umlauts)
// out of the negative range that std::tolower does not accept; those bytes are passed to tolower
// as non-negative values.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The entry name below the work folder's "MRW\", "/"-separated.
std::string BelowExportFolder(const std::string& ansi_name) {
  // Names are matched after conversion to UTF-8. The marker is lower case, so only entry names
  // stored in lower case match. A name without the marker comes back as "?" plus the name, so a
  // wrong entry shows up in the EXPECT_EQ output instead of being dropped.
  std::string name = AnsiToUtf8(ansi_name);
  const std::string marker = "\\work\\mrw\\";
  auto at = name.rfind(marker);
  if (at == std::string::npos) return "?" + name;
  std::string rest = name.substr(at + marker.size());
  // Backslashes become "/" so the names compare directly with the expected list built below.
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return rest;
}

// Lists the files of `folder` that match "*.*". An empty result means the order has no attachment
// folder or no files in it.
std::vector<std::string> AttachmentNames(const std::string& folder) {
  std::vector<std::string> names;
  FindFiles(folder + "*.*", names, false, "");
  return names;
}

class ExportEndToEnd : public ControllerTest {};

TEST_F(ExportEndToEnd, SavedPackageHoldsTheMarkedOrdersInOrder) {
  Start();
  TickAllBoxes();
  controller_->fmClick();

  // Three rows to mark, against the ID order, the first with attachment files.
  std::map<int64_t, db::Bookmark> rows;
  db::Table& view_table = controller_->orders();
  // Maps each order ID to its bookmark. The std::map keeps the IDs ascending, so walking it in
  // reverse visits the highest IDs first.
  for (view_table.First(); !view_table.Eof(); view_table.Next()) {
    rows[view_table.FieldByName("ID").AsInteger()] = view_table.GetBookmark();
  }
  ASSERT_GE(rows.size(), 5u);
  std::vector<int64_t> chosen;
  // Picks the highest ID whose L2ROOT_ORDER/<ID>/ folder holds files, and stops at the first hit.
  for (auto it = rows.rbegin(); it != rows.rend() && chosen.empty(); ++it) {
    if (!AttachmentNames(db_ + "L2ROOT_ORDER/" + std::to_string(it->first) + "/").empty()) {
      chosen.push_back(it->first);
    }
  }
  ASSERT_EQ(chosen.size(), 1u) << "the demo database has no order with attachments in range";
  // Adds the next highest IDs other than chosen[0] until there are three. Example: IDs 10 to 14
  // with attachments only at 14 give {14, 13, 12}.
  for (auto it = rows.rbegin(); it != rows.rend() && chosen.size() < 3; ++it) {
    if (it->first != chosen[0]) chosen.push_back(it->first);
  }
  std::swap(chosen[1], chosen[2]);  // neither ascending nor descending
  // Rows are marked in the order of `chosen`; the assertions below expect the transfer to follow
  // this marking order.
  for (int64_t id : chosen) ASSERT_TRUE(controller_->MarkRow(rows[id]));

  // The scripted view returns this folder from the folder dialog that FlatButton1Click opens. The
  // controller stores it with a trailing "/".
  view_.chosen_folders = {dir_.str() + "out"};
  controller_->FlatButton1Click();
  EXPECT_EQ(controller_->OutDir(), dir_.str() + "out/");
  // Answers yes to the note question. The editor text then becomes info.rtf's body, checked
  // further down in code-page bytes with CRLF line ends.
  view_.answers = {true};
  view_.editor_text = "Grüße\nvom Sender";
  controller_->fbsaveClick();

  const auto& saved = controller_->LastSave();
  // On failure, the last message the view got is printed to explain why.
  ASSERT_TRUE(saved.saved) << (view_.messages.empty() ? "" : view_.messages.back());
  EXPECT_EQ(saved.package_path, dir_.str() + "out/" + saved.package_name);
  std::vector<std::string> in_out;
  // The output folder must hold the finished package and nothing else, so no half-written or
  // temporary file is left behind.
  for (const auto& e : fs::directory_iterator(dir_.str() + "out")) in_out.push_back(e.path().filename());
  EXPECT_EQ(in_out, std::vector<std::string>{saved.package_name});
  EXPECT_EQ(view_.questions, std::vector<std::string>{"<B>Möchten Sie weitere Informationen für diesen Export hinterlegen?"});
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find("SHOpenFolderAndSelectItems://" + saved.package_path + "\""), std::string::npos);

  // The transfer took the marked rows in marking order and numbered them 1..3.
  const ExportState& state = controller_->export_state();
  // One entry per transferred order: OldID is the host ID, and NewID is the 1-based position in
  // the transfer.
  ASSERT_EQ(state.OrderIdMap.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(state.OrderIdMap[i].OldID, chosen[i]);
    EXPECT_EQ(state.OrderIdMap[i].NewID, static_cast<int32_t>(i + 1));
  }

  // Package: file list, the eight fixed files, attachments by new ID, then the letters.
  archive::ReadOptions ro;
  ro.require_package = true;
  // Entry 0 is the package's file list, checked here and then skipped by starting the loop at 1.
  auto entries = archive::ReadArchiveContents(saved.package_path, ro);
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries[0].info.is_file_list);
  std::vector<std::string> names;
  std::map<std::string, std::string> content;
  for (size_t i = 1; i < entries.size(); ++i) {
    names.push_back(BelowExportFolder(entries[i].info.name));
    content[names.back()] = entries[i].data;
  }
  std::vector<std::string> expected = {"info.rtf",      "local.usr",     "adressen.adi",
                                       "adressen.adt",  "adressen.adm",  "auftraege.adi",
                                       "auftraege.adt", "auftraege.adm"};
  // Attachments sit in folders named by the new ID, with lower-cased names, in transfer order,
  // after the eight fixed files.
  for (const auto& pair : state.OrderIdMap) {
    for (const auto& f : AttachmentNames(db_ + "L2ROOT_ORDER/" + std::to_string(pair.OldID) + "/")) {
      expected.push_back("l2root_order/" + std::to_string(pair.NewID) + "/" + Lower(f));
    }
  }
  // Letter paths are absolute under work/MRW/. Cutting that prefix leaves the same below-folder
  // form that BelowExportFolder yields.
  for (const auto& letter : state.LetterFiles) {
    expected.push_back(Lower(letter.substr((dir_.str() + "work/MRW/").size())));
  }
  EXPECT_EQ(names, expected);

  EXPECT_EQ(content["info.rtf"], "Der Sender hat weitere Infos hinterlegt:\r\nGr\xFC\xDF" "e\r\nvom Sender\r\n");
  const auto& hs = controller_->host().settings();
  // local.usr is built from the host's settings and compared in the code page, as the package
  // stores it.
  EXPECT_EQ(content["local.usr"], Utf8ToAnsi("{49DE51CE-4B66-4F67-AC13-360564A3F24A}\r\nQuillmar Auftrag Export\r\n"
                                             "[LOCAL]\r\nFirstOrderID2=" + hs.FirstOrderID2 +
                                             "\r\nFirstOrderID=" + std::to_string(hs.FirstOrderID) +
                                             "\r\nGUID=" + hs.DatabaseGUID + "\r\n"));

  // The export tables from the extracted package: the orders renumbered with their host
  // address IDs, each existing address once.
  std::string x = dir_.str() + "extracted/";
  // The package is unpacked so its export tables can be opened again with an ordinary connection.
  archive::ExtractArchive(saved.package_path, x);
  std::map<int64_t, HostOrder> host;
  // Host orders are indexed by ID so each exported row can be checked against its source.
  for (const auto& o : host_orders_) host[o.id] = o;
  db::Connection conn;
  conn.SetPath(x);
  conn.Open();
  db::Table orders(conn, "Auftraege.ADT");
  orders.Open();
  std::vector<int64_t> new_ids;
  std::set<int64_t> address_ids;
  size_t i = 0;
  // Row i must come from chosen[i]. The ASSERT_LT stops the loop if the table holds more rows than
  // were marked.
  for (orders.First(); !orders.Eof(); orders.Next(), ++i) {
    ASSERT_LT(i, chosen.size());
    new_ids.push_back(orders.FieldByName("ID").AsInteger());
    EXPECT_EQ(orders.FieldByName("ID_ORDER").AsInteger(), host[chosen[i]].id_order);
    EXPECT_EQ(orders.FieldByName("AdressID").AsInteger(), host[chosen[i]].address_id);
    address_ids.insert(host[chosen[i]].address_id);
  }
  // The new IDs run 1, 2, 3 in table order, matching NewID in OrderIdMap.
  EXPECT_EQ(new_ids, (std::vector<int64_t>{1, 2, 3}));
  db::Table export_addresses(conn, "Adressen.ADT");
  export_addresses.Open();
  std::multiset<int64_t> exported_addresses;
  for (export_addresses.First(); !export_addresses.Eof(); export_addresses.Next()) {
    exported_addresses.insert(export_addresses.FieldByName("ID").AsInteger());
  }
  // A multiset is used so that a duplicated address would show up as count 2. Every exported
  // address must also belong to one of the chosen orders.
  for (int64_t id : exported_addresses) {
    EXPECT_EQ(exported_addresses.count(id), 1u);
    EXPECT_TRUE(address_ids.count(id));
  }

  // Log: one line per order in transfer order; GZS got its marking line in front.
  std::string log = AnsiToUtf8(mrw::test::ReadFile(db_ + "MRW/exported.txt"));
  // Every log line starts with the clock's timestamp, "Gespeichert", the package name and the
  // output folder.
  const std::string prefix = ExportTimeStamp(clock_.Now()) + " Gespeichert " + saved.package_name +
                             " in " + dir_.str() + "out/ ";
  size_t pos = 0;
  for (int64_t id : chosen) {
    ASSERT_EQ(log.compare(pos, prefix.size(), prefix), 0) << log;
    size_t end = log.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    // The line must name the order's id_order after a blank, so line i belongs to chosen[i].
    EXPECT_NE(log.substr(pos, end - pos).find(" " + std::to_string(host[id].id_order)), std::string::npos);
    // Skips the CRLF. The check after the loop then proves that no extra lines follow the three.
    pos = end + 2;
  }
  EXPECT_EQ(pos, log.size());
  auto after = ReadHostOrders(db_);
  for (const auto& o : after) {
    bool exported = std::find(chosen.begin(), chosen.end(), o.id) != chosen.end();
    // Exported orders get one marking line in front of their old GZS; all other orders keep their
    // GZS unchanged.
    EXPECT_EQ(o.gzs, exported ? "03.04.2024 14:30:00 exportiert\r\n" + host[o.id].gzs : host[o.id].gzs)
        << o.id;
  }
}

TEST_F(ExportEndToEnd, WithoutMarksTheWholeViewGoesToTheDesktopFolder) {
  Start();
  // Narrows the view by the begin date. With no rows marked, the whole shown view is saved, in
  // shown order.
  controller_->dcdatebeginChange(D(2024, 3, 30));
  auto shown = ShownIds();
  ASSERT_FALSE(shown.empty());
  // The scripted view has no answers, so the note question gets no.
  controller_->fbsaveClick();  // the question is answered no

  const auto& saved = controller_->LastSave();
  ASSERT_TRUE(saved.saved);
  EXPECT_EQ(saved.out_dir, dir_.str() + "Desktop/MRW_DATA/");
  // Using the default desktop folder does not write UserMode.INI.
  EXPECT_FALSE(fs::exists(dir_.str() + "program/UserMode.INI"));  // the default is not stored
  ASSERT_EQ(controller_->export_state().OrderIdMap.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(controller_->export_state().OrderIdMap[i].OldID, shown[i]);
  }
  auto entries = archive::ReadArchiveContents(saved.package_path);
  ASSERT_GT(entries.size(), 1u);
  // Without a note, info.rtf carries the fixed "no further infos" text.
  EXPECT_EQ(BelowExportFolder(entries[1].info.name), "info.rtf");
  EXPECT_EQ(entries[1].data, "Der Sender hat keine weiteren Infos hinterlegt.\r\n");
}

TEST_F(ExportEndToEnd, ClicksLetThroughDuringASaveChangeNothing) {
  Start();
  controller_->fmClick();
  const auto shown = ShownIds();
  ASSERT_FALSE(shown.empty());
  // While the export walks and packs, the user clicks "Speichern" again, "Woche" and a
  // type box: each is refused, so the package and the log hold the month's orders.
  int tries = 0;
  // on_pump runs while the save lets events through. Every click made there must be refused while
  // Busy() holds.
  view_.on_pump = [&] {
    ++tries;
    controller_->fbsaveClick();
    controller_->fwClick();
    controller_->editgridCheckBoxClick(2, 1, true);
    EXPECT_TRUE(controller_->Busy());
  };
  controller_->fbsaveClick();
  view_.on_pump = nullptr;
  EXPECT_GT(tries, 0);
  EXPECT_FALSE(controller_->Busy());
  // Each started action also ended, so the refused clicks started none of their own.
  EXPECT_EQ(view_.actions_started, 2);  // the start and the save, each once
  EXPECT_EQ(view_.actions_ended, 2);
  ASSERT_TRUE(controller_->LastSave().saved);
  // The month button and the unchecked type box are unchanged, so neither refused click took
  // effect.
  EXPECT_EQ(controller_->ranges().PressedButton(), RangeButton::Month);
  EXPECT_FALSE(controller_->type_filter().Checked(selection::TypeColumn::Unfinished, 1));
  ASSERT_EQ(controller_->export_state().OrderIdMap.size(), shown.size());
  // Exactly one file in the output folder: the second "Speichern" made no package.
  EXPECT_EQ(std::distance(fs::directory_iterator(controller_->LastSave().out_dir), fs::directory_iterator()), 1);
  // Afterwards the handlers run again.
  controller_->fwClick();
  EXPECT_EQ(controller_->ranges().PressedButton(), RangeButton::Week);
}

// The window's hook is installed before Start(). Both messages must reach it, before and after the
// controller is destroyed.
TEST_F(ExportEndToEnd, TheControllerKeepsTheWindowsFatalMessageHookAndGivesItBack) {
  std::vector<std::string> shown;
  UiHooks window;
  window.show_fatal_message = [&](const std::string& text) { shown.push_back(text); };
  InstallUiHooks(window);
  Start();
  ShowFatalMessage("eins");
  controller_.reset();
  ShowFatalMessage("zwei");
  EXPECT_EQ(shown, (std::vector<std::string>{"eins", "zwei"}));
  // Clears the hooks so later tests do not call this lambda, which refers to the local `shown`.
  InstallUiHooks({});
}

TEST_F(ExportEndToEnd, FailedTransferLeavesNoPackageAndLogsNothing) {
  Start();
  TickAllBoxes();
  controller_->fmClick();
  // A marked row that is gone by the time of the export.
  db::Table& t = controller_->orders();
  t.First();
  ASSERT_TRUE(controller_->MarkCurrentRow());
  // The first row is marked and its bookmark kept for the separate connection below.
  db::Bookmark gone = t.GetBookmark();
  {
    db::Connection conn;
    conn.SetPath(db_);
    conn.Open();
    db::Table other(conn, "Auftraege.ADT");
    other.Open();
    other.GotoBookmark(gone);
    // The row is deleted through its own connection, outside the controller, so the marked row no
    // longer exists at export.
    other.Delete();
  }
  view_.chosen_folders = {dir_.str() + "out"};
  controller_->FlatButton1Click();
  controller_->fbsaveClick();
  EXPECT_FALSE(controller_->LastSave().saved);
  EXPECT_EQ(view_.messages.size(), 1u);  // the transfer says what went wrong, once
  // The output folder may exist, but it must be empty.
  EXPECT_FALSE(fs::exists(dir_.str() + "out") && !fs::is_empty(dir_.str() + "out"));
  // A failed transfer writes no export log at all.
  EXPECT_FALSE(fs::exists(db_ + "MRW/exported.txt"));
}

}  // namespace
}  // namespace mrw::shell::test
