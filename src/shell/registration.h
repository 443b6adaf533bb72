// The module's registration in the host's menu "zusätzlich" (started with "INSTALL"), the
// installation of the host's active colour scheme, and the start check that tells a user
// who started the program by hand how to start it.
//
// Menu file "ZS.MNU" in the program's folder: one entry per line, CR LF, Windows-1252;
// an entry is the program's full path, ";" and the caption the host shows. Lines of other
// modules keep their bytes and their order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/view.h"

namespace mrw::shell {

inline constexpr const char* kMenuFileName = "ZS.MNU";
inline constexpr int kMinimumHostRelease = 12340;
inline constexpr const char* kNoSchemeName = "Kein Farbschema";

struct MenuEntry {
  std::string program;  // full path
  std::string caption;  // as the host shows it, tags included
};

// The three entries of the wizard at `program_file`: the wizard itself, the launcher
// "MarrowbyA" beside it (export of the host's current order) and the host's history
// program "mrwlog.exe" beside it (a name the host gives it).
std::vector<MenuEntry> MarrowbyMenuEntries(const std::string& program_file);

// A line's caption part: the text after its first ";", at most 200 characters, without
// leading and trailing blanks and control characters. nullopt for a line without ";".
std::optional<std::string> MenuCaption(const std::string& line);
// Replaces the first line whose caption equals the entry's (exactly, letter case
// included) by "program;caption", or appends that line.
void PutMenuEntry(std::vector<std::string>& lines, const MenuEntry& entry);
// Loads the menu file (missing: empty), puts every entry and saves it in one piece, so a
// failure leaves the old file as it was. Throws mrw::Error when the file cannot be read
// or written, or when a program path has characters the file's code page cannot hold.
void WriteMenuEntries(const std::string& menu_file, const std::vector<MenuEntry>& entries);

// The plain message for a menu file that could not be written, naming it.
std::string MenuFileMessage(const std::string& menu_file, const std::string& reason);

// The scheme name in a "COLORSHEMA_<name>.DAT" file name (first 11 and last 4 characters
// dropped); nullopt when nothing is left.
std::optional<std::string> ColourSchemeName(const std::string& file_name);
// Copies the host's active scheme ("SHEMA.INI", [ASHEMA] VALUE, found among the
// "COLORSHEMA*.DAT" files ignoring case) to the program's file name + ".SKM", all in the
// program's folder. Silent on every failure and when no scheme is active.
void InstallColourScheme(const std::string& program_file);

// The start check for a module started outside the host's menu. With positions 1 to 3
// present: a host release (position 3) below `minimum_release` is told and ends the
// program; otherwise the program may run. Without them: the user is told to start the
// program from the menu with `caption`. True when the program may run.
bool StartCheck(const std::vector<std::string>& command_line, const std::string& caption,
                int minimum_release, View& view);

// With "INSTALL" in position 1: writes the entries into the menu file of the program's
// folder and returns true; a failure is told in one plain message naming the file.
// Otherwise runs the start check with the first entry's caption. False when nothing was
// written; the caller closes the window in every case.
bool RegisterModule(const std::vector<MenuEntry>& entries, const std::string& program_file,
                    const std::vector<std::string>& command_line, View& view);

// The registration mode of the wizard at `program_file`: InstallColourScheme, then its
// three menu entries. The caller closes the window afterwards.
void RunRegistrationMode(const std::string& program_file, const std::vector<std::string>& command_line,
                         View& view);

}  // namespace mrw::shell
