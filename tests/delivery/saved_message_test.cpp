#include <gtest/gtest.h>

#include "delivery/save.h"
#include "foundation/html_message.h"

namespace mrw::delivery {
namespace {

// A package path is outside text: whatever its name holds stays inside the link's target
// and never becomes markup of the message.
TEST(SavedMessageHtml, PathStaysInsideTheLinkTarget) {
  EXPECT_EQ(SavedMessageHtml("/home/u/Auftrag 1.Qtf"),
            "<B>Die erzeugten Datei finden Sie hier:</B><BR><A href=\"SHOpenFolderAndSelectItems:///home/u/"
            "Auftrag 1.Qtf\">Klicken Sie hier</A>, um den entsprechenden <B>Ordner</B> zu öffnen.");
  const std::string html = SavedMessageHtml("/tmp/\"><A href=\"x://y\">a</A>.Qtf");
  EXPECT_EQ(html.find("x://y\""), std::string::npos);
  EXPECT_NE(html.find("SHOpenFolderAndSelectItems:///tmp/&quot;&gt;&lt;A href=&quot;x://y&quot;&gt;a&lt;/A&gt;.Qtf\""),
            std::string::npos);
}

}  // namespace
}  // namespace mrw::delivery
