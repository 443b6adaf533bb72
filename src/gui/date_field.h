// A date edit for typed dates. It shows the week day in front of the date ("Mi. 03.04.2024")
// and takes a date typed as DD.MM.YYYY or D.M.YY, with or without a week day in front. A
// typed date counts once it is complete: at once when it has a four-digit year, otherwise
// with Enter or when the field loses the focus (a text that is no date then gives way to the
// date shown before). Up and Down step one day; the button, Alt+Down and F4 open a calendar.
// While the field is empty it says "Datum muss ausgefüllt sein." (as its hint, to a screen
// reader, and at once beside the field), never in a message box.
//
// dateEdited is raised only when the user makes the field show another date than before;
// setDate writes a date without raising it.
#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace mrw::gui {

// The date a typed text names, or an invalid QDate when the text is no complete date.
// Two-digit years fall into the hundred years up to twenty years after `today`.
QDate ParseTypedDate(const QString& text, const QDate& today);

class DateField final : public QWidget {
  Q_OBJECT

 public:
  explicit DateField(QWidget* parent = nullptr);

  QDate date() const { return date_; }
  void setDate(const QDate& date);
  // The name a screen reader says for the field (its label's text).
  void SetAccessibleName(const QString& name);
  QLineEdit* lineEdit() const { return edit_; }
  // What a user does by picking `date` in the calendar.
  void Take(const QDate& date);

 signals:
  void dateEdited(const QDate& date);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowDate();
  void TextEdited(const QString& text);
  void EditingFinished();
  void ShowEmptyHint(bool empty);
  void OpenCalendar();

  QDate date_;
  bool showing_ = false;  // the field writes its own text
  bool empty_ = false;    // the empty-field hint is up
  QString usual_tip_;     // the hint it stands in for
  QLineEdit* edit_ = nullptr;
  QToolButton* button_ = nullptr;
};

}  // namespace mrw::gui
