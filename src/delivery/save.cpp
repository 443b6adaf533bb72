#include "delivery/save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <optional>
#include <vector>

#include "delivery/output_folder.h"
#include "foundation/html_message.h"
#include "foundation/dates.h"
#include "foundation/folders.h"
#include "foundation/owned_folder.h"
#include "foundation/paths.h"
#include "foundation/errors.h"

namespace mrw::delivery {
namespace {

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
}

// Flushes a file or folder to the disk; false when that failed.
bool SyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

// The file's creation time (its modification time where the file system keeps none) as a
// local date value; nullopt when the file cannot be examined.
std::optional<DateTime> CreationTimeLocal(const std::string& path) {
  struct statx sx {};
  time_t seconds = 0;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
  seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return std::nullopt;
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

// A folder given relative to the current one, made whole: the log line is read on other
// workstations and the saved message's path is handed on, where "./out" means nothing.
std::string FullOutDir(const std::string& folder) {
  const std::filesystem::path path(folder);
  if (path.is_absolute()) return folder;
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? folder : full.lexically_normal().string();
}

}  // namespace

std::string PackagePlace::part_name() const { return TemporaryPackageName(file_name); }

PackagePlace PrepareSave(const SaveSettings& settings, const std::string& file_name) {
  PackagePlace place;
  place.file_name = file_name;
  place.out_dir = settings.out_dir_override.empty() ? ResolveOutDir(settings.program_folder)
                                                    : AddPathDelimiter(FullOutDir(settings.out_dir_override));
  // No stored folder and no desktop to put the default folder on: say so rather than end
  // the save without a word.
  if (place.out_dir.empty()) throw Error("Verzeichnis kann nicht erstellt werden");
  RemoveAbandonedPackageParts(place.out_dir);
  return place;
}

void Publish(const PackagePlace& place) {
  // The name may only appear once the bytes behind it are safe: a package that looks
  // saved but is empty after a power cut would be worse than none.
  std::error_code ec;
  if (SyncPath(place.part_path(), O_RDONLY)) std::filesystem::rename(place.part_path(), place.path(), ec);
  else ec = std::make_error_code(std::errc::io_error);
  if (ec) {
    RemoveQuietly(place.part_path());
    throw FileCreateError("Datei " + place.path() + " kann nicht erstellt werden");
  }
  SyncPath(place.out_dir, O_RDONLY | O_DIRECTORY);
}

void Withdraw(const PackagePlace& place) {
  RemoveQuietly(place.path());
  RemoveQuietly(place.part_path());
}

std::string AsUserSees(const PackagePlace& place, std::string message) {
  ReplaceAll(message, place.part_path(), place.path());
  ReplaceAll(message, HtmlEscape(place.part_path()), HtmlEscape(place.path()));
  return message;
}

std::string TemporaryPackageName(const std::string& file_name) {
  return "." + file_name + ".part";
}

bool IsTemporaryPackageName(const std::string& name) {
  // "." + name + "[" + 8-4-4-4-12 upper-case hex digits + "].Qtf" + ".part"
  static constexpr std::string_view kEnd = "].Qtf.part";
  constexpr size_t kGuid = 36;
  if (name.size() < 1 + 1 + kGuid + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd)) return false;
  const size_t guid = name.size() - kEnd.size() - kGuid;
  if (name[guid - 1] != '[') return false;
  for (size_t i = 0; i < kGuid; ++i) {
    const char c = name[guid + i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void RemoveAbandonedPackageParts(const std::string& out_dir) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(out_dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsTemporaryPackageName(name)) DeleteFileIfAbandoned(out_dir, name, kPartQuietTime);
  }
}

std::string SavedMessageHtml(const std::string& full_path) {
  return "<B>Die erzeugten Datei finden Sie hier:</B><BR><A href=\"SHOpenFolderAndSelectItems://" +
         HtmlEscape(full_path) + "\">Klicken Sie hier</A>, um den entsprechenden <B>Ordner</B> zu öffnen.";
}

long long WholeDaysBetween(double a, double b) {
  auto ms = static_cast<long long>(std::llround(std::fabs(a - b) * 86400000.0));
  return ms / 86400000;
}

void CleanSendFolder(const std::string& send_folder, double now) {
  std::vector<std::string> files;
  FindFiles(AddPathDelimiter(send_folder) + "*.qtf", files, false, AddPathDelimiter(send_folder));
  for (const std::string& path : files) {
    // A file gone meanwhile counts as made now, so it stays (there is nothing to delete).
    DateTime created = CreationTimeLocal(path).value_or(now);
    if (created == 0) continue;
    if (WholeDaysBetween(now, created) > 1) DeleteFileIfExists(path);
  }
}

}  // namespace mrw::delivery
