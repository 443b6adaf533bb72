/*
 * Turns a file name into one a Windows file system can create inside an export package, and keeps
 * the names in one package folder apart. PackageName rejects names that lose characters on a
 * Windows-1252 round trip, then cleans and trims the name, guards device names and checks the
 * length. PackageFolderNames::Take then records each name in upper case and numbers any
 * duplicates.
 */
#include "export/package_names.h"

#include <array>
#include <string_view>

#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/names.h"

namespace mrw {
namespace {

bool IsReservedDeviceName(const std::string& name) {
  // Only the part before the first dot counts, so "con.txt" is as reserved as "CON"; trailing
  // blanks are cut so that "AUX " still counts as AUX.
  std::string stem = AnsiUpperCase(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view reserved : kPlain)
    if (stem == reserved) return true;
  // Only COM1 to COM9 and LPT1 to LPT9 match: "COM0" and "COM10" pass.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

Error TooLong(const std::string& path) {
  return Error("Der Name der Datei " + path + " ist zu lang für das Exportpaket (höchstens " +
               std::to_string(kMaxPackageNameBytes) + " Bytes)");
}

}  // namespace

std::string PackageName(const std::string& name, const std::string& path) {
  // The round trip gives back the same text only when every character has a Windows-1252 form; any
  // loss or bad byte makes the comparison fail.
  if (AnsiToUtf8(Utf8ToAnsi(name)) != name) {
    throw Error("Der Name der Datei " + path +
                " enthält Zeichen, die im Exportpaket nicht dargestellt werden können");
  }
  std::string clean = CleanFileName(name, false);
  while (!clean.empty() && (clean.back() == '.' || clean.back() == ' ')) clean.pop_back();
  if (clean.empty()) clean = "_";
  // This check comes after the trimming, so "nul." first becomes "nul" and then "_nul".
  if (IsReservedDeviceName(clean)) clean = "_" + clean;
  if (clean.size() > kMaxPackageNameBytes) throw TooLong(path);
  return clean;
}

std::string PackageFolderNames::Take(const std::string& name, const std::string& path) {
  // The key is case-folded, so "Report.txt" coming after "REPORT.TXT" counts as taken.
  if (taken_.insert(Utf8AnsiUpper(name)).second) return name;
  size_t dot = name.rfind('.');
  // A leading dot or no dot means there is no extension, so the number goes at the end: ".profile"
  // gives ".profile (2)".
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot);
  const std::string ext = name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    // Each try is measured against the limit, because the suffix grows with n.
    if (candidate.size() > kMaxPackageNameBytes) throw TooLong(path);
    if (taken_.insert(Utf8AnsiUpper(candidate)).second) return candidate;
  }
}

}  // namespace mrw
