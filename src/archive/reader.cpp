/*
 * Reads and checks an archive, optionally passing its contents to an EntryConsumer as they are
 * read. Reader finds where the archive starts from the file's last four bytes, then reads the
 * header and each entry's name, date and segments of chunks through VolumeFile. Compressed chunks
 * are inflated by ChunkInflater, and volume switch records lead on into the next volume file.
 * After the end mark it checks the trailer, the package rules and the file list against the
 * entries. The consumer's calls come before those final checks, so a consumer can receive data
 * from an archive that still faults.
 */
#include "archive/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

#include "archive/dos_time.h"
#include "archive/file_list.h"
#include "archive/format.h"
#include "foundation/codepage.h"
#include "foundation/paths.h"

namespace mrw::archive {

// The message joins file, offset and description, and each part is also kept on its own.
ArchiveFault::ArchiveFault(std::string file, std::int64_t offset, const std::string& what)
    : Error(file + ": Offset " + std::to_string(offset) + ": " + what),
      file_(std::move(file)),
      offset_(offset),
      description_(what) {}

namespace {

// A name length beyond this faults before any bytes of the name are read.
constexpr std::int32_t kMaxNameLength = 32767;
// The file list is the one entry the reader keeps in memory. Its length is bounded by the
// header's total size already; this bound keeps a hostile header from claiming gigabytes.
// 16 MiB hold some 200,000 lines of full paths, far more than any package carries.
constexpr std::size_t kMaxFileListLength = std::size_t{16} << 20;

// One volume file, read sequentially through a buffer, with the offset of every byte.
class VolumeFile {
 public:
  // Only regular files are accepted as volumes. The size is taken once, at open, and Read measures
  // what is left against it.
  explicit VolumeFile(std::string path) : path_(std::move(path)) {
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      throw Error("Datei " + path_ + " kann nicht gelesen werden");
    }
    size_ = st.st_size;
  }
  ~VolumeFile() {
    if (fd_ >= 0) close(fd_);
  }
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;

  const std::string& path() const { return path_; }
  std::int64_t size() const { return size_; }
  std::int64_t pos() const { return pos_; }
  std::int64_t left() const { return size_ - pos_; }
  // Seek only moves the position; Read refills the buffer when the position lies outside it.
  void Seek(std::int64_t pos) { pos_ = pos; }

  [[noreturn]] void Fault(std::int64_t offset, const std::string& what) const {
    throw ArchiveFault(path_, offset, what);
  }

  // Reads n bytes or faults with "what" (the field that is cut off).
  void Read(void* out, std::size_t n, const char* what) {
    // Checking against left() first means a field cut off by the end of the file faults with that
    // field's name. Refill can then meet end of file only if the file shrinks while it is read.
    if (static_cast<std::int64_t>(n) > left()) Fault(pos_, std::string("Datei endet innerhalb: ") + what);
    auto* dst = static_cast<char*>(out);
    while (n > 0) {
      if (pos_ < buffer_start_ || pos_ >= buffer_start_ + static_cast<std::int64_t>(buffer_len_)) Refill();
      std::size_t offset = static_cast<std::size_t>(pos_ - buffer_start_);
      std::size_t take = std::min(n, buffer_len_ - offset);
      std::memcpy(dst, buffer_.data() + offset, take);
      dst += take;
      n -= take;
      pos_ += static_cast<std::int64_t>(take);
    }
  }
  std::int32_t ReadInt32(const char* what) {
    unsigned char b[4];
    Read(b, 4, what);
    return GetInt32(b);
  }
  std::string ReadString(std::size_t n, const char* what) {
    std::string s(n, '\0');
    Read(s.data(), n, what);
    return s;
  }

 private:
  // The buffer starts at the current position and is sized to the file, at most 1 MiB and at least
  // 1 byte. A read of zero bytes throws.
  void Refill() {
    // No more than the file holds: small packages are read often (lists, checks).
    buffer_.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(size_, 1, 1 << 20)));
    buffer_start_ = pos_;
    buffer_len_ = 0;
    while (buffer_len_ == 0) {
      ssize_t n = pread(fd_, buffer_.data(), buffer_.size(), pos_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Error("Datei " + path_ + " kann nicht gelesen werden");
      buffer_len_ = static_cast<std::size_t>(n);
    }
  }

  std::string path_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
  std::vector<char> buffer_;
  std::int64_t buffer_start_ = 0;
  std::size_t buffer_len_ = 0;
};

