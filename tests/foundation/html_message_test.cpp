/*
 * Tests the helpers that turn plain message text into the HTML shown in message boxes.
 * MessageToHtml turns every kind of line break into one <br>, drops empty lines at either end and
 * shortens long messages. HtmlEscape, ReplaceIgnoreCase, ClassifyLinkTarget and
 * PossibleErrorPrefix are each checked on their own. Every test compares the exact output string
 * for fixed inputs.
 */
#include "foundation/html_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mrw {
namespace {

// Builds "1", separator, "2" and so on up to `count`. For example, 3 with "\n" gives "1\n2\n3",
// and a count of 0 gives an empty string.
std::string NumberedLines(int count, const std::string& separator) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? separator : "") + std::to_string(i);
  return text;
}

// CR LF, a lone CR, a lone LF and <br> in any letter case each become one lowercase <br>. Breaks
// before the first line and after the last are dropped, but empty lines inside the text stay.
// Other tags pass through untouched.
TEST(MessageToHtml, LineRules) {
  struct Case {
    std::string text;
    std::string html;
  };
  for (const Case& c : std::vector<Case>{
           {"a\r\nb", "a<br>b"},
           {"a<BR>b<br>c<Br>d", "a<br>b<br>c<br>d"},
           {"a\rb\nc", "a<br>b<br>c"},
           {"\r\n\r\nErste", "Erste"},               // no empty space above the first line
           {"<br><BR>Erste<br><br>Dritte", "Erste<br><br>Dritte"},  // inner empty lines stay
           {"Ende\r\n", "Ende"},
           {"", ""},
           {"<B>fett</B>", "<B>fett</B>"},
       }) {
    EXPECT_EQ(MessageToHtml(c.text), c.html) << c.text;
  }
}

// More than 21 lines are cut to the first 21 lines, a dots line and the last line. For 30 lines
// that is 23 shown lines. For 22 lines no text is lost, yet the dots line is still inserted.
TEST(MessageToHtml, LongMessagesShowTwentyOneLinesDotsAndTheLast) {
  const std::string expected = NumberedLines(21, "<br>") + "<br>................<br>30";
  EXPECT_EQ(MessageToHtml(NumberedLines(30, "\r\n")), expected);
  // 22 lines: the cut still happens; 21 lines are shown whole.
  EXPECT_EQ(MessageToHtml(NumberedLines(22, "\n")),
            NumberedLines(21, "<br>") + "<br>................<br>22");
  EXPECT_EQ(MessageToHtml(NumberedLines(21, "\n")), NumberedLines(21, "<br>"));
}

// Matches are found left to right and never overlap, so "aaa" with "aa" gives "ba". Letter case is
// also ignored for non-ASCII letters. An empty pattern leaves the text as it is.
TEST(ReplaceIgnoreCase, ReplacesEveryOccurrenceWhateverTheCase) {
  EXPECT_EQ(ReplaceIgnoreCase("a<br>b<BR>c<bR>", "<Br>", "|"), "a|b|c|");
  EXPECT_EQ(ReplaceIgnoreCase("Ärger ärger", "ÄRGER", "x"), "x x");
  EXPECT_EQ(ReplaceIgnoreCase("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceIgnoreCase("aaa", "aa", "b"), "ba");
}

// Only the markup characters <, >, " and & are escaped; line breaks and umlauts stay as they are.
// Escaping before MessageToHtml keeps a literal <BR> from becoming a line break.
TEST(HtmlEscape, OutsideTextCannotOpenTagsOrEndAttributes) {
  EXPECT_EQ(HtmlEscape("<A href=\"x://y\">a</A>.Qtf"),
            "&lt;A href=&quot;x://y&quot;&gt;a&lt;/A&gt;.Qtf");
  EXPECT_EQ(HtmlEscape("R&D\r\nÜbersicht"), "R&amp;D\r\nÜbersicht");
  // An escaped "<BR>" is no line break.
  EXPECT_EQ(MessageToHtml(HtmlEscape("a<BR>b")), "a&lt;BR&gt;b");
}

TEST(ClassifyLinkTarget, KindsAndTargets) {
  using K = LinkTarget::Kind;
  struct Case {
    std::string href;
    K kind;
    std::string value;
  };
  for (const Case& c : std::vector<Case>{
           {"SHOpenFolderAndSelectItems:///home/u/a b.Qtf", K::SelectFile, "/home/u/a b.Qtf"},
           {"shopenfolderandselectitems:///x/y.Qtf", K::SelectFile, "/x/y.Qtf"},
           {"FileSelect:///x/y.Qtf", K::SelectFile, "/x/y.Qtf"},
           {"file:///home/u/Brief.pdf", K::OpenWithDesktop, "/home/u/Brief.pdf"},
           {"https://example.org/a", K::OpenWithDesktop, "https://example.org/a"},
           {"mailto:a@b.de", K::OpenWithDesktop, "mailto:a@b.de"},
           {"/home/u/Brief.pdf", K::None, ""},
           {"www.example.org", K::None, ""},
       }) {
    LinkTarget t = ClassifyLinkTarget(c.href);
    EXPECT_EQ(t.kind, c.kind) << c.href;
    EXPECT_EQ(t.value, c.value) << c.href;
  }
}

TEST(PossibleErrorPrefix, IsTheHeading) { EXPECT_EQ(PossibleErrorPrefix(), "<B>Möglicher Fehler:</B><BR>"); }

}  // namespace
}  // namespace mrw
