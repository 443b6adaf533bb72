/*
 * Both helpers scan left to right and copy pieces of the string_view into new strings.
 */
#include "foundation/text_lines.h"

namespace mrw {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as one break: "a\r\nb\n" gives "a", "b", and "a\n\nb" gives "a", "", "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view with) {
  // Without this guard, find("") would hit at pos on every pass and never advance.
  if (find.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  // Matches don't overlap: "aaa" with find "aa" hits once, at 0, and the last "a" is copied
  // unchanged.
  for (size_t hit; (hit = text.find(find, pos)) != std::string_view::npos; pos = hit + find.size()) {
    out.append(text.substr(pos, hit - pos)).append(with);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace mrw
