/*
 * Tests the transfer that copies the marked or visible orders and their addresses from the host
 * tables into the export database in the work folder. Exported orders get new IDs 1, 2, 3 in
 * marking order. run.state() records the old-to-new ID pairs, the exported host IDs and the copied
 * letter files, and progress moves one step per order. Letter references in the compressed
 * extended information are copied only when the file exists below the host letter folders. A
 * deleted row, an unwritable letter, a missing address table or a cancel make Transfer return
 * false, with at most one message and a failure kind.
 */
#include "export/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "export/chain_fixture.h"
#include "foundation/paths.h"

namespace mrw {
namespace {

namespace fs = std::filesystem;
using test::ChainFixture;
using test::LetterExtb;
using test::OrderSpec;

using Rows = std::vector<std::vector<std::string>>;

TEST(TransferTest, SelectedOrdersSharingOneAddressAreRenumberedInMarkingOrder) {
  ChainFixture f;
  f.AddAddress("Andere");
  int32_t shared = f.AddAddress("Muster");
  // Only order a has a date, so the other rows show an empty Date.
  int32_t a = f.AddOrder({.id_order = 100, .adress_id = shared, .date = EncodeDate(2024, 4, 3)});
  int32_t b = f.AddOrder({.id_order = 101, .adress_id = shared});
  int32_t c = f.AddOrder({.id_order = 102, .adress_id = shared});
  // This order is not marked, so neither it nor address Andere appears in the export.
  f.AddOrder({.id_order = 103, .adress_id = 1});  // not selected

  ASSERT_TRUE(f.Transfer({f.BookmarkOf(c), f.BookmarkOf(a), f.BookmarkOf(b)}));

  // Marked c, a, b become IDs 1, 2, 3 and keep their ID_ORDER. All three share address 2, which is
  // exported once.
  EXPECT_EQ(f.Rows(f.export_orders, {"ID", "ID_ORDER", "AdressID", "Date"}),
            (Rows{{"1", "102", "2", ""}, {"2", "100", "2", "03.04.2024"}, {"3", "101", "2", ""}}));
  EXPECT_EQ(f.Rows(f.export_addresses, {"ID", "NName"}), (Rows{{"2", "Muster"}}));
  EXPECT_EQ(f.run.state().OrderIdMap, (std::vector<OrderIdPair>{{c, 1}, {a, 2}, {b, 3}}));
  EXPECT_EQ(f.run.state().ExportedOrderIds, (std::vector<int32_t>{c, a, b}));
  EXPECT_TRUE(f.run.state().LetterFiles.empty());
  // The bar counts the orders and says which one is on its way.
  EXPECT_EQ(f.progress.maximum, 3);
  EXPECT_EQ(f.progress.position, 3);
  EXPECT_EQ(f.progress.texts, (std::vector<std::string>{"Auftrag 1 von 3", "Auftrag 2 von 3", "Auftrag 3 von 3"}));
}

TEST(TransferTest, WithoutSelectionTheWholeViewIsTransferredAndAMissingAddressIsSkipped) {
  ChainFixture f;
  int32_t addr = f.AddAddress("Muster");
  f.AddOrder({.id_order = 1, .adress_id = addr});
  f.AddOrder({.id_order = 2, .adress_id = 999, .pot = 5});  // hidden by the filter
  f.AddOrder({.id_order = 3, .adress_id = 999});            // its address does not exist
  f.orders.SetFilter("POT<>5");
  f.orders.SetFiltered(true);

  ASSERT_TRUE(f.Transfer());

  // Order 3 keeps AdressID 999 and gets ID 2, but no address row is added. The filtered order 2
  // takes no ID, so the progress maximum is 2.
  EXPECT_EQ(f.Rows(f.export_orders, {"ID", "ID_ORDER", "AdressID"}),
            (Rows{{"1", "1", std::to_string(addr)}, {"2", "3", "999"}}));
  EXPECT_EQ(f.Rows(f.export_addresses, {"ID"}), (Rows{{std::to_string(addr)}}));
  EXPECT_EQ(f.progress.maximum, 2);
}

TEST(TransferTest, EmptyViewGivesEmptyTablesAndASecondRunStartsAfresh) {
  ChainFixture f;
  // With no orders the transfer still succeeds and makes empty export tables.
  ASSERT_TRUE(f.Transfer());
  EXPECT_TRUE(f.export_orders.IsEmpty());
  EXPECT_TRUE(f.export_addresses.IsEmpty());

  int32_t addr = f.AddAddress("Muster");
  f.AddOrder({.id_order = 7, .adress_id = addr});
  f.AddOrder({.id_order = 8, .adress_id = addr});
  ASSERT_TRUE(f.Transfer());
  f.run.Reset();
  ASSERT_TRUE(f.Transfer());
  // Each Transfer starts from an empty export, with or without Reset. Three runs therefore leave
  // two rows and two ID pairs, not six.
  ASSERT_TRUE(f.Transfer());  // also without a reset in between
  EXPECT_EQ(f.Rows(f.export_orders, {"ID", "ID_ORDER"}), (Rows{{"1", "7"}, {"2", "8"}}));
  EXPECT_EQ(f.Rows(f.export_addresses, {"ID"}), (Rows{{std::to_string(addr)}}));
  EXPECT_EQ(f.run.state().OrderIdMap.size(), 2u);
}

TEST(TransferTest, LetterReferencesCopyExistingFilesOnly) {
  ChainFixture f;
  test::WriteFile(f.host_folder + "ORDER_LETTERS/Brief 7.RVF", "erster Brief");
  test::WriteFile(f.host_folder + "ORDER_LETTERS_LAST/Ende 7.RVF", "letzter Brief");
  // A file outside the host folders; order 4's ../../ reference aims at it and must not be copied.
  test::WriteFile(f.dir.str() + "geheim.RVF", "außerhalb");
  f.AddOrder({.id_order = 1, .extb = LetterExtb("linkfile://Brief 7", "linkfile://Ende 7")});
  f.AddOrder({.id_order = 2, .extb = LetterExtb("linkfile://Brief 8")});  // missing file
  f.AddOrder({.id_order = 3, .extb = LetterExtb("tempfile://Brief 7", "LINKFILE://Ende 7")});
  f.AddOrder({.id_order = 4, .extb = LetterExtb("linkfile://../../geheim")});

  ASSERT_TRUE(f.Transfer());

  const std::string mrw = f.work_folder + "MRW/";
  // Only two entries. Order 2's file is missing, order 4's path leads outside the host letter
  // folders, and order 3 adds no further copy. All four orders are still exported.
  EXPECT_EQ(f.run.state().LetterFiles, (std::vector<std::string>{mrw + "ORDER_LETTERS/Brief 7.RVF",
                                                           mrw + "ORDER_LETTERS_LAST/Ende 7.RVF"}));
  EXPECT_EQ(test::ReadFile(mrw + "ORDER_LETTERS/Brief 7.RVF"), "erster Brief");
  EXPECT_EQ(test::ReadFile(mrw + "ORDER_LETTERS_LAST/Ende 7.RVF"), "letzter Brief");
  EXPECT_EQ(f.run.state().ExportedOrderIds.size(), 4u);
}

TEST(TransferTest, MissingLetterStillCreatesTheHostLetterFolder) {
  ChainFixture f;
  // The same missing name for first and last letter copies nothing, yet both host letter folders
  // are created.
  f.AddOrder({.id_order = 1, .extb = LetterExtb("linkfile://Brief 7", "linkfile://Brief 7")});
  ASSERT_TRUE(f.Transfer());
  EXPECT_TRUE(f.run.state().LetterFiles.empty());
  EXPECT_TRUE(fs::is_directory(f.host_folder + "ORDER_LETTERS"));
  EXPECT_TRUE(fs::is_directory(f.host_folder + "ORDER_LETTERS_LAST"));
}

TEST(TransferTest, UnusableExtendedInformationMeansNoLetters) {
  for (bool with_extb : {true, false}) {
    // ChainFixture(false) builds tables without an EXTB field, and the export table then lacks it
    // too.
    ChainFixture f(with_extb);
    test::WriteFile(f.host_folder + "ORDER_LETTERS/Brief 7.RVF", "x");
    if (with_extb) {
      std::string valid = LetterExtb("linkfile://Brief 7");
      f.AddOrder({.id_order = 1, .extb = std::string()});                      // empty
      f.AddOrder({.id_order = 2});                                             // null
      f.AddOrder({.id_order = 3, .extb = "kein zlib"});                        // not inflatable
      f.AddOrder({.id_order = 4, .extb = valid.substr(0, valid.size() / 2)});  // cut short
      f.AddOrder({.id_order = 5, .extb = DeflateZlib("TPF0 kaputt")});         // not a stream
    } else {
      f.AddOrder({.id_order = 1});
    }
    // None of these values may stop the transfer; each just yields no letter.
    ASSERT_TRUE(f.Transfer()) << with_extb;
    EXPECT_TRUE(f.run.state().LetterFiles.empty());
    EXPECT_EQ(f.export_orders.HasField("EXTB"), with_extb);
  }
}

TEST(TransferTest, AMarkedRowDeletedMeanwhileEndsTheTransferWithOneMessage) {
  ChainFixture f;
  int32_t a = f.AddOrder({.id_order = 1});
  int32_t b = f.AddOrder({.id_order = 2});
  int32_t c = f.AddOrder({.id_order = 3});
  // The bookmarks are taken before the delete, so b's bookmark then points at nothing.
  std::vector<db::Bookmark> marks = {f.BookmarkOf(a), f.BookmarkOf(b), f.BookmarkOf(c)};
  {  // another user deletes the second marked order
    // A second connection to the host folder stands for another user.
    db::Connection other_connection;
    other_connection.SetPath(f.host_folder);
    other_connection.Open();
    db::Table other(other_connection, "Auftraege.ADT");
    other.Open();
    ASSERT_TRUE(other.Locate("ID", b));
    other.Delete();
  }

  // The transfer stops at b: a was copied, and c never is.
  EXPECT_FALSE(f.Transfer(marks));

  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_NE(f.Messages()[0].find("Die Aufträge konnten nicht vollständig exportiert werden."),
            std::string::npos);
  EXPECT_EQ(f.failure->kind(), ExportFailed::Kind::Failed);
  // What was copied before stays; the neighbour of the gone row is not taken in its place.
  EXPECT_EQ(f.Rows(f.export_orders, {"ID_ORDER"}), (Rows{{"1"}}));
}

TEST(TransferTest, ALetterThatCannotBeWrittenIsATransferError) {
  ChainFixture f;
  test::WriteFile(f.host_folder + "ORDER_LETTERS/Brief 7.RVF", "x");
  f.AddOrder({.id_order = 1, .extb = LetterExtb("linkfile://Brief 7")});
  // A folder where the letter's copy must go makes the copy fail whatever the user's
  // rights (the transfer does not clear the work folder; ExportReset does).
  fs::create_directories(f.work_folder + "MRW/ORDER_LETTERS/Brief 7.RVF");
  EXPECT_FALSE(f.Transfer());
  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_NE(f.Messages()[0].find("Brief 7.RVF kann nicht erstellt werden"), std::string::npos);
  // The letter whose copy failed is not listed among the letter files.
  EXPECT_TRUE(f.run.state().LetterFiles.empty());
}

TEST(TransferTest, AnExportDatabaseThatCannotBeMadeClosesTheWindow) {
  ChainFixture f;
  // Without the address table the export database cannot be made. This gives the kind CloseWindow
  // rather than Failed.
  f.addresses.Close();
  fs::remove(f.host_folder + "Adressen.ADT");
  EXPECT_FALSE(f.Transfer());
  ASSERT_FALSE(f.Messages().empty());
  EXPECT_EQ(f.Messages().back(), "Export-Datenbank Fehler.");
  EXPECT_EQ(f.failure->kind(), ExportFailed::Kind::CloseWindow);
}

TEST(TransferTest, ResetRemovesTheExportDatabaseAndEmptiesTheState) {
  ChainFixture f;
  f.AddOrder({.id_order = 1});
  ASSERT_TRUE(f.Transfer());
  // The work folder must have content before Reset, so its removal proves something.
  ASSERT_FALSE(fs::is_empty(f.work_folder + "MRW"));
  f.run.Reset();
  EXPECT_FALSE(fs::exists(f.work_folder + "MRW"));
  EXPECT_FALSE(f.run.export_connection().IsOpen());
  EXPECT_TRUE(f.run.state().OrderIdMap.empty() && f.run.state().ExportedOrderIds.empty());
}

TEST(TransferTest, ACancelBetweenOrdersEndsTheTransferAsCancelled) {
  ChainFixture f;
  for (int n = 1; n <= 5; ++n) f.AddOrder({.id_order = n});
  f.progress.cancel_at_pump = 3;  // the setup pumps once, then one pump per order
  EXPECT_FALSE(f.Transfer());
  ASSERT_TRUE(f.failure);
  EXPECT_TRUE(f.failure->cancelled());
  EXPECT_TRUE(f.Messages().empty());
  // Pump 1 is setup, pump 2 the first order, and pump 3 cancels before the second order is
  // recorded. One ID is exported.
  EXPECT_EQ(f.run.state().ExportedOrderIds.size(), 1u);
}

}  // namespace
}  // namespace mrw
