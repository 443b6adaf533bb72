/*
 * Tests the host database layer in four parts: how setting texts become integers, the paths
 * HostDatabase derives from the folder it was asked to open, and how the server kind picks the
 * storage whose settings rows are read. The last test maps grid title clicks to index tags. The
 * settings test opens one HostDatabase three times in a row on the same folder, so each open must
 * replace what the previous one read.
 */
#include "selection/host_database.h"

#include <gtest/gtest.h>

#include "common/pg_cluster.h"
#include "common/temp_dir.h"
#include "db/server_settings.h"
#include "foundation/errors.h"
#include "selection/order_marks.h"

namespace mrw::selection {
namespace {

TEST(HostDatabase, SettingTextsAsNumbers) {
  // Blanks around the digits and a leading sign are accepted; any other character, empty text or a
  // decimal point gives 0. "2147483648" is one past INT32_MAX and gives 0, while "-2147483648" is
  // exactly INT32_MIN and is kept.
  const std::pair<const char*, int32_t> cases[] = {
      {"4711", 4711}, {" 42 ", 42}, {"-7", -7}, {"+8", 8},         {"A12", 0},
      {"12A", 0},     {"", 0},      {"1.5", 0}, {"2147483648", 0}, {"-2147483648", INT32_MIN}};
  for (const auto& [text, value] : cases) EXPECT_EQ(SettingToInteger(text), value) << text;
}

TEST(HostDatabase, MissingFolderFailsAndFoldersFollowThePath) {
  mrw::test::TempDir dir;
  HostDatabase db;
  // Open throws on the missing folder, yet Folder and SelectionIniPath below already follow the
  // given path with a trailing slash added.
  EXPECT_THROW(db.Open(dir / "missing", "1"), mrw::Error);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.Folder(), dir / "missing/");
  EXPECT_EQ(db.SelectionIniPath(), dir / "missing/marrowby_setup/MARROWBY.INI");
}

// The server kind chooses where the tables are: "1" the folder's table files, any other
// value the server the folder names. Every open reads the settings rows afresh.
TEST(HostDatabase, SettingsRowsOrTheirDefaultsFromTheStorageTheKindChooses) {
  mrw::test::TempDir dir;
  using db::FieldType;
  // The settings table: Ident picks the setting, stringItem holds its text.
  const std::vector<db::FieldDef> setup_fields = {
      {"ID", FieldType::AutoInc, 0}, {"Ident", FieldType::Integer, 0}, {"stringItem", FieldType::Text, 100}};
  // The folder is told which fresh database of the shared cluster the remote kind uses, so no
  // other test's rows are seen.
  db::WriteServerConnect(dir.str(), mrw::test::PgCluster::Shared().NewDatabase());
  // Both storages get the same three tables, so Open succeeds whichever kind is chosen; neither
  // has settings rows yet.
  for (auto kind : {db::Connection::Kind::Local, db::Connection::Kind::Remote}) {
    db::Connection c;
    c.SetKind(kind);
    c.SetPath(dir.str());
    c.Open();
    db::Table::Create(c, "Adressen.ADT", {{"ID", FieldType::AutoInc, 0}});
    db::Table::Create(c, "Auftraege.ADT", {{"ID", FieldType::AutoInc, 0}});
    db::Table::Create(c, "setup.ADT", setup_fields);
  }
  HostDatabase db;
  // Any kind other than "1" opens the remote server; with no rows, FirstOrderID is 0 and the texts
  // are empty.
  db.Open(dir.str(), "2");
  EXPECT_EQ(db.connection().kind(), db::Connection::Kind::Remote);
  EXPECT_EQ(db.settings().FirstOrderID, 0);
  EXPECT_EQ(db.settings().FirstOrderID2, "");
  EXPECT_EQ(db.settings().DatabaseGUID, "");

  {
    db::Table setup(db.connection(), "setup.ADT");
    setup.Open();
    // These rows go only into the remote storage. The checks below expect 15001's text to reach
    // FirstOrderID2 unchanged, 1's text to reach DatabaseGUID, and FirstOrderID to stay 0, which
    // is what SettingToInteger gives for "A12".
    const std::pair<int, const char*> rows[] = {{15000, "A12"}, {15001, "7-B"}, {1, "{GUID}"}};
    for (const auto& [ident, text] : rows) {
      setup.Insert();
      setup.FieldByName("Ident").SetInteger(ident);
      setup.FieldByName("stringItem").SetString(text);
      setup.Post();
    }
  }
  // "L" is not "1", so this reopens the remote server and reads the rows just written.
  db.Open(dir.str(), "L");
  EXPECT_EQ(db.connection().kind(), db::Connection::Kind::Remote);
  EXPECT_TRUE(db.orders().IsOpen());
  EXPECT_EQ(db.settings().FirstOrderID, 0);
  EXPECT_EQ(db.settings().FirstOrderID2, "7-B");
  EXPECT_EQ(db.settings().DatabaseGUID, "{GUID}");

  // Back on the table files, FirstOrderID2 is empty again, so nothing read by the previous open
  // survives.
  db.Open(dir.str(), "1");  // the table files hold no rows
  EXPECT_EQ(db.connection().kind(), db::Connection::Kind::Local);
  EXPECT_TRUE(db.orders().IsOpen());
  EXPECT_EQ(db.settings().FirstOrderID2, "");
}

TEST(OrderGrid, TitleClicksChooseTags) {
  // A title maps to its index tag, which may have another name or case (Typ to GTYP, open_ to
  // OPEN_); titles without a tag give no value.
  const std::pair<const char*, const char*> cases[] = {
      {"ID_ORDER", "ID_ORDER"}, {"Typ", "GTYP"},   {"StatusText", "STATUS"},
      {"Date", "DATE"},         {"open_", "OPEN_"}, {"KNR", nullptr}, {"AdressName", nullptr}};
  for (const auto& [field, tag] : cases) {
    auto got = IndexTagForTitle(field);
    if (tag) {
      EXPECT_EQ(got, std::optional<std::string>(tag)) << field;
    } else {
      EXPECT_FALSE(got) << field;
    }
  }
}

}  // namespace
}  // namespace mrw::selection
