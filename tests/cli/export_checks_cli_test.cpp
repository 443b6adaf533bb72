// What mrw export refuses before it writes anything, and what it cleans, on the demo host
// database the faults were found on (22 orders in the 30 days up to 03.04.2024).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/mrw_run.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mrw::test::Quote;
using mrw::test::Result;
using mrw::test::RunMrw;
using mrw::test::TempDir;
using mrw::test::WriteFile;

class ExportChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    Result r = RunMrw(scratch_, "demo-db " + Quote(db_) + " --orders 400 --seed 3 --today 03.04.2024");
    ASSERT_EQ(r.code, 0) << r.err;
    Result list = RunMrw(scratch_, "export " + Quote(db_) + range_ + " --list");
    ASSERT_EQ(list.code, 0) << list.err;
    std::vector<std::string> lines = mrw::test::Split(list.out, "\n");
    ASSERT_GE(lines.size(), 4u);
    first_id_ = mrw::test::Split(lines[3] + "\t", "\t")[0];
    shown_orders_ = 0;
    for (size_t i = 3; i < lines.size(); ++i) shown_orders_ += !lines[i].empty();
  }

  Result Export(const std::string& tag = "") {
    return RunMrw(scratch_, "export " + Quote(db_) + range_ + " --out " + Quote(out_), tag);
  }

  std::string Attachments() const { return db_ + "/L2ROOT_ORDER/" + first_id_ + "/"; }

  // Refused: exit 1, the reason on stderr, no package, no log block, no mark.
  void ExpectRefused(const Result& r, const std::string& reason) {
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out_) && !fs::is_empty(out_));
    EXPECT_FALSE(fs::exists(db_ + "/MRW/exported.txt"));
  }

  TempDir scratch_;
  std::string db_ = scratch_ / "host";
  std::string out_ = scratch_ / "out";
  std::string range_ = " --today 03.04.2024 --range 30tage";
  std::string first_id_;
  int shown_orders_ = 0;
};

// The first integer a query on one SQLite file answers.
int QueryInt(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int value = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

// A leaf page of the date index the order view reads, damaged in its cells: before, the
// export saved the orders it still found there, marked them and exited 0.
TEST_F(ExportChecks, DamagedTablesAreRefusedNamingTheTable) {
  ASSERT_EQ(shown_orders_, 22);
  const std::string adt = db_ + "/Auftraege.ADT";
  const int root = QueryInt(adt, "SELECT rootpage FROM sqlite_master WHERE sql LIKE '%(c20 DESC)'");
  const int page_size = QueryInt(adt, "PRAGMA page_size");
  ASSERT_GT(root, 0);
  std::fstream f(adt, std::ios::in | std::ios::out | std::ios::binary);
  const auto page_at = [&](int page) { return static_cast<std::streamoff>(page - 1) * page_size; };
  unsigned char header[12];
  f.seekg(page_at(root));
  f.read(reinterpret_cast<char*>(header), sizeof header);
  ASSERT_EQ(header[0], 0x02) << "the index has more than one page";
  const int leaf = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];  // rightmost child
  f.seekp(page_at(leaf) + page_size - 120);
  const std::string junk(120, '\x07');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  f.close();
  ExpectRefused(Export(), "Tabelle Auftraege.ADT ist beschädigt (Auftraege.ADT)");
}

