// A label whose text is drawn bold by overstriking: twice, one pixel apart, with a pixel
// more between the letters. For a face without a bold variant (the window's Tahoma comes
// without one), where Qt's own made-up bold shows on black text only and a grey bold
// title came out regular. Plain text only; the colour is the palette's WindowText.
#pragma once

#include <QLabel>

namespace mrw::gui {

class OverstrikeLabel : public QLabel {
 public:
  OverstrikeLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mrw::gui
