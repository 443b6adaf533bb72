#include "export/file_paste.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"

namespace mrw {
namespace {

class FilePasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both roots end in a slash because Server() and the [SERVER] links join names to them
    // directly.
    roots = {dir.str() + "server/", dir.str() + "intern/"};
    test::WriteFile(roots.server + "Briefe/Brief 1.rtf", "1");
    test::WriteFile(roots.server + "Briefe/b.txt", "2");
    test::WriteFile(roots.server + "Briefe/A.txt", "3");
    test::WriteFile(roots.server + "Briefe/z/Anlage.pdf", "4");
    test::WriteFile(roots.server + "Briefe/m/unter/tief.txt", "5");
    test::WriteFile(roots.server + "Briefe/m/mitte.txt", "6");
    // A hidden file, which the expected list of the folder test leaves out.
    test::WriteFile(roots.server + "Briefe/.versteckt", "7");
  }
  std::string Server(const std::string& name) const { return roots.server + name; }
  test::TempDir dir;
  DocRoots roots;
};

// The plain text line is no link, so the offered names are used. A.txt and m/../b.txt are already
// covered by the folder, and fehlt.txt does not exist.
TEST_F(FilePasteTest, FolderGivesEveryFileBelowSubfoldersFirstWithoutDuplicates) {
  const std::vector<std::string> files = GatherPasteFiles(
      {"irgendein Text"},
      {Server("Briefe"), Server("Briefe/A.txt"), Server("Briefe/m/../b.txt"), dir.str() + "fehlt.txt"},
      roots);
  // Within a folder, subfolders come first: m before z, and m/unter before mitte.txt. Files then
  // follow in name order ignoring case: A, b, Brief 1.
  EXPECT_EQ(files, (std::vector<std::string>{
                       Server("Briefe/m/unter/tief.txt"), Server("Briefe/m/mitte.txt"),
                       Server("Briefe/z/Anlage.pdf"), Server("Briefe/A.txt"),
                       Server("Briefe/b.txt"), Server("Briefe/Brief 1.rtf")}));
}

TEST_F(FilePasteTest, TextOfLinksWinsOnlyWhenEveryLineNamesAFile) {
  const std::vector<std::string> offered = {Server("Briefe/z")};
  // A trailing \r and the blank line are ignored, and the repeated Brief link is kept only once.
  EXPECT_EQ(GatherPasteFiles({"file://[SERVER]Briefe/Brief*1.rtf\r", "", "file://[SERVER]Briefe/b.txt",
                              "file://[SERVER]Briefe/Brief*1.rtf"},
                             offered, roots),
            (std::vector<std::string>{Server("Briefe/Brief 1.rtf"), Server("Briefe/b.txt")}));
  // One line that is no link, or a link to nothing: the offered files instead.
  EXPECT_EQ(GatherPasteFiles({"file://[SERVER]Briefe/A.txt", "Gruß"}, offered, roots),
            std::vector<std::string>{Server("Briefe/z/Anlage.pdf")});
  // A link to a file that does not exist counts like a line that is no link.
  EXPECT_EQ(GatherPasteFiles({"file://[SERVER]Briefe/fehlt.txt"}, offered, roots),
            std::vector<std::string>{Server("Briefe/z/Anlage.pdf")});
  // Nothing pasted and nothing offered gives an empty list rather than an error.
  EXPECT_TRUE(GatherPasteFiles({}, {}, roots).empty());
}

TEST_F(FilePasteTest, LinkedFilesAndLinkLines) {
  const std::string text = "Siehe file://[SERVER]Briefe/Brief*1.rtf und file://[SERVER]fehlt.txt\r\n"
                           "file://" + Server("Briefe/A.txt") + " sowie file://[SERVER]Briefe/z/../A.txt www.x.de";
  EXPECT_EQ(LinkedFiles(text, roots),
            (std::vector<std::string>{Server("Briefe/Brief 1.rtf"), Server("Briefe/A.txt")}));
  EXPECT_EQ(FileLinkLines({Server("Briefe/Brief 1.rtf"), "/andere/x y.txt"}, roots),
            "file://[SERVER]Briefe/Brief*1.rtf\r\nfile:///andere/x*y.txt\r\n");
}

TEST_F(FilePasteTest, CopyInitialDirIsKeptInUserModeIni) {
  // With no INI yet the value is empty, and a value with spaces and quotes must come back
  // unchanged.
  EXPECT_EQ(ReadCopyInitialDir(dir.str()), "");
  WriteCopyInitialDir("/home/u/Ablage \"neu\"", dir.str());
  EXPECT_EQ(ReadCopyInitialDir(dir.str()), "/home/u/Ablage \"neu\"");
  EXPECT_TRUE(std::filesystem::exists(dir / "UserMode.INI"));
}

}  // namespace
}  // namespace mrw