TEST_F(ExportChecks, DamagedMemoFileIsRefusedBeforeMarksGoIntoIt) {
  const std::string adm = db_ + "/Auftraege.ADM";
  {
    std::fstream f(adm, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0, std::ios::end);
    const std::streamoff size = f.tellp();
    ASSERT_GT(size, 8192);
    f.seekp(size - 4096 + 16);  // inside the last page
    const std::string junk(200, '\x33');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  ExpectRefused(Export(), "Tabelle Auftraege.ADT ist beschädigt (Auftraege.ADM)");
}

// Names a Windows receiver cannot create are cleaned and listed; clashes after cleaning
// (letter case ignored, as Windows compares) get a suffix; the package passes verify and
// extract with every file in it.
TEST_F(ExportChecks, NastyNamesAreCleanedAndThePackageReadsBack) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Angebot: Müller.pdf", "Angebot Müller (3).pdf"},
      {"a*b?c|d<e>f\"g.txt", "abcdefg.txt"},
      {"Zeile\nzwei\tTab.txt", "ZeilezweiTab.txt"},
      {"back\\slash.txt", "backslash.txt"},
      {"Punkt am Ende. .", "Punkt am Ende"},
      {"CON.txt", "_CON.txt"},
      {"Angebot Müller.pdf", "Angebot Müller.pdf"},
      {"angebot müller.PDF", "angebot müller (2).PDF"},
  };
  for (const auto& [name, clean] : files) WriteFile(Attachments() + name, "Inhalt von " + name);

  Result r = Export();
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string package = mrw::test::Split(r.out, "\n")[0];
  for (const auto& [name, clean] : files) {
    if (name != clean) EXPECT_NE(r.err.find(clean), std::string::npos) << clean << "\n" << r.err;
  }

  Result verify = RunMrw(scratch_, "verify " + Quote(package), "v");
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  const std::string extracted = scratch_ / "extracted";
  Result extract = RunMrw(scratch_, "extract " + Quote(package) + " " + Quote(extracted), "x");
  ASSERT_EQ(extract.code, 0) << extract.out << extract.err;
  std::vector<std::string> contents;  // of the files made here (the demo orders bring their own)
  for (const auto& e : fs::recursive_directory_iterator(extracted)) {
    std::string data = e.is_regular_file() ? mrw::test::ReadFile(e.path().string()) : "";
    if (data.starts_with("Inhalt von ")) contents.push_back(data);
  }
  EXPECT_EQ(contents.size(), files.size());
  for (const auto& [name, clean] : files) {
    EXPECT_NE(std::find(contents.begin(), contents.end(), "Inhalt von " + name), contents.end()) << name;
  }
}

// Names the package cannot carry at all are refused at once, naming the file (before: a
// 246-byte name blocked the export for seconds, the others ended in the writer's message
// alone).
TEST_F(ExportChecks, NamesThePackageCannotCarryAreRefusedNamingTheFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"日本語.pdf", "nicht dargestellt"},
      {"kaputt\xff\xfe.pdf", "nicht dargestellt"},
      {std::string(242, 'n'), "zu lang"},
  };
  for (const auto& [name, reason] : cases) {
    fs::remove_all(Attachments());
    WriteFile(Attachments() + "gut.pdf", "x");
    WriteFile(Attachments() + name, "x");
    Result r = Export(name.substr(0, 3));
    ExpectRefused(r, reason);
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

// Links planted in the shared folder must not make the export pack what they point at.
TEST_F(ExportChecks, LinksLeadingOutOfTheDatabaseFolderAreRefused) {
  WriteFile(scratch_ / "privat/.pgpass", "geheim");
  fs::create_directories(Attachments());
  fs::create_symlink(scratch_ / "privat/.pgpass", Attachments() + "Rechnung.pdf");
  ExpectRefused(Export("a"), "Rechnung.pdf verweist auf eine Stelle außerhalb des Datenbankordners");

  fs::remove_all(Attachments());
  fs::create_directory_symlink(scratch_ / "privat", Attachments().substr(0, Attachments().size() - 1));
  ExpectRefused(Export("b"), "außerhalb des Datenbankordners");

  // A link that stays inside the folder is an ordinary file of it.
  fs::remove(Attachments().substr(0, Attachments().size() - 1));
  WriteFile(db_ + "/Vorlagen/Muster.pdf", "Muster");
  fs::create_directories(Attachments());
  fs::create_symlink(db_ + "/Vorlagen/Muster.pdf", Attachments() + "Muster.pdf");
  Result r = Export("c");
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
