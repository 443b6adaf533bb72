// The reader: faults in hand-made archives are found at their offsets, and no single
// corrupted byte of a written package's structure goes unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "archive/backup_file.h"
#include "archive/file_list.h"
#include "archive/package.h"
#include "archive/reader.h"
#include "archive_fixtures.h"
#include "common/temp_dir.h"

namespace mrw::archive {
namespace {

namespace fs = std::filesystem;
using mrw::test::ReadFile;
using mrw::test::TempDir;
using mrw::test::WriteFile;
using test::FreshZlib;
using test::RandomBytes;
using test::RawArchive;
using test::TextBytes;

// Holds the outcome of one read. thrown tells whether an ArchiveFault came, and offset and what
// carry its byte position and description; the defaults -1 and empty stand for a read that went
// through.
struct FaultSeen {
  bool thrown = false;
  std::int64_t offset = -1;
  std::string what;
};

// Turns an ArchiveFault into a FaultSeen. Any other exception passes through to the test, so only
// format faults count as found.
FaultSeen ReadFault(const std::string& path, const ReadOptions& options = {}) {
  try {
    ReadArchive(path, options);
  } catch (const ArchiveFault& fault) {
    return {true, fault.offset(), fault.description()};
  }
  return {};
}

TEST(ArchiveReader, FindsFaultsOfHandMadeArchivesAtTheirOffsets) {
  // Each build appends its fault to an archive that already holds a 12-byte header (empty title,
  // total 100000, count 5), and returns where the reader must report it.
  struct Case {
    const char* what;
    std::function<std::int64_t(RawArchive&)> build;  // returns the fault's offset
    std::string message;
  };
  const std::string zero(1, '\0');
  // Offsets count 12 header bytes, 4 of name length, then the characters before the fault. The
  // ".." in \tmp\..\x.txt starts 5 characters in, at byte 21, and a name without a leading
  // backslash is wrong at its first byte, 16.
  const std::vector<Case> cases = {
      {"dot-dot part", [](RawArchive& a) { a.Name("\\tmp\\..\\x.txt").Mark().Int(0).Int(0); return 12 + 4 + 5; },
       "\"..\""},
      {"upper-case letter", [](RawArchive& a) { a.Name("\\tmp\\X.txt").Mark().Int(0).Int(0); return 12 + 4 + 5; },
       "Großbuchstabe"},
      {"relative name", [](RawArchive& a) { a.Name("tmp\\x.txt").Mark().Int(0).Int(0); return 16; },
       "kein vollständiger Pfad"},
      {"segment mark",
       [](RawArchive& a) {
         // Name writes the length, the name and its date, so the next four bytes belong to the
         // segment mark; one more than the mark's value makes them differ.
         a.Name("\\x");
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Int(0x00324345 + 1).Int(0).Int(0);
         return at;
       },
       "Segmentmarke"},
      {"chunk too long",
       [](RawArchive& a) {
         a.Name("\\x").Mark();
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         // 16385 is one more than kChunkSize, so the length field itself is the fault, though that
         // many bytes follow.
         a.Int(16385).bytes += std::string(16385, 'x');
         a.Int(0).Int(0);
         return at;
       },
       "außerhalb des Bereichs"},
      {"bytes behind the zlib stream",
       [](RawArchive& a) {
         a.Name("\\x").Mark();
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         // A complete stream plus one extra byte inside the same chunk length.
         a.Compressed(FreshZlib("abc", 1) + "x").Int(0).Int(0);
         return at;
       },
       "endet vor dem Ende des Blocks"},
      {"more than a chunk inflated",
       [](RawArchive& a) {
         a.Name("\\x").Mark();
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Compressed(FreshZlib(TextBytes(16385), 1)).Int(0).Int(0);
         return at;
       },
       "mehr als 16384"},
      {"empty zlib stream",
       [](RawArchive& a) {
         a.Name("\\x").Mark();
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Compressed(FreshZlib("", 1)).Int(0).Int(0);
         return at;
       },
       "keine Bytes"},
      {"wrong Adler-32",
       [](RawArchive& a) {
         a.Name("\\x").Mark();
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         std::string stream = FreshZlib("Auftrag", 1);
         // The last four bytes of a zlib stream are its Adler-32. Flipping one bit there leaves
         // the deflate data intact, so only the checksum can catch it.
         stream.back() ^= 1;
         a.Compressed(stream).Int(0).Int(0);
         return at;
       },
       "Adler-32"},
      {"chunk after a short chunk",
       [](RawArchive& a) {
         // A 2-byte chunk is shorter than a full one and may only end its segment, so the fault
         // lies at the chunk after it.
         a.Name("\\x").Mark().Stored("ab");
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Stored("cd").Int(0).Int(0);
         return at;
       },
       "nach einem Block von weniger"},
      {"names equal but for case",
       [](RawArchive& a) {
         // \xE4 and \xC4 differ only in case, outside A-Z. The case check lets \xC4 pass, but the
         // duplicate check folds both names together and reports the second entry.
         a.Name("\\a\\\xE4.txt").Mark().Int(0);
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Name("\\a\\\xC4.txt").Mark().Int(0).Int(0);
         return at;
       },
       "kommt zweimal vor"},
      {"invalid date",
       [](RawArchive& a) {
         // Name is bypassed because it writes a date of its own; writing the length and name by
         // hand makes the next four bytes a chosen date.
         a.Int(2).bytes += "\\x";
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Int(0x00010000).Mark().Int(0).Int(0);  // day 1 of month 0
         return at;
       },
       "ungültiges DOS-Datum"},
      {"garbage behind the end mark",
       [](RawArchive& a) {
         // A name length of 0 right after the header ends the entry list.
         a.Int(0);
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.bytes += "xy";
         return at;
       },
       "2 Bytes nach der Endmarke"},
      {"switch record in a single volume",
       [](RawArchive& a) {
         a.Name("\\x").Mark().Int(0);
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         // A 12-byte switch record takes the place of the end mark; with volumes not followed it
         // is reported at the record.
         a.Int(12).bytes += "NEXT:DISK002";
         return at;
       },
       "Archiv geht in einem weiteren Teil weiter"},
      {"file list size differs",
       [](RawArchive& a) {
         // The list line and the header total both claim 5 bytes for \x, so only the entry's 3
         // real bytes disagree.
         std::string list = FileListLineText("\\x", -1, 5);
         a.bytes.clear();
         a.Header("", static_cast<std::int32_t>(list.size() + 5), 1).Name("FILE:LIST").Mark().Stored(list).Int(0);
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Name("\\x").Mark().Stored("abc").Int(0).Int(0);
         return at;
       },
       "Größe 3 weicht"},
      {"total size differs from the file list",
       [](RawArchive& a) {
         // List and entry agree on 3 bytes, but the total is one too many, so the fault is the
         // header's total field at offset 4.
         std::string list = FileListLineText("\\x", -1, 3);
         a.bytes.clear();
         a.Header("", static_cast<std::int32_t>(list.size() + 4), 1).Name("FILE:LIST").Mark().Stored(list).Int(0);
         a.Name("\\x").Mark().Stored("abc").Int(0).Int(0);
         return 4;
       },
       "Gesamtgröße"},
      // A list that inflates far beyond what the header allows is stopped at the first
      // chunk too many, not read into memory to the end.
      {"file list inflates beyond the total size",
       [](RawArchive& a) {
         // Each chunk inflates to 16384 bytes, already beyond the total of 1000, so the fault is
         // at the first one.
         const std::string chunk = FreshZlib(std::string(kChunkSize, 'a'), 6);
         a.bytes.clear();
         a.Header("", 1000, 1).Name("FILE:LIST").Mark();
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         for (int i = 0; i < 2000; ++i) a.Compressed(chunk);
         a.Int(0).Int(0);
         return at;
       },
       "mehr als die Gesamtgröße"},
      {"file list beyond 16 MiB",
       [](RawArchive& a) {
         // Even with the largest Int32 total, 1024 chunks of 16384 bytes make exactly 16 MiB and
         // pass; the 1025th is the fault.
         const std::string chunk = FreshZlib(std::string(kChunkSize, 'a'), 6);
         a.bytes.clear();
         a.Header("", 0x7FFFFFFF, 1).Name("FILE:LIST").Mark();
         for (int i = 0; i < 1024; ++i) a.Compressed(chunk);
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         for (int i = 0; i < 100; ++i) a.Compressed(chunk);
         a.Int(0).Int(0);
         return at;
       },
       "Dateiliste länger als"},
      {"more entries than the file count",
       [](RawArchive& a) {
         a.bytes.clear();
         a.Header("", 100, 1).Name("\\a").Mark().Stored("x").Int(0);
         std::int64_t at = static_cast<std::int64_t>(a.bytes.size());
         a.Name("\\b").Mark().Stored("y").Int(0).Int(0);
         return at;
       },
       "Dateizahl kleiner als die Zahl der Einträge"},
  };
  TempDir tmp;
  // Every case starts from a fresh header; cases that need another total or count clear the bytes
  // first.
  for (const Case& c : cases) {
    RawArchive archive;
    archive.Header("", 100000, 5);
    std::int64_t offset = c.build(archive);
    std::string path = tmp / "crafted.arc";
    WriteFile(path, archive.bytes);
    ReadOptions options;
    options.follow_volumes = false;
    FaultSeen fault = ReadFault(path, options);
    EXPECT_TRUE(fault.thrown) << c.what;
    // Offset and message fragment must both match, so a fault found at the right place for the
    // wrong reason still fails.
    EXPECT_EQ(fault.offset, offset) << c.what << ": " << fault.what;
    EXPECT_NE(fault.what.find(c.message), std::string::npos) << c.what << ": " << fault.what;
  }
}

// Where the bytes of a well-formed single-volume package lie that no check can judge:
// stored chunk contents (the format has no checksum for them), the file list's own date
// and the file count (it may exceed the entries, as files can vanish before packing).
std::vector<bool> UncheckableBytes(const std::string& p) {
  // One flag per byte of p. The walk follows the layout of a single volume and sets the flags for
  // the bytes a corruption may change unnoticed.
  std::vector<bool> skip(p.size(), false);
  auto mark = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i) skip[i] = true;
  };
  std::size_t pos = 0;
  auto int32 = [&] {
    std::int32_t v = GetInt32(p.data() + pos);
    pos += 4;
    return v;
  };
  pos += static_cast<std::size_t>(int32());  // title
  pos += 4;                                  // total
  // The total just skipped stays checked; the file count is marked.
  mark(pos, 4);
  pos += 4;
  bool first = true;
  // A name length of 0 is the end mark. The first entry is the file list, whose date is marked.
  for (std::int32_t name_length; (name_length = int32()) != 0; first = false) {
    pos += static_cast<std::size_t>(name_length);
    if (first) mark(pos, 4);
    pos += 4 + 4;  // date, segment mark
    // Chunks run until a length of 0. A negative n means -n stored bytes, whose contents are
    // marked; compressed streams stay checked through zlib.
    for (std::int32_t n; (n = int32()) != 0;) {
      if (n < 0) mark(pos, static_cast<std::size_t>(-n));
      pos += static_cast<std::size_t>(n < 0 ? -n : n);
    }
  }
  return skip;
}

