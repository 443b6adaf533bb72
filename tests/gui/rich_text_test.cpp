/*
 * Table-driven test of LabelHtmlToRichText that compares each input with its exact expected
 * string. The cases show that tags are lowercased and unquoted attributes get quotes, and that
 * "\r" becomes a line break while "\n" is dropped. FONT becomes a styled span, keeping only the
 * colours it recognises. Unknown tags vanish together with their content, while script, table and
 * img give up their text or alt. Known entities are kept, and bare '&' and '<' are escaped.
 */
#include "gui/rich_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mrw::gui {
namespace {

TEST(LabelHtmlToRichText, TheSubsetBecomesQtRichText) {
  struct Case {
    std::string html;
    std::string rich;
  };
  for (const Case& c : std::vector<Case>{
           {"<B>fett</B><BR>x", "<b>fett</b><br>x"},
           {"a\rb\nc", "a<br>bc"},
           {"<A href=\"SHOpenFolderAndSelectItems:///a/b c.Qtf\">hier</A>",
            "<a href=\"SHOpenFolderAndSelectItems:///a/b c.Qtf\">hier</a>"},
           {"<a HREF=x://y>l</a>", "<a href=\"x://y\">l</a>"},
           {"<FONT face=\"Arial\" color=\"clred\" size=2>t</FONT>",
            "<span style=\"font-family:'Arial';color:#FF0000;font-size:10pt;\">t</span>"},
           {"<font size=\"20\" bgcolor=\"#00FF00\">t</font>",
            "<span style=\"background-color:#00FF00;font-size:20pt;\">t</span>"},
           {"<font color=\"red\">t</font>", "<span style=\"\">t</span>"},
           {"&euro; &permil; &sect; &nbsp;&AMP; & 1<2", "&euro; &permil; &sect; &nbsp;&amp; &amp; 1&lt;2"},
           {"<I><U><S>x</S></U></I>", "<i><u><s>x</s></u></i>"},
           {"a<Z>verborgen<B>nicht</B></Z>b", "ab"},
           {"<script>x</script><table><tr><td>y</td></tr></table><img src=\"/etc/passwd\" alt=\"Bild\">",
            "xyBild"},
           {"<B>offen", "<b>offen"},
           {"<P ALIGN=\"center\" INDENT=\"10\">z</P>", "<p align=\"center\" style=\"margin-left:10px;\">z</p>"},
           {"<B><FONT color=\"#0000FF\">a</B>b", "<b><span style=\"color:#0000FF;\">a</span></b>b"},
       }) {
    // Streaming the input makes a failure show which case broke.
    EXPECT_EQ(LabelHtmlToRichText(c.html), c.rich) << c.html;
  }
}

}  // namespace
}  // namespace mrw::gui
