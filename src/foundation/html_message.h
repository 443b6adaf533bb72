// The text rules of the HTML message box, without the window: the conversion of a
// message into the label's HTML, the heading of error messages, escaping outside text so
// it stays text, and what a clicked link asks for.
#pragma once

#include <string>
#include <string_view>

namespace mrw {

// "<B>Möglicher Fehler:</B><BR>": put in front of an error's message text.
std::string PossibleErrorPrefix();

// Every occurrence of `find`, compared without regard to letter case (Windows-1252 rules
// on the UTF-8 text), replaced by `replacement`. An empty `find` changes nothing.
std::string ReplaceIgnoreCase(std::string_view text, std::string_view find,
                              std::string_view replacement);

// The message as the box shows it: CR LF and "<BR>" in any letter case are line breaks;
// lines (split at CR LF, CR or LF) are joined with "<br>", empty lines at the start are
// dropped; after the 21st line, when more follow, comes "<br>................<br>" and
// the last line.
std::string MessageToHtml(std::string_view text);

// Outside text (file names, paths, error texts) made safe for a message: "&", "<", ">"
// and '"' become entities, so the text can neither open a tag nor end an attribute.
// Line breaks are kept.
std::string HtmlEscape(std::string_view text);

// What a link target of a message asks for.
struct LinkTarget {
  enum class Kind {
    None,            // neither "://" nor "mailto:": nothing happens
    SelectFile,      // "SHOpenFolderAndSelectItems://PATH" or "fileselect://PATH"
    OpenWithDesktop  // anything else: opened as the desktop opens it
  };
  Kind kind = Kind::None;
  // SelectFile: the file path; OpenWithDesktop: the target with the first "file://"
  // (ignoring case) removed.
  std::string value;
};
LinkTarget ClassifyLinkTarget(std::string_view href);

}  // namespace mrw
