/*
 * Paints each horizontal header section itself: a filled background, a one-pixel edge at the
 * right, and the model's title, elided, in the padded rectangle. sectionSizeFromContents asks for
 * the same padding plus the section margin, so a title normally fits without eliding.
 */
#include "gui/title_header.h"

#include <QPainter>

namespace mrw::gui {
namespace {

const QColor kBackground(128, 128, 255);
const QColor kEdge(96, 96, 200);
constexpr int kPadX = 3;  // room left and right of the text
constexpr int kPadY = 1;  // room above and below it
constexpr int kEdgeWidth = 1;
constexpr int kMargin = 2;  // a header section's own margin around its text, within the room

}  // namespace

TitleHeader::TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

// Without a model the title is empty.
QString TitleHeader::Title(int logical_index) const {
  return model() ? model()->headerData(logical_index, orientation(), Qt::DisplayRole).toString() : QString();
}

void TitleHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
  if (!rect.isValid()) return;
  painter->save();
  painter->fillRect(rect, kBackground);
  painter->fillRect(QRect(rect.right() - kEdgeWidth + 1, rect.top(), kEdgeWidth, rect.height()), kEdge);
  // A 100x20 section gives a 93x18 text rectangle, because the edge is excluded on the right.
  const QRect text_rect = rect.adjusted(kPadX, kPadY, -kPadX - kEdgeWidth, -kPadY);
  const QVariant aligned = model()->headerData(logical_index, orientation(), Qt::TextAlignmentRole);
  // The model's alignment role wins; otherwise the header's default alignment applies.
  const int alignment = aligned.isValid() ? aligned.toInt() : static_cast<int>(defaultAlignment());
  painter->setPen(Qt::white);
  painter->setFont(font());
  painter->drawText(text_rect, alignment, fontMetrics().elidedText(Title(logical_index), textElideMode(), text_rect.width()));
  painter->restore();
}

QSize TitleHeader::sectionSizeFromContents(int logical_index) const {
  const QSize t = fontMetrics().size(0, Title(logical_index));
  // A title of 50x13 pixels asks for 50 + 2*(2+3) + 1 = 61 by 13 + 2*(2+1) = 19.
  return {t.width() + 2 * (kMargin + kPadX) + kEdgeWidth, t.height() + 2 * (kMargin + kPadY)};
}

}  // namespace mrw::gui