TEST(ArchiveReader, EveryCorruptedStructureByteOfAPackageIsFound) {
  TempDir tmp;
  WriteFile(tmp / "src/text.txt", TextBytes(20000));
  WriteFile(tmp / "src/empty.dat", "");
  WriteFile(tmp / "src/noise.bin", RandomBytes(kChunkSize + 10, 5));
  TBackupFile writer;
  SetPackageSettings(writer);
  std::string package = tmp / "good.qtf";
  ASSERT_TRUE(WritePackage(writer, {tmp / "src/*.*"}, package));
  // The untouched package must read cleanly, or every corrupted copy would count as found.
  ASSERT_FALSE(ReadFault(package).thrown);

  const std::string good = ReadFile(package);
  const std::vector<bool> skip = UncheckableBytes(good);
  std::string bad_path = tmp / "bad.qtf";
  int checked = 0;
  for (std::size_t i = 0; i < good.size(); ++i) {
    if (skip[i]) continue;
    std::string bad = good;
    // XOR with 0xFF flips all eight bits, so the byte changes whatever its value.
    bad[i] = static_cast<char>(bad[i] ^ 0xFF);
    WriteFile(bad_path, bad);
    EXPECT_TRUE(ReadFault(bad_path).thrown) << "byte " << i << " corrupted unnoticed";
    ++checked;
  }
  EXPECT_GT(checked, 400);  // the sweep did run over the structure
}

