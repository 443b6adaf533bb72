// The order grid's titles drawn by TitleHeader look as the style sheet that once drew them
// said: same height, same pixels, in the fonts the window uses.
#include "gui/title_header.h"
#include "gui/window_fonts.h"

#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

namespace mrw::gui {
namespace {

// This style sheet gives the reference look; TitleHeader must reproduce its height and every
// pixel.
const char* const kTitleSheet =
    "QHeaderView::section { background-color: rgb(128,128,255); color: white; font-family: 'MS Sans Serif'; "
    "font-size: 9pt; border: 0px; border-right: 1px solid rgb(96,96,200); padding: 1px 3px; }";

struct Grid {
  QStandardItemModel model{3, 5};
  QTableView view;
  explicit Grid(bool styled) {
    model.setHorizontalHeaderLabels({"Nummer", "Typ", "Datum", "Kundenn.", QString::fromUtf8("Straße und Ärger")});
    view.setFont(QFont("Arial", 8));
    if (styled) {
      view.horizontalHeader()->setStyleSheet(kTitleSheet);
    } else {
      auto* header = new TitleHeader(&view);
      // With no style sheet on this header, the sheet's font family and size are set directly.
      header->setFont(QFont("MS Sans Serif", 9));
      view.setHorizontalHeader(header);
    }
    view.setModel(&model);
    // Both grids get the same header settings, so only the way the titles are drawn differs.
    view.horizontalHeader()->setSectionsClickable(true);
    view.horizontalHeader()->setHighlightSections(false);
    view.resize(420, 120);
    // The widths are set after setModel so that the sections exist.
    const int widths[] = {56, 30, 75, 40, 60};  // "Kundenn." too narrow for its title
    for (int c = 0; c < 5; ++c) view.setColumnWidth(c, widths[c]);
    view.show();
  }
  // Converting both pictures to RGB32 makes a pixel comparison independent of their stored
  // formats.
  QImage Titles() { return view.horizontalHeader()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST(TitleHeader, LooksAsTheStyleSheetDrewIt) {
  // The fonts are registered before either grid is built, so both resolve "MS Sans Serif" the same
  // way.
  RegisterWindowFonts();
  Grid styled(true), drawn(false);
  EXPECT_EQ(styled.view.horizontalHeader()->height(), drawn.view.horizontalHeader()->height());
  const QImage want = styled.Titles(), got = drawn.Titles();
  ASSERT_EQ(want.size(), got.size());
  int differing = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) differing += want.pixel(x, y) != got.pixel(x, y);
  // A single differing pixel fails the test.
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace mrw::gui