// Checks one compressed chunk and inflates it.
class ChunkInflater {
 public:
  // Window bits 15 make inflate expect a zlib header and an Adler-32 trailer around the deflate
  // data.
  ChunkInflater() {
    if (inflateInit2(&stream_, 15) != Z_OK) throw Error("zlib kann nicht gestartet werden");
  }
  ~ChunkInflater() { inflateEnd(&stream_); }
  ChunkInflater(const ChunkInflater&) = delete;
  ChunkInflater& operator=(const ChunkInflater&) = delete;

  // Inflates `data` into `out` (size set); returns a fault text or nullptr.
  const char* Inflate(const std::string& data, std::array<unsigned char, kChunkSize + 1>& out,
                      std::size_t& out_size) {
    out_size = 0;
    // data is never empty here, because the caller passes only positive lengths. The first two
    // bytes must form a zlib header for deflate with a 32 KiB window: 0x78 first, and the pair
    // read as a big-endian number divisible by 31. Bit 0x20 of the second byte asks for a preset
    // dictionary, which is refused.
    auto b0 = static_cast<unsigned char>(data[0]);
    auto b1 = data.size() > 1 ? static_cast<unsigned char>(data[1]) : 0;
    if (data.size() < 2 || b0 != 0x78 || (b0 * 256 + b1) % 31 != 0)
      return "gepackter Block ohne zlib-Kopf für deflate mit 32-KiB-Fenster";
    if (b1 & 0x20) return "gepackter Block verlangt ein vorgegebenes Wörterbuch";
    // One stream is reset and reused for every chunk. A single inflate call with Z_FINISH must
    // consume the whole chunk.
    inflateReset(&stream_);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    stream_.next_out = out.data();
    // out holds kChunkSize + 1 bytes, so a chunk that inflates to more than kChunkSize shows up as
    // a larger out_size instead of just filling the buffer.
    stream_.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&stream_, Z_FINISH);
    out_size = out.size() - stream_.avail_out;
    if (rc == Z_STREAM_END) {
      if (stream_.avail_in != 0) return "zlib-Strom endet vor dem Ende des Blocks";
      if (out_size > kChunkSize) return "gepackter Block enthält mehr als 16384 Bytes";
      if (out_size == 0) return "gepackter Block enthält keine Bytes";
      return nullptr;
    }
    // Without Z_STREAM_END the output may have reached the extra byte, and that is reported first.
    if (out_size > kChunkSize) return "gepackter Block enthält mehr als 16384 Bytes";
    if (rc == Z_DATA_ERROR) {
      // zlib's message text tells a checksum mismatch apart from other corrupt data.
      return stream_.msg && std::string_view(stream_.msg) == "incorrect data check"
                 ? "Adler-32 des gepackten Blocks stimmt nicht"
                 : "gepackter Block enthält keine gültigen deflate-Daten";
    }
    // Other results land here, such as input that ends before the stream does.
    return "zlib-Strom endet nicht am Ende des Blocks";
  }

 private:
  z_stream stream_{};
};

