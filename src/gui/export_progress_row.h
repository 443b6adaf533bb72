// The row under the action panel while an export step runs: what the export is doing
// ("Auftrag 3 von 10", the packing step) and the button that cancels it. It stays usable
// while the window's other panels are disabled for the running action.
#pragma once

#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace mrw::gui {

class ExportProgressRow : public QWidget {
 public:
  // `cancel` runs when the user presses the button (or its accessible action).
  ExportProgressRow(QWidget* parent, std::function<void()> cancel);
  void SetText(const std::string& text);
  // Shows the row with its button enabled, or hides it.
  void SetCancelVisible(bool visible);

 private:
  QLabel* text_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace mrw::gui
