/*
 * Keeps the date in date_ and shows it in a line edit as a German week day plus date. Typed text
 * becomes a date through ParseTypedDate, either as soon as it has a four-digit year or when
 * editing finishes. Every user path ends in Take, which rewrites the text and emits dateEdited
 * only on a change. setDate and ShowDate write the text with showing_ set, so their own
 * textChanged never counts as typing.
 */
#include "gui/date_field.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>

namespace mrw::gui {
namespace {

const QLocale& German() {
  static const QLocale locale(QLocale::German, QLocale::Germany);
  return locale;
}

// A full date: two-digit day and month and a four-digit year; nothing can follow it.
bool HasFourDigitYear(const QString& text) {
  // The pattern is not anchored at the start, so text with a week day in front, such as the shown
  // "Mi. 03.04.2024", also matches.
  static const QRegularExpression full(R"(\d{1,2}\.\d{1,2}\.\d{4}\s*$)");
  return full.match(text).hasMatch();
}

}  // namespace

QDate ParseTypedDate(const QString& text, const QDate& today) {
  // An optional week day in front ("Mi.", "Mi", "Mittwoch,"), then D.M.YY or DD.MM.YYYY.
  static const QRegularExpression pattern(R"(^\s*(?:\p{L}+\.?,?\s*)?(\d{1,2})\.(\d{1,2})\.(\d{2}|\d{4})\s*$)");
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) return {};
  int year = m.captured(3).toInt();
  // With today in 2024, "05" becomes 2005, but "50" gives 2050, which is past 2044, and so becomes
  // 1950.
  if (m.captured(3).size() == 2) {
    year += today.year() / 100 * 100;
    if (year > today.year() + 20) year -= 100;
  }
  return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());  // invalid for 31.02.
}

DateField::DateField(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("DateText");
  edit_->setPlaceholderText(QString::fromUtf8("Muss ausgefüllt sein"));
  edit_->installEventFilter(this);
  button_ = new QToolButton(this);
  button_->setObjectName("CalendarButton");
  button_->setArrowType(Qt::DownArrow);
  // Tab skips the button, and clicking it leaves the focus in the edit.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setAccessibleName("Kalender");
  row->addWidget(edit_, 1);
  row->addWidget(button_);
  setFocusProxy(edit_);
  // textChanged, not textEdited: an assistive tool sets the whole text without typing.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    ShowEmptyHint(text.trimmed().isEmpty());
    // ShowEmptyHint still runs for ShowDate's own writes, so clearing the date raises the hint as
    // well.
    if (!showing_) TextEdited(text);
  });
  connect(edit_, &QLineEdit::editingFinished, this, &DateField::EditingFinished);
  connect(button_, &QToolButton::clicked, this, &DateField::OpenCalendar);
}

void DateField::setDate(const QDate& date) {
  date_ = date;
  ShowDate();
}

void DateField::SetAccessibleName(const QString& name) {
  setAccessibleName(name);
  edit_->setAccessibleName(name);
}

void DateField::ShowDate() {
  showing_ = true;
  edit_->setText(date_.isValid() ? German().toString(date_, "ddd dd.MM.yyyy") : QString());
  showing_ = false;
}

void DateField::Take(const QDate& date) {
  const bool changed = date != date_;
  date_ = date;
  ShowDate();
  // Writing the same date again, as when editing finishes on the unchanged shown text, rewrites
  // the text but emits nothing.
  if (changed) emit dateEdited(date_);
}

void DateField::TextEdited(const QString& text) {
  if (!HasFourDigitYear(text)) return;
  const QDate typed = ParseTypedDate(text, QDate::currentDate());
  if (typed.isValid()) Take(typed);
}

void DateField::ShowEmptyHint(bool empty) {
  // The early return keeps a second empty call from overwriting usual_tip_ with the hint itself.
  if (empty == empty_) return;
  empty_ = empty;
  static const QString hint = QString::fromUtf8("Datum muss ausgefüllt sein.");
  if (empty) {
    usual_tip_ = edit_->toolTip();
    edit_->setToolTip(hint);
    // Said by a screen reader with the field; shown at once, not only when hovered.
    edit_->setAccessibleDescription(hint);
    if (edit_->isVisible()) QToolTip::showText(edit_->mapToGlobal(QPoint(0, edit_->height())), hint, edit_);
  } else {
    edit_->setToolTip(usual_tip_);
    edit_->setAccessibleDescription(QString());
    if (QToolTip::isVisible() && QToolTip::text() == hint) QToolTip::hideText();
  }
}

void DateField::EditingFinished() {
  // The shown text parses back to date_, so leaving the field unchanged changes nothing.
  const QDate typed = ParseTypedDate(edit_->text(), QDate::currentDate());
  if (typed.isValid()) {
    Take(typed);
  } else {
    ShowDate();  // the field may not stay empty or hold no date
  }
}

bool DateField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool alt = key->modifiers() & Qt::AltModifier;
    // Alt+Down is tested before plain Up/Down, so it opens the calendar instead of stepping back a
    // day.
    if (key->key() == Qt::Key_F4 || (alt && key->key() == Qt::Key_Down)) {
      OpenCalendar();
      return true;
    }
    // Stepping needs a date to start from; without one, the keys go on to the edit.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && date_.isValid()) {
      Take(date_.addDays(key->key() == Qt::Key_Up ? 1 : -1));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DateField::OpenCalendar() {
  QMenu popup(this);
  auto* calendar = new QCalendarWidget(&popup);
  calendar->setLocale(German());
  calendar->setFirstDayOfWeek(Qt::Monday);
  calendar->setGridVisible(true);
  if (date_.isValid()) calendar->setSelectedDate(date_);
  auto* action = new QWidgetAction(&popup);
  action->setDefaultWidget(calendar);
  popup.addAction(action);
  QDate picked;
  // A click or an activation stores the day and closes the popup. Escape closes the popup with
  // picked still invalid, so the date stays as it was.
  connect(calendar, &QCalendarWidget::clicked, &popup, [&](const QDate& d) {
    picked = d;
    popup.close();
  });
  connect(calendar, &QCalendarWidget::activated, &popup, [&](const QDate& d) {
    picked = d;
    popup.close();
  });
  calendar->setFocus();
  // Opens under the field's bottom-left corner and blocks until the popup closes, so picked is
  // final when exec returns.
  popup.exec(mapToGlobal(QPoint(0, height())));
  if (picked.isValid()) Take(picked);
  edit_->setFocus();
}

}  // namespace mrw::gui
