/*
 * Converts label HTML into Qt rich text in one left-to-right pass. Converter::Run scans the input,
 * hands each "<...>" span to ParseTag and then HandleTag, keeps the listed entities and re-escapes
 * the other text. HandleTag writes only markup it builds itself and keeps a stack of open
 * elements, so a close tag also closes whatever was opened inside it. A Z nesting counter
 * suppresses all output while it is positive. Unrecognised tags produce nothing.
 */
#include "gui/rich_text.h"

#include <array>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

namespace mrw::gui {
namespace {

// The cast to unsigned char keeps bytes above 127 valid for std::tolower.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Makes a value fit inside a double-quoted attribute; '&' is copied as it is.
std::string AttributeEscape(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The result of ParseTag. attrs is a map, and because emplace does not overwrite, a repeated
// attribute keeps its first value.
struct Tag {
  bool end = false;
  std::string name;                           // lower case
  std::map<std::string, std::string> attrs;  // lower-case names
};

// `inner` is the text between "<" and ">".
Tag ParseTag(std::string_view inner) {
  Tag tag;
  size_t i = 0;
  auto skip_space = [&] {
    while (i < inner.size() && std::isspace(static_cast<unsigned char>(inner[i]))) ++i;
  };
  skip_space();
  // A leading '/' marks an end tag: "/B" gives end = true and name "b".
  if (i < inner.size() && inner[i] == '/') {
    tag.end = true;
    ++i;
  }
  size_t start = i;
  while (i < inner.size() && !std::isspace(static_cast<unsigned char>(inner[i])) && inner[i] != '/') ++i;
  tag.name = Lower(inner.substr(start, i - start));
  for (;;) {
    skip_space();
    if (i >= inner.size()) break;
    // Slashes between attributes, as in "br /", are skipped.
    if (inner[i] == '/') {
      ++i;
      continue;
    }
    start = i;
    while (i < inner.size() && inner[i] != '=' && !std::isspace(static_cast<unsigned char>(inner[i]))) ++i;
    std::string name = Lower(inner.substr(start, i - start));
    skip_space();
    std::string value;
    // An attribute without '=' is kept with an empty value.
    if (i < inner.size() && inner[i] == '=') {
      ++i;
      skip_space();
      // A quoted value runs to the matching quote, or to the end if that quote is missing.
      if (i < inner.size() && (inner[i] == '"' || inner[i] == '\'')) {
        char quote = inner[i++];
        start = i;
        while (i < inner.size() && inner[i] != quote) ++i;
        value = std::string(inner.substr(start, i - start));
        if (i < inner.size()) ++i;
      } else {
        start = i;
        while (i < inner.size() && !std::isspace(static_cast<unsigned char>(inner[i]))) ++i;
        value = std::string(inner.substr(start, i - start));
      }
    }
    // Names are empty only for a bare "=value", which is consumed and dropped.
    if (!name.empty()) tag.attrs.emplace(std::move(name), std::move(value));
  }
  return tag;
}

// "#RRGGBB" or a colour constant's name as a CSS colour; "" when not understood.
std::string CssColour(std::string_view value) {
  static const std::map<std::string, std::string> kNames = {
      {"clblack", "#000000"},   {"clmaroon", "#800000"},  {"clgreen", "#008000"},
      {"clolive", "#808000"},   {"clnavy", "#000080"},    {"clpurple", "#800080"},
      {"clteal", "#008080"},    {"clgray", "#808080"},    {"clsilver", "#C0C0C0"},
      {"clred", "#FF0000"},     {"cllime", "#00FF00"},    {"clyellow", "#FFFF00"},
      {"clblue", "#0000FF"},    {"clfuchsia", "#FF00FF"}, {"claqua", "#00FFFF"},
      {"clwhite", "#FFFFFF"},   {"clmenu", "#F0F0F0"},    {"clbtnface", "#F0F0F0"},
      {"clwindow", "#FFFFFF"},  {"clwindowtext", "#000000"}, {"clinactivecaption", "#BFCDDB"},
      {"clactivecaption", "#99B4D1"}, {"clcaptiontext", "#000000"}, {"clhighlight", "#0078D7"},
      {"clhighlighttext", "#FFFFFF"}, {"clgraytext", "#6D6D6D"}, {"clinfobk", "#FFFFE1"},
      {"clinfotext", "#000000"}, {"clbtntext", "#000000"}, {"clbtnshadow", "#A0A0A0"}};
  // A '#' form is accepted only with exactly six hex digits: "#12G456" gives "".
  if (value.size() == 7 && value[0] == '#') {
    for (size_t i = 1; i < 7; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(value[i]))) return "";
    }
    return std::string(value);
  }
  // Names match case-insensitively, so "clRed" gives "#FF0000".
  auto it = kNames.find(Lower(value));
  return it == kNames.end() ? "" : it->second;
}

// A small decimal number (up to 3 digits), or -1.
int SmallNumber(const std::string& value) {
  // Three digits at most keeps n within 999. Empty input, signs and "1000" all give -1.
  if (value.empty() || value.size() > 3) return -1;
  int n = 0;
  for (char c : value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string FontSizeCss(const std::string& value) {
  const int size = SmallNumber(value);
  // Size 0 and invalid sizes add nothing to the style.
  if (size <= 0) return "";
  static constexpr std::array<int, 5> kSteps = {8, 10, 12, 14, 16};
  // Sizes 1 to 5 are steps: "3" becomes kSteps[2], giving "font-size:12pt;". Larger numbers are
  // points: "20" gives 20pt.
  return "font-size:" + std::to_string(size <= 5 ? kSteps[size - 1] : size) + "pt;";
}

// A missing attribute and an empty one both give "".
std::string Attr(const Tag& tag, const char* name) {
  auto it = tag.attrs.find(name);
  return it == tag.attrs.end() ? "" : it->second;
}

bool IsKnownEntity(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kEntities = {
      "nbsp", "lt", "gt", "amp", "quot", "sect", "reg", "copy", "para", "trade", "euro", "permil"};
  const std::string lower = Lower(name);
  for (std::string_view e : kEntities) {
    if (lower == e) return true;
  }
  return false;
}

class Converter {
 public:
  std::string Run(std::string_view html) {
    for (size_t i = 0; i < html.size();) {
      const char c = html[i];
      if (c == '<') {
        // A '<' with no later '>' is shown literally as "&lt;".
        size_t end = html.find('>', i + 1);
        if (end == std::string_view::npos) {
          Text("&lt;");
          ++i;
          continue;
        }
        HandleTag(ParseTag(html.substr(i + 1, end - i - 1)));
        i = end + 1;
      } else if (c == '&') {
        size_t semi = html.find(';', i + 1);
        // semi - i <= 8 limits the name to seven characters; "&permil;" has its ';' at i + 7.
        if (semi != std::string_view::npos && semi - i <= 8 && IsKnownEntity(html.substr(i + 1, semi - i - 1))) {
          // A listed entity is written in lower case: "&NBSP;" becomes "&nbsp;".
          Text("&" + Lower(html.substr(i + 1, semi - i - 1)) + ";");
          i = semi + 1;
        } else {
          // Any other '&' becomes "&amp;" so it shows as a character.
          Text("&amp;");
          ++i;
        }
      } else if (c == '\r') {
        // CR is the line break and LF is dropped, so CR LF gives a single break.
        Text("<br>");
        ++i;
      } else if (c == '\n') {
        ++i;
      } else if (c == '"') {
        Text("&quot;");
        ++i;
      } else {
        // Other bytes, multibyte UTF-8 included, are copied unchanged.
        Text(std::string(1, c));
        ++i;
      }
    }
    return out_;
  }

 private:
  // All output passes through here, so a positive hidden_ suppresses both text and markup.
  void Text(const std::string& s) {
    if (hidden_ == 0) out_ += s;
  }

  void Open(const std::string& name, const std::string& html) {
    Text(html);
    // Elements opened while hidden are not tracked, so their closers are not written later either.
    if (hidden_ == 0) open_.push_back(name);
  }
  // Closes the innermost open element of `name` (and what was opened inside it).
  void Close(const std::string& name, const std::string& closer) {
    // Close tags inside hidden text are ignored along with their elements.
    if (hidden_ > 0) return;
    // The search starts at the innermost element. A close tag with no open element of that name is
    // dropped.
    for (size_t k = open_.size(); k-- > 0;) {
      if (open_[k] != name) continue;
      while (open_.size() > k) {
        // With the stack [b, font, i], "</font>" writes "</i></span>" and leaves [b]. Only the
        // matched element uses `closer`; elements inside it take Closer().
        out_ += open_.back() == name && open_.size() == k + 1 ? closer : Closer(open_.back());
        open_.pop_back();
      }
      return;
    }
  }
  // These four tags are written as span, so they close with "</span>".
  static std::string Closer(const std::string& name) {
    if (name == "font" || name == "hi" || name == "e" || name == "shad") return "</span>";
    return "</" + name + ">";
  }

  void HandleTag(const Tag& tag) {
    const std::string& n = tag.name;
    if (n == "z") {
      // Z tags nest by counting. An unmatched end Z cannot push the count below zero.
      hidden_ = tag.end ? (hidden_ > 0 ? hidden_ - 1 : 0) : hidden_ + 1;
      return;
    }
    if (n == "br") return Text("<br>");
    if (n == "hr") return Text("<hr>");
    if (n == "b" || n == "i" || n == "u" || n == "s" || n == "sub" || n == "sup" || n == "ul" || n == "li") {
      if (tag.end) return Close(n, "</" + n + ">");
      // LI is written but not tracked, so a later "</LI>" finds nothing to close and is dropped.
      if (n == "li") return Text("<li>");
      return Open(n, "<" + n + ">");
    }
    if (n == "a") {
      if (tag.end) return Close(n, "</a>");
      return Open(n, "<a href=\"" + AttributeEscape(Attr(tag, "href")) + "\">");
    }
    if (n == "font") {
      if (tag.end) return Close(n, "</span>");
      std::string style;
      if (std::string face = Attr(tag, "face"); !face.empty()) {
        // The face is cut at its first apostrophe so it stays inside the quoted family name:
        // "Tahoma'x" gives "Tahoma".
        style += "font-family:'" + AttributeEscape(face.substr(0, face.find('\''))) + "';";
      }
      if (std::string colour = CssColour(Attr(tag, "color")); !colour.empty()) style += "color:" + colour + ";";
      if (std::string colour = CssColour(Attr(tag, "bgcolor")); !colour.empty()) {
        style += "background-color:" + colour + ";";
      }
      // With no usable attributes the span is still written, as style="".
      style += FontSizeCss(Attr(tag, "size"));
      return Open(n, "<span style=\"" + style + "\">");
    }
    if (n == "p") {
      if (tag.end) return Close(n, "</p>");
      std::string attrs;
      const std::string align = Lower(Attr(tag, "align"));
      // Any other alignment value is left out.
      if (align == "left" || align == "right" || align == "center") attrs += " align=\"" + align + "\"";
      std::string style;
      // INDENT 1 to 999 becomes a left margin in pixels.
      if (int indent = SmallNumber(Attr(tag, "indent")); indent > 0) {
        style += "margin-left:" + std::to_string(indent) + "px;";
      }
      if (std::string colour = CssColour(Attr(tag, "bgcolor")); !colour.empty()) {
        style += "background-color:" + colour + ";";
      }
      if (!style.empty()) attrs += " style=\"" + style + "\"";
      return Open(n, "<p" + attrs + ">");
    }
    if (n == "hi") {
      if (tag.end) return Close(n, "</span>");
      return Open(n, "<span style=\"background-color:#0078D7;color:#FFFFFF;\">");
    }
    if (n == "e") {
      if (tag.end) return Close(n, "</span>");
      return Open(n, "<span style=\"text-decoration:underline;color:#C00000;\">");
    }
    if (n == "shad") {
      if (tag.end) return Close(n, "</span>");
      return Open(n, "<span>");
    }
    // An IMG end tag falls through and is dropped.
    if (n == "img" && !tag.end) {
      std::string alt = Attr(tag, "alt");
      std::string escaped;
      // ALT text lands in plain text, so '&' is escaped here as well.
      for (char ch : alt) escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
      return Text(escaped);
    }
    // BODY and anything outside the subset: dropped.
  }

  // out_ accumulates the result, open_ is the stack of visible open elements, and hidden_ is the Z
  // depth.
  std::string out_;
  std::vector<std::string> open_;
  int hidden_ = 0;
};

}  // namespace

// A fresh Converter per call means no open elements or hidden state carry over between labels.
std::string LabelHtmlToRichText(std::string_view html) { return Converter().Run(html); }

}  // namespace mrw::gui
