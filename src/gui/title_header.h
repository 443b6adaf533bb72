// The column titles of the order grid: white on blue (128,128,255), a darker line at each
// title's right edge, the text centred with 3 pixels of room at the sides and 1 above and
// below, in the header's font. Drawn by the header itself rather than by a style sheet,
// whose parsing and styled drawing cost every start of the window half a millisecond.
#pragma once

#include <QHeaderView>

namespace mrw::gui {

class TitleHeader final : public QHeaderView {
 public:
  explicit TitleHeader(QWidget* parent = nullptr);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
  QSize sectionSizeFromContents(int logical_index) const override;

 private:
  QString Title(int logical_index) const;
};

}  // namespace mrw::gui
