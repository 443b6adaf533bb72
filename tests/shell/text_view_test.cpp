/*
 * Checks the shell's terminal output: HtmlToPlainText turning message markup into plain text, and
 * a TextView that answers questions and the message editor from a preset message instead of
 * asking.
 */
#include "shell/text_view.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mrw::shell {
namespace {

TEST(TextView, MessagesAsPlainText) {
  // Each pair is markup and the expected text: tags drop, <BR> and CR LF become line breaks, and
  // &amp;, &lt; and &gt; are decoded, while an unknown entity and a lone '<' stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"<B>Startdatum ist kleiner als Enddatum.", "Startdatum ist kleiner als Enddatum."},
      // A link is no use in a terminal: its line becomes the target, a folder link's the file.
      {"<B>Die erzeugten Datei finden Sie hier:</B><BR><A href=\"SHOpenFolderAndSelectItems:///home/a/A &amp; B.Qtf\">"
       "Klicken Sie hier</A>, um den entsprechenden <B>Ordner</B> zu öffnen.",
       "Die erzeugten Datei finden Sie hier:\n/home/a/A & B.Qtf"},
      {"Siehe <a href=\"https://example.org/x?a=1&amp;b=2\">Informationen</a> dazu<BR>Ende",
       "https://example.org/x?a=1&b=2\nEnde"},
      {"Folgender Fehler ist aufgetreten:\r\nDatei a&amp;b kann nicht", "Folgender Fehler ist aufgetreten:\nDatei a&b kann nicht"},
      {"a <br/> b < c &lt;d&gt; &unknown;", "a \n b < c <d> &unknown;"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(HtmlToPlainText(html), text) << html;
}

TEST(TextView, QuestionIsAnsweredByThePresetMessage) {
  std::ostringstream err;
  TextView none(err, std::nullopt);
  EXPECT_FALSE(none.AskQuestion("<B>Möchten Sie weitere Informationen für diesen Export hinterlegen?"));
  TextView some(err, std::string("Hallo"));
  EXPECT_TRUE(some.AskQuestion("<B>Möchten Sie weitere Informationen für diesen Export hinterlegen?"));
  EXPECT_EQ(some.RunMessageEditor(), std::optional<std::string>("Hallo"));
  some.ShowMessage("<B>x</B><BR>y");
  // Neither AskQuestion call wrote to the stream; only ShowMessage did, as plain text ended by a
  // newline.
  EXPECT_EQ(err.str(), "x\ny\n");
}

}  // namespace
}  // namespace mrw::shell
