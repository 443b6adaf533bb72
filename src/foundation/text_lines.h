// Small text helpers shared by the layers: lines as a string list sees them, and
// replacing every occurrence of a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mrw {

// The lines of `text`, split at CR LF, CR or LF. A text that ends with a line break has no
// further empty line; "" has no lines.
std::vector<std::string> SplitLines(std::string_view text);

// Every occurrence of `find` (exact bytes) replaced by `with`; an empty `find` changes
// nothing.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view with);

}  // namespace mrw
