#include "foundation/html_message.h"

#include <vector>

#include "foundation/codepage.h"

namespace mrw {
namespace {

constexpr size_t kMaxShownLines = 21;

// The position of `find` in `text` from `from` on, ignoring letter case; npos if none.
size_t FindIgnoreCase(std::string_view text, std::string_view find, size_t from = 0) {
  if (find.empty() || text.size() < find.size()) return std::string_view::npos;
  const std::string upper_text = Utf8AnsiUpper(text);
  const std::string upper_find = Utf8AnsiUpper(find);
  // Upper-casing by the code page keeps every character's UTF-8 length, so positions in
  // the upper-cased text are positions in the text.
  if (upper_text.size() != text.size() || upper_find.size() != find.size()) {
    return text.find(find, from);
  }
  return upper_text.find(upper_find, from);
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view with) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(find, pos)) != std::string_view::npos; pos = hit + find.size()) {
    out.append(text.substr(pos, hit - pos)).append(with);
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A text ending in a line break has no further (empty) line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string PossibleErrorPrefix() { return "<B>Möglicher Fehler:</B><BR>"; }

std::string ReplaceIgnoreCase(std::string_view text, std::string_view find,
                              std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = FindIgnoreCase(text, find, pos)) != std::string_view::npos;
       pos = hit + find.size()) {
    out.append(text.substr(pos, hit - pos)).append(replacement);
  }
  out.append(text.substr(pos));
  return out;
}

std::string MessageToHtml(std::string_view text) {
  const std::string unified = ReplaceIgnoreCase(ReplaceAll(text, "\r\n", "<BR>"), "<BR>", "\r\n");
  const std::vector<std::string_view> lines = SplitLines(unified);
  std::string html;
  for (size_t i = 0; i < lines.size(); ++i) {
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
  if (href.find("://") == std::string_view::npos &&
      FindIgnoreCase(href, "mailto:") == std::string_view::npos) {
    return {};
  }
  for (std::string_view word : {std::string_view("SHOpenFolderAndSelectItems"), std::string_view("fileselect")}) {
    if (FindIgnoreCase(href, word) == std::string_view::npos) continue;
    std::string path(href);
    const std::string prefix = std::string(word) + "://";
    if (size_t at = FindIgnoreCase(path, prefix); at != std::string::npos) path.erase(at, prefix.size());
    return {LinkTarget::Kind::SelectFile, path};
  }
  std::string target(href);
  if (size_t at = FindIgnoreCase(target, "file://"); at != std::string::npos) target.erase(at, 7);
  return {LinkTarget::Kind::OpenWithDesktop, target};
}

}  // namespace mrw