TEST(ArchiveReader, PackagesAreHeldToThePackageRules) {
  TempDir tmp;
  WriteFile(tmp / "a.txt", "a");
  std::string package = tmp / "p.qtf";
  TBackupFile writer;
  SetPackageSettings(writer);
  writer.BackupTitle("anders");
  ASSERT_TRUE(WritePackage(writer, {tmp / "a.txt"}, package));
  // Another title is refused even without require_package.
  EXPECT_NE(ReadFault(package).what.find("Titel eines Transferpakets"), std::string::npos);

  std::string archive = tmp / "a.arc";
  writer.BackupTitle(std::string(kPackageTitle));
  ASSERT_TRUE(writer.Backup({tmp / "a.txt"}, archive));
  EXPECT_FALSE(ReadFault(archive).thrown);
  ReadOptions strict;
  strict.require_package = true;
  // A plain archive has no trailer, which the strict read requires.
  EXPECT_NE(ReadFault(archive, strict).what.find("ohne Abschluss"), std::string::npos);
  ASSERT_TRUE(WritePackage(writer, {tmp / "a.txt"}, package));
  ArchiveInfo info = ReadArchive(package, strict);
  EXPECT_TRUE(info.has_trailer);
  EXPECT_EQ(ReadFile(package).substr(ReadFile(package).size() - 4), std::string(4, '\0'));
}

TEST(ArchiveReader, MissingVolumeIsAFault) {
  TempDir tmp;
  WriteFile(tmp / "data.bin", RandomBytes(3 * kChunkSize, 4));
  TBackupFile writer;
  // Three stored chunks of 16388 bytes cannot fit in 40000, so the backup spans v.arc and v.002.
  writer.MaxSize(40000);
  ASSERT_TRUE(writer.Backup({tmp / "data.bin"}, tmp / "v.arc"));
  ASSERT_EQ(ReadArchive(tmp / "v.arc").volumes, 2u);
  fs::remove(tmp / "v.002");
  EXPECT_NE(ReadFault(tmp / "v.arc").what.find("nächster Teil"), std::string::npos);
}

}  // namespace
}  // namespace mrw::archive
