/*
 * Builds a row that starts hidden and holds a label and a cancel button. SetText fills the label,
 * and SetCancelVisible shows or hides the whole row. The cancel callback is moved into the click
 * handler.
 */
#include "gui/export_progress_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mrw::gui {

ExportProgressRow::ExportProgressRow(QWidget* parent, std::function<void()> cancel) : QWidget(parent) {
  setObjectName("ExportProgressRow");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 2, 8, 2);
  text_ = new QLabel(this);
  text_->setObjectName("ExportProgressText");
  text_->setAccessibleName("Exportfortschritt");
  row->addWidget(text_, 1);
  cancel_ = new QPushButton("Abbrechen", this);
  cancel_->setObjectName("fbcancelexport");
  cancel_->setAccessibleName("Export abbrechen");
  cancel_->setToolTip("bricht den laufenden Export ab; es bleibt nichts davon zurück");
  // One press is enough: the export stops at its next step and the row goes away then.
  connect(cancel_, &QPushButton::clicked, this, [this, cancel = std::move(cancel)] {
    // Disabling first rules out a second press until SetCancelVisible(true) enables the button
    // again.
    cancel_->setEnabled(false);
    cancel();
  });
  row->addWidget(cancel_);
  hide();
}

void ExportProgressRow::SetText(const std::string& text) { text_->setText(QString::fromStdString(text)); }

void ExportProgressRow::SetCancelVisible(bool visible) {
  // This re-enables a button that an earlier press disabled, so the next shown row starts with a
  // live button.
  cancel_->setEnabled(visible);
  setVisible(visible);
}

}  // namespace mrw::gui
