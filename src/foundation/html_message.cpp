/*
 * Turns message text into the label's HTML, replaces text without regard to letter case, escapes
 * outside text, and classifies link targets. CaseFreeFinder supplies the case-free search for both
 * ReplaceIgnoreCase and ClassifyLinkTarget.
 */
#include "foundation/html_message.h"

#include <vector>

#include "foundation/codepage.h"
#include "foundation/text_lines.h"

namespace mrw {
namespace {

// MessageToHtml shows this many lines before it cuts to an ellipsis and the last line.
constexpr size_t kMaxShownLines = 21;

// Finds `find` in `text` ignoring letter case. Upper-casing by the code page keeps every
// character's UTF-8 length, so positions in the upper-cased text are positions in the
// text; should that ever not hold, the search compares exactly.
class CaseFreeFinder {
 public:
  CaseFreeFinder(std::string_view text, std::string_view find)
      : text_(Utf8AnsiUpper(text)), find_(Utf8AnsiUpper(find)) {
    // If upper-casing changed a length, the positions would no longer fit the original text, so
    // both strings fall back to their exact form.
    if (text_.size() != text.size() || find_.size() != find.size()) {
      text_ = std::string(text);
      find_ = std::string(find);
    }
  }
  // The position from `from` on, npos if none.
  size_t Next(size_t from) const { return find_.empty() ? std::string::npos : text_.find(find_, from); }

 private:
  std::string text_;
  std::string find_;
};

}  // namespace

std::string PossibleErrorPrefix() { return "<B>Möglicher Fehler:</B><BR>"; }

std::string ReplaceIgnoreCase(std::string_view text, std::string_view find,
                              std::string_view replacement) {
  if (find.empty()) return std::string(text);
  const CaseFreeFinder finder(text, find);
  std::string out;
  size_t pos = 0;
  // Hits are found in the upper-cased copy but the output is cut from the original, so text
  // outside the hits keeps its case. The search goes on after each hit, so hits never overlap:
  // "aAa" with "aa" replaced by "X" gives "Xa".
  for (size_t hit; (hit = finder.Next(pos)) != std::string::npos; pos = hit + find.size()) {
    out.append(text.substr(pos, hit - pos)).append(replacement);
  }
  out.append(text.substr(pos));
  return out;
}

std::string MessageToHtml(std::string_view text) {
  // CR LF first becomes "<BR>", then every "<BR>" in any case becomes CR LF: "a<br>b\r\nc" gives
  // "a\r\nb\r\nc".
  const std::string unified = ReplaceIgnoreCase(ReplaceAll(text, "\r\n", "<BR>"), "<BR>", "\r\n");
  const std::vector<std::string> lines = SplitLines(unified);
  std::string html;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A leading empty line adds nothing and leaves html empty, so no "<br>" is written for it and
    // it disappears.
    if (!html.empty()) html += "<br>";
    html.append(lines[i]);
    if (i + 1 == kMaxShownLines && i + 1 < lines.size()) {
      html += "<br>................<br>";
      html.append(lines.back());
      break;
    }
  }
  return html;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

LinkTarget ClassifyLinkTarget(std::string_view href) {
  if (href.find("://") == std::string_view::npos && CaseFreeFinder(href, "mailto:").Next(0) == std::string::npos) {
    return {};
  }
  for (std::string_view word : {std::string_view("SHOpenFolderAndSelectItems"), std::string_view("fileselect")}) {
    if (CaseFreeFinder(href, word).Next(0) == std::string::npos) continue;
    std::string path(href);
    const std::string prefix = std::string(word) + "://";
    if (size_t at = CaseFreeFinder(path, prefix).Next(0); at != std::string::npos) path.erase(at, prefix.size());
    return {LinkTarget::Kind::SelectFile, path};
  }
  std::string target(href);
  if (size_t at = CaseFreeFinder(target, "file://").Next(0); at != std::string::npos) target.erase(at, 7);
  return {LinkTarget::Kind::OpenWithDesktop, target};
}

}  // namespace mrw
