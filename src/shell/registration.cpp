#include "shell/registration.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/fast_ini_file.h"
#include "foundation/file_io.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/replace_file.h"
#include "foundation/ui_hooks.h"
#include "foundation/unique_fd.h"
#include "selection/host_database.h"

namespace mrw::shell {
namespace {

constexpr size_t kCaptionLength = 200;
constexpr size_t kSchemePrefixLength = 11;  // "COLORSHEMA_"
constexpr size_t kSchemeSuffixLength = 4;   // ".DAT"

// Blanks and control characters, as the host trims its captions.
bool IsTrimmed(unsigned char c) { return c <= ' '; }

std::string Position(const std::vector<std::string>& command_line, size_t n) {
  return n >= 1 && n <= command_line.size() ? command_line[n - 1] : std::string();
}

// The file a menu file name stands for. A link stays a link: its target is read and gets
// the new content (the menu file lies in the program's own folder, not a shared one, and
// installations share one menu file among program folders this way).
std::string MenuFileTarget(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(file, ec)) return file;
  std::string target = std::filesystem::canonical(file, ec).string();
  if (ec) throw Error(ec.message());
  return target;
}

// Writes `bytes` beside `file` and renames the copy over it: a crash or a full disk
// leaves either the old file or the new one, never a part.
void SaveFileReplacing(const std::string& bytes, const std::string& file) {
  if (const int error = TryReplaceFile(file, bytes)) throw Error(std::strerror(error));
}

}  // namespace

std::vector<MenuEntry> MarrowbyMenuEntries(const std::string& program_file) {
  const std::string folder = ExtractFilePath(program_file);
  return {
      {program_file, "Auftrag <b>Export</b>"},
      {folder + "MarrowbyA", "Auftrag <b>Export [Aktuellen Auftrag exportieren]</b>"},
      {folder + "mrwlog.exe", "Auftrag <b>Import/Export[Verlauf]</b>"},
  };
}

std::optional<std::string> MenuCaption(const std::string& line) {
  const size_t semicolon = line.find(';');
  if (semicolon == std::string::npos) return std::nullopt;
  // Characters as the file counts them: one byte each in its code page.
  std::string ansi = Utf8ToAnsi(line.substr(semicolon + 1)).substr(0, kCaptionLength);
  size_t begin = 0, end = ansi.size();
  while (begin < end && IsTrimmed(static_cast<unsigned char>(ansi[begin]))) ++begin;
  while (end > begin && IsTrimmed(static_cast<unsigned char>(ansi[end - 1]))) --end;
  return AnsiToUtf8(ansi.substr(begin, end - begin));
}

void PutMenuEntry(std::vector<std::string>& lines, const MenuEntry& entry) {
  const std::string line = entry.program + ";" + entry.caption;
  for (std::string& existing : lines) {
    if (MenuCaption(existing) == entry.caption) {
      existing = line;
      return;
    }
  }
  lines.push_back(line);
}

void WriteMenuEntries(const std::string& menu_file, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    // A path the host would read back with "?" in it names no program at all.
    if (AnsiToUtf8(Utf8ToAnsi(entry.program)) != entry.program) {
      throw Error("Der Programmpfad " + entry.program +
                  " enthält Zeichen, die die Menüdatei (Windows-1252) nicht darstellen kann.");
    }
  }
  const std::string target = MenuFileTarget(menu_file);
  std::vector<std::string> lines;
  LoadStringsRetry(lines, target);
  for (const MenuEntry& entry : entries) PutMenuEntry(lines, entry);
  std::string text;
  for (const std::string& line : lines) text += Utf8ToAnsi(line) + "\r\n";
  SaveFileReplacing(text, target);
}

std::string MenuFileMessage(const std::string& menu_file, const std::string& reason) {
  return "Die Menüdatei " + menu_file + " kann nicht geschrieben werden.\n" + reason;
}

std::optional<std::string> ColourSchemeName(const std::string& file_name) {
  // The same count of characters as the file system's code page has them.
  const std::string ansi = Utf8ToAnsi(file_name);
  if (ansi.size() <= kSchemePrefixLength + kSchemeSuffixLength) return std::nullopt;
  return AnsiToUtf8(ansi.substr(kSchemePrefixLength, ansi.size() - kSchemePrefixLength - kSchemeSuffixLength));
}

void InstallColourScheme(const std::string& program_file) {
  try {
    const std::string folder = ExtractFilePath(program_file);
    std::vector<std::string> files;
    FindFiles(folder + "COLORSHEMA*.DAT", files, false, "");
    std::vector<std::string> names{kNoSchemeName};
    for (const std::string& file : files) {
      if (auto name = ColourSchemeName(file)) names.push_back(*name);
    }
    const std::string active = TFastIniFile(folder + "SHEMA.INI").ReadString("ASHEMA", "VALUE", "");
    std::string chosen = names.front();
    for (const std::string& name : names) {
      if (Utf8SameTextAnsi(name, active)) {
        chosen = name;
        break;
      }
    }
    const std::string scheme = ResolveNameCase(folder + "COLORSHEMA_" + chosen + ".DAT");
    if (FileExistsEx(scheme)) CopyFileSafe(scheme, program_file + ".SKM");
  } catch (const std::exception&) {
    // The colour scheme is a nicety: the registration goes on without it.
  }
}

bool StartCheck(const std::vector<std::string>& command_line, const std::string& caption,
                int minimum_release, View& view) {
  BusyCursor busy;
  view.ProcessPendingEvents();
  if (!Position(command_line, 1).empty() && !Position(command_line, 2).empty() &&
      !Position(command_line, 3).empty()) {
    if (selection::SettingToInteger(Position(command_line, 3)) >= minimum_release) return true;
    view.ShowPlainMessage("Das Programm benötigt mindestens Quillmar, Release " +
                          std::to_string(minimum_release));
    return false;
  }
  view.ShowPlainMessage("Starten Sie das Programm über zusätzlich > " + caption);
  return false;
}

bool RegisterModule(const std::vector<MenuEntry>& entries, const std::string& program_file,
                    const std::vector<std::string>& command_line, View& view) {
  if (entries.empty()) return false;
  if (Position(command_line, 1) != "INSTALL") {
    StartCheck(command_line, entries.front().caption, kMinimumHostRelease, view);
    return false;
  }
  const std::string menu_file = ResolveNameCase(ExtractFilePath(program_file) + kMenuFileName);
  try {
    WriteMenuEntries(menu_file, entries);
    return true;
  } catch (const std::exception& e) {
    view.ShowPlainMessage(MenuFileMessage(menu_file, e.what()));
    return false;
  }
}

void RunRegistrationMode(const std::string& program_file, const std::vector<std::string>& command_line,
                         View& view) {
  InstallColourScheme(program_file);
  RegisterModule(MarrowbyMenuEntries(program_file), program_file, command_line, view);
}

}  // namespace mrw::shell
