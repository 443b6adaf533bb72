/*
 * Draws a label's single line of text twice, the second time shifted one pixel right, with one
 * pixel of extra letter spacing set at construction. The size hint adds the pixel the second
 * stroke takes.
 */
#include "gui/overstrike_label.h"

#include <QPainter>

namespace mrw::gui {

OverstrikeLabel::OverstrikeLabel(const QString& text, const QFont& font, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  QFont spaced = font;
  // The second stroke makes each letter a pixel wider.
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  setFont(spaced);
}

QSize OverstrikeLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const QSize drawn = fontMetrics().size(Qt::TextSingleLine, text());
  // The one extra pixel holds the second, shifted stroke.
  return {drawn.width() + 1 + m.left() + m.right(), drawn.height() + m.top() + m.bottom()};
}

void OverstrikeLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  const QRect area = contentsRect();
  // The text is drawn at offsets 0 and 1 in the contents rectangle, in the label's alignment.
  for (int dx : {0, 1}) p.drawText(area.translated(dx, 0), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

}  // namespace mrw::gui
