// "Speichern" as a destination: the package goes into the output folder.
//
// A save's package is written under a hidden temporary name in the output folder
// (PackagePlace::part_path) and gets its final name only once it is complete and on the
// disk (Publish); until then nothing there looks like a package. If what follows the
// package (marking the orders) fails, Withdraw takes it away again. A killed save leaves
// at most its hidden file, which the next save into that folder removes.
#pragma once

#include <chrono>
#include <string>

namespace mrw::delivery {

struct SaveSettings {
  // The folder that holds the installation's UserMode.INI (the stored output folder).
  std::string program_folder;
  // When set, the output folder of this save instead of the stored one (not stored).
  std::string out_dir_override;
};

// Where one save puts its package.
struct PackagePlace {
  std::string out_dir;    // with trailing "/"
  std::string file_name;  // the name the user asked for (MakePackageFileName)
  std::string path() const { return out_dir + file_name; }
  std::string part_name() const;
  std::string part_path() const { return out_dir + part_name(); }
};

// The output folder of this save (override, stored or default) with `file_name`, after
// the abandoned hidden files of earlier saves there were removed. Throws Error
// ("Verzeichnis kann nicht erstellt werden") when there is no folder to be had.
PackagePlace PrepareSave(const SaveSettings& settings, const std::string& file_name);

// Gives the complete package at part_path() its final name, after making sure it is on
// the disk. Throws FileCreateError naming path() when it cannot; the hidden file is
// removed then.
void Publish(const PackagePlace& place);

// Removes the published package again (best effort) and any hidden file.
void Withdraw(const PackagePlace& place);

// `message` (HTML or text) with the hidden name replaced by the package's own: the user
// asked for that name and never sees the other.
std::string AsUserSees(const PackagePlace& place, std::string message);

// The message after a save: where the package is, with the link that shows it.
std::string SavedMessageHtml(const std::string& full_path);

// The hidden name a package is written under before it is complete.
std::string TemporaryPackageName(const std::string& file_name);
// True for a name TemporaryPackageName gives a package name of this program (one that
// ends in "[GUID].Qtf"); nothing else in an output folder is ever touched.
bool IsTemporaryPackageName(const std::string& name);

// How long a package's hidden file must have been left alone before a save counts it as
// abandoned: its writer holds a lock on it while writing and only lets go for the moment
// between closing and renaming it.
inline constexpr std::chrono::seconds kPartQuietTime{60};

// Deletes the hidden package files (IsTemporaryPackageName) in `out_dir` whose writer is
// gone (nobody holds their lock, untouched for kPartQuietTime): what a killed save left
// behind. Every save does this first. Failures are not reported.
void RemoveAbandonedPackageParts(const std::string& out_dir);

inline constexpr std::chrono::milliseconds kOnlySavePause{2000};

// At window close: deletes the package copies ("*.qtf", any letter case, no subfolders)
// that sending left in `send_folder` once they are two whole days old by their creation
// time (the modification time where the file system keeps no creation time). Failures are
// not reported. `now` is the local date and time.
void CleanSendFolder(const std::string& send_folder, double now);

// Whole days between two date values as the clean-up counts them (milliseconds of the
// absolute difference divided by a day's, remainder dropped).
long long WholeDaysBetween(double a, double b);

}  // namespace mrw::delivery