// The reason a file entry's name is not a full Windows path as the writer makes them,
// with the index of the offending byte.
std::optional<std::pair<std::size_t, const char*>> CheckEntryName(std::string_view name) {
  // Character rules come first, so an accepted name holds no A-Z. Then comes the prefix: a
  // lowercase drive with "\", a "\\" share, or a single root "\". Each part after the prefix must
  // be non-empty, must not be "." or "..", and must contain no ":". Example: "c:\a\\b" fails at
  // index 5 with an empty part.
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20) return std::pair{i, "Steuerzeichen in einem Eintragsnamen"};
    if (c >= 'A' && c <= 'Z') return std::pair{i, "Großbuchstabe A-Z in einem Eintragsnamen"};
    if (c == '/' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return std::pair{i, "in Dateinamen unzulässiges Zeichen"};
  }
  std::size_t start;
  if (name.size() >= 3 && name[0] >= 'a' && name[0] <= 'z' && name[1] == ':' && name[2] == '\\') {
    start = 3;
  } else if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
    start = 2;
  } else if (!name.empty() && name[0] == '\\') {
    start = 1;
  } else {
    return std::pair{std::size_t{0}, "Eintragsname ist kein vollständiger Pfad"};
  }
  while (true) {
    std::size_t end = name.find('\\', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return std::pair{start, "leerer Teil in einem Eintragsnamen"};
    if (part == "." || part == "..") return std::pair{start, "\".\" oder \"..\" in einem Eintragsnamen"};
    if (part.find(':') != std::string_view::npos)
      return std::pair{start + part.find(':'), "in Dateinamen unzulässiges Zeichen"};
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

class Reader {
 public:
  Reader(std::string path, const ReadOptions& options, EntryConsumer* consumer)
      : first_path_(std::move(path)), options_(options), consumer_(consumer) {}

  // Each step reads on from where the previous one left file_: start offset, header, entries up to
  // the end mark, end and package checks, then file list checks.
  ArchiveInfo Read() {
    file_ = std::make_unique<VolumeFile>(first_path_);
    if (file_->size() < 4) file_->Fault(0, "Datei zu kurz für ein Archiv");
    file_->Seek(file_->size() - 4);
    std::int32_t last = file_->ReadInt32("Abschluss");
    // An archive without trailer ends with its end mark (0); a first volume ends with a
    // switch record, whose last bytes are no offset: both mean the archive starts at 0.
    info_.archive_offset = last >= 0 && last <= file_->size() - 4 && !EndsWithSwitch() ? last : 0;
    file_->Seek(info_.archive_offset);

    ReadHeader();
    if (consumer_) consumer_->Header(info_);
    ReadEntries();
    CheckEnd();
    CheckFileList();
    return std::move(info_);
  }

 private:
  bool EndsWithSwitch() {
    // A switch record is a 4-byte length of 12 followed by a 12-byte name with the switch prefix,
    // hence the last 16 bytes.
    if (file_->size() < 16) return false;
    file_->Seek(file_->size() - 16);
    std::int32_t length = file_->ReadInt32("Namenslänge");
    return length == 12 && file_->ReadString(12, "Teilwechsel-Eintrag").starts_with(kNextDiskPrefix);
  }

  void ReadHeader() {
    std::int64_t at = file_->pos();
    std::int32_t title_length = file_->ReadInt32("Titellänge");
    // Bounding the title length by the bytes left keeps the string allocation within what the file
    // holds.
    if (title_length < 0 || title_length > file_->left())
      file_->Fault(at, "Titellänge " + std::to_string(title_length) + " außerhalb des Bereichs");
    info_.title = file_->ReadString(static_cast<std::size_t>(title_length), "Titel");
    // These offsets are kept for faults raised after the entries, which always point into the
    // first volume.
    title_offset_ = at;
    at = file_->pos();
    info_.total_size = file_->ReadInt32("Gesamtgröße");
    if (info_.total_size < 0) file_->Fault(at, "negative Gesamtgröße");
    total_offset_ = at;
    at = file_->pos();
    info_.file_count = file_->ReadInt32("Dateizahl");
    if (info_.file_count < 0) file_->Fault(at, "negative Dateizahl");
    count_offset_ = at;
  }

  void ReadEntries() {
    std::unordered_set<std::string> names;
    for (;;) {
      std::int64_t at = file_->pos();
      std::int32_t length = file_->ReadInt32("Namenslänge");
      // A name length of 0 is the end mark.
      if (length == 0) return;
      if (length < 0 || length > kMaxNameLength)
        file_->Fault(at, "Namenslänge " + std::to_string(length) + " außerhalb des Bereichs");
      EntryInfo entry;
      entry.volume = volume_;
      entry.offset = at;
      entry.name = file_->ReadString(static_cast<std::size_t>(length), "Eintragsname");
      if (entry.name.starts_with(kNextDiskPrefix))
        file_->Fault(at, "Teilwechsel-Eintrag außerhalb der Daten eines Eintrags");
      if (entry.name == kFileListName) {
        if (!info_.entries.empty()) file_->Fault(at, "Dateiliste ist nicht der erste Eintrag");
        entry.is_file_list = true;
      } else {
        // The offset points at the offending byte: 4 bytes of length field plus the byte's index
        // in the name.
        if (auto bad = CheckEntryName(entry.name)) file_->Fault(at + 4 + static_cast<std::int64_t>(bad->first), bad->second);
        // Names are compared upper-cased, so duplicates that differ only in case are caught.
        if (!names.insert(AnsiUpperCase(entry.name)).second)
          file_->Fault(at, "Eintragsname kommt zweimal vor (ohne Rücksicht auf Groß-/Kleinschreibung)");
        // Checked as the entries come, so the names kept stay within what the header allows.
        if (++files_read_ > info_.file_count) file_->Fault(at, "Dateizahl kleiner als die Zahl der Einträge");
      }
      std::int64_t date_at = file_->pos();
      entry.date = file_->ReadInt32("Datum");
      if (!IsValidDosDateTime(entry.date)) file_->Fault(date_at, "ungültiges DOS-Datum mit Uhrzeit");
      // BeginEntry sees the entry with its size and chunk counts still 0; EndEntry sees them
      // filled in.
      if (consumer_) consumer_->BeginEntry(entry);
      ReadEntryData(entry);
      if (consumer_) consumer_->EndEntry(entry);
      info_.entries.push_back(std::move(entry));
    }
  }

  void ReadEntryData(EntryInfo& entry) {
    // Example: a 40000-byte file arrives as chunks of 16384, 16384 and 7232 bytes, and any chunk
    // after the short 7232 faults. A file of exactly 32768 bytes has no short chunk and ends at a
    // 0 length.
    bool short_chunk_seen = false;
    bool awaiting_data = false;  // a volume switch promised more data
    for (;;) {
      std::int64_t at = file_->pos();
      char mark[4];
      file_->Read(mark, 4, "Segmentmarke");
      // Every segment starts with the mark. Inside it, each chunk is an int32 length followed by
      // its bytes, and a length of 0 ends the segment.
      if (std::string_view(mark, 4) != kSegmentMarkView) file_->Fault(at, "Segmentmarke EC2 erwartet");
      for (;;) {
        at = file_->pos();
        std::int32_t n = file_->ReadInt32("Blocklänge");
        if (n == 0) break;
        // The range check also excludes INT32_MIN, so negating n below cannot overflow.
        if (n < -static_cast<std::int32_t>(kChunkSize) || n > static_cast<std::int32_t>(kChunkSize))
          file_->Fault(at, "Blocklänge " + std::to_string(n) + " außerhalb des Bereichs");
        if (short_chunk_seen)
          file_->Fault(at, "Block nach einem Block von weniger als 16384 Bytes");
        // A positive length is the size of a zlib stream to inflate; a negative one is the size of
        // bytes stored raw.
        std::size_t stored_size = static_cast<std::size_t>(n < 0 ? -n : n);
        std::string data = file_->ReadString(stored_size, "Blockdaten");
        std::string_view bytes;
        if (n > 0) {
          std::size_t out_size = 0;
          if (const char* fault = inflater_.Inflate(data, out_, out_size)) file_->Fault(at, fault);
          bytes = {reinterpret_cast<const char*>(out_.data()), out_size};
          ++entry.compressed_chunks;
        } else {
          bytes = data;
          ++entry.stored_chunks;
        }
        if (bytes.size() < kChunkSize) short_chunk_seen = true;
        entry.size += static_cast<std::int64_t>(bytes.size());
        // Whatever the file list says, the list and the entries together never exceed the
        // total size; checking as the bytes come keeps the list's memory within it.
        bytes_read_ += static_cast<std::int64_t>(bytes.size());
        // bytes_read_ counts the inflated bytes of every entry, the file list included.
        if (bytes_read_ > info_.total_size) file_->Fault(at, "Einträge enthalten mehr als die Gesamtgröße");
        if (entry.is_file_list && info_.file_list.size() + bytes.size() > kMaxFileListLength)
          file_->Fault(at, "Dateiliste länger als " + std::to_string(kMaxFileListLength) + " Bytes");
        // Any chunk read after a volume switch fulfils the switch's promise of more data.
        awaiting_data = false;
        if (entry.is_file_list) info_.file_list.append(bytes);
        if (consumer_) consumer_->Data(bytes);
      }
      // After a segment comes either a switch record, which opens the next volume where another
      // segment follows, or the next entry. A switch followed by a segment without chunks faults
      // below.
      if (!FollowSwitch(short_chunk_seen)) break;
      awaiting_data = true;
    }
    if (awaiting_data)
      file_->Fault(file_->pos(), "Teilwechsel ohne weitere Daten des Eintrags");
  }

  // After a segment end: a volume switch record continues the entry in the next volume
  // (true); anything else belongs to the next entry and is left to be read (false).
  bool FollowSwitch(bool short_chunk_seen) {
    std::int64_t at = file_->pos();
    // A record whose length is not 12, or whose name lacks the prefix, is handed back to
    // ReadEntries by seeking to at.
    if (file_->left() < 4 + 12) return false;
    std::int32_t length = file_->ReadInt32("Namenslänge");
    if (length != static_cast<std::int32_t>(kNextDiskPrefix.size() + 3)) {
      file_->Seek(at);
      return false;
    }
    std::string name = file_->ReadString(12, "Teilwechsel-Eintrag");
    if (!name.starts_with(kNextDiskPrefix)) {
      file_->Seek(at);
      return false;
    }
    // A switch in volume n must name volume n + 1, must come before the entry's short last chunk,
    // and must be the last bytes of its volume.
    std::string digits = VolumeDigits(volume_ + 1);
    if (name.substr(kNextDiskPrefix.size()) != digits)
      file_->Fault(at, "Teilwechsel nennt " + name + ", erwartet NEXT:DISK" + digits);
    if (short_chunk_seen) file_->Fault(at, "Teilwechsel nach dem letzten Block des Eintrags");
    if (file_->left() != 0) file_->Fault(file_->pos(), "Bytes nach einem Teilwechsel-Eintrag");
    if (!options_.follow_volumes) file_->Fault(at, "Archiv geht in einem weiteren Teil weiter");
    if (volume_ >= 999) file_->Fault(at, "mehr als 999 Teile");
    // The next volume's path is the first volume's path with its extension replaced by "." and the
    // volume digits.
    std::string next = ChangeFileExt(first_path_, "." + digits);
    try {
      file_ = std::make_unique<VolumeFile>(next);
    } catch (const ArchiveFault&) {
      throw;
    } catch (const Error&) {
      file_->Fault(at, "nächster Teil " + next + " kann nicht gelesen werden");
    }
    ++volume_;
    info_.volumes = volume_;
    return true;
  }

  // After the end mark, the volume may simply end there. Only a lone volume may instead carry a
  // 4-byte trailer, which must repeat the archive's start offset. Anything else faults, and an
  // archive found at a nonzero offset must have that trailer.
  void CheckEnd() {
    std::int64_t at = file_->pos();
    std::int64_t rest = file_->left();
    if (rest == 0) {
      if (info_.archive_offset != 0) file_->Fault(at, "Archiv mit Offset, aber ohne Abschluss");
      info_.has_trailer = false;
    } else if (rest == 4 && volume_ == 1) {
      std::int32_t trailer = file_->ReadInt32("Abschluss");
      if (trailer != info_.archive_offset)
        file_->Fault(at, "Abschluss " + std::to_string(trailer) + " nennt nicht den Offset des Archivs " +
                             std::to_string(info_.archive_offset));
      info_.has_trailer = true;
    } else {
      file_->Fault(at, std::to_string(rest) + " Bytes nach der Endmarke");
    }
    // A trailer, or require_package, makes this a transfer package. A package must also have the
    // package title and begin with the file list. The 12 covers the three int32 header fields, so
    // that offset is where the first entry starts.
    bool package = info_.has_trailer || options_.require_package;
    if (!package) return;
    if (!info_.has_trailer) file_->Fault(at, "Transferpaket ohne Abschluss");
    if (info_.title != kPackageTitle) Fault1(title_offset_, "Titel ist nicht der Titel eines Transferpakets");
    if (info_.entries.empty() || !info_.entries.front().is_file_list)
      Fault1(title_offset_ + 12 + static_cast<std::int64_t>(info_.title.size()),
             "Transferpaket beginnt nicht mit der Dateiliste");
  }

  // A fault in the first volume (the header lies there).
  [[noreturn]] void Fault1(std::int64_t offset, const std::string& what) const {
    throw ArchiveFault(first_path_, offset, what);
  }
  [[noreturn]] void EntryFault(const EntryInfo& entry, const std::string& what) const {
    // Names the volume the entry began in, with the offset of the entry's name length field there.
    std::string path = entry.volume == 1 ? first_path_ : ChangeFileExt(first_path_, "." + VolumeDigits(entry.volume));
    throw ArchiveFault(path, entry.offset, what);
  }

  // Without a file list, the header only bounds the entry count and the summed sizes. With one,
  // each line is checked as an entry name, for its date and for case-insensitive duplicates. The
  // list's own length plus every line's size must equal the total exactly: a 50-byte list naming
  // files of 100 and 200 bytes needs a total of 350.
  void CheckFileList() {
    std::int64_t files = 0;
    std::int64_t data_sizes = 0;
    for (const auto& entry : info_.entries) {
      if (entry.is_file_list) continue;
      ++files;
      data_sizes += entry.size;
    }
    if (files > info_.file_count) Fault1(count_offset_, "Dateizahl kleiner als die Zahl der Einträge");
    if (info_.entries.empty() || !info_.entries.front().is_file_list) {
      if (data_sizes > info_.total_size) Fault1(total_offset_, "Einträge enthalten mehr als die Gesamtgröße");
      return;
    }
    const EntryInfo& list_entry = info_.entries.front();
    FileListParse list = ParseFileList(info_.file_list);
    if (list.fault_offset) {
      EntryFault(list_entry, list.fault + " (bei Byte " + std::to_string(*list.fault_offset) +
                                 " der Dateiliste)");
    }
    std::unordered_set<std::string> names;
    std::int64_t sum = static_cast<std::int64_t>(info_.file_list.size());
    for (std::size_t i = 0; i < list.lines.size(); ++i) {
      const FileListLine& line = list.lines[i];
      std::string where = " (Zeile " + std::to_string(i + 1) + " der Dateiliste)";
      if (auto bad = CheckEntryName(line.name)) EntryFault(list_entry, bad->second + where);
      if (!IsValidDosDateTime(line.date)) EntryFault(list_entry, "ungültiges DOS-Datum mit Uhrzeit" + where);
      if (!names.insert(AnsiUpperCase(line.name)).second)
        EntryFault(list_entry, "Name kommt in der Dateiliste zweimal vor" + where);
      sum += line.size;
    }
    if (static_cast<std::int64_t>(list.lines.size()) > info_.file_count)
      Fault1(count_offset_, "Dateizahl kleiner als die Zahl der Zeilen der Dateiliste");
    if (sum != info_.total_size)
      Fault1(total_offset_, "Gesamtgröße " + std::to_string(info_.total_size) +
                                " weicht von der Länge der Dateiliste plus ihren Größen ab (" +
                                std::to_string(sum) + ")");
    // Entries must follow the list's order. Each entry's line is searched from just after the
    // previous match, so lines without an entry may be skipped, but an entry whose line came
    // earlier faults. Names are matched exactly here, case included.
    std::size_t next_line = 0;
    for (const auto& entry : info_.entries) {
      if (entry.is_file_list) continue;
      std::size_t k = next_line;
      while (k < list.lines.size() && list.lines[k].name != entry.name) ++k;
      if (k == list.lines.size()) EntryFault(entry, "Eintrag hat keine eigene Zeile in der Dateiliste");
      const FileListLine& line = list.lines[k];
      if (line.date != entry.date) EntryFault(entry, "Datum weicht von der Dateiliste ab");
      if (line.size != entry.size)
        EntryFault(entry, "Größe " + std::to_string(entry.size) + " weicht von der Dateiliste ab: " +
                              std::to_string(line.size));
      next_line = k + 1;
    }
  }

  std::string first_path_;
  ReadOptions options_;
  EntryConsumer* consumer_;
  std::unique_ptr<VolumeFile> file_;
  unsigned volume_ = 1;
  ArchiveInfo info_;
  std::int64_t files_read_ = 0;
  std::int64_t bytes_read_ = 0;
  std::int64_t title_offset_ = 0;
  std::int64_t total_offset_ = 0;
  std::int64_t count_offset_ = 0;
  ChunkInflater inflater_;
  // One byte larger than a chunk; see ChunkInflater::Inflate.
  std::array<unsigned char, kChunkSize + 1> out_{};
};

class ContentCollector : public EntryConsumer {
 public:
  // EndEntry replaces the info given at BeginEntry with the final one, which carries the entry's
  // size and chunk counts.
  void BeginEntry(const EntryInfo& info) override { entries.push_back({info, {}}); }
  void Data(std::string_view bytes) override { entries.back().data.append(bytes); }
  void EndEntry(const EntryInfo& info) override { entries.back().info = info; }
  std::vector<EntryContent> entries;
};

}  // namespace

// consumer may be null, in which case the archive is only read and checked.
ArchiveInfo ReadArchive(const std::string& path, const ReadOptions& options, EntryConsumer* consumer) {
  Reader reader(path, options, consumer);
  return reader.Read();
}

std::vector<EntryContent> ReadArchiveContents(const std::string& path, const ReadOptions& options) {
  ContentCollector collector;
  ReadArchive(path, options, &collector);
  return std::move(collector.entries);
}

}  // namespace mrw::archive
