/*
 * Asks for a recipient address in a fixed-size dialog: a list of earlier addresses above, an
 * address box with remove and send buttons below. All reading and writing go through the shared
 * RecipientDialogState: choosing a line copies it into the state and the box, every edit of the
 * box is written back to state_.address, and removing a line rebuilds the list from the state's
 * history. RunRecipientDialog() runs the dialog modally and reports whether it was accepted;
 * changes made to the state stay even when it is cancelled.
 */
#include "gui/recipient_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/bring_to_front.h"
#include "gui/html_message_box.h"
#include "gui/slot_guard.h"
#include "gui/window_fonts.h"

namespace mrw::gui {
namespace {

using delivery::RecipientDialogState;

class RecipientDialog : public QDialog {
 public:
  RecipientDialog(QWidget* parent, RecipientDialogState& state)
      : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
        state_(state) {
    RegisterWindowFonts();
    setObjectName("Sendedit");
    setWindowTitle(QString::fromUtf8(delivery::kRecipientDialogCaption));
    setFont(QFont("Tahoma", 8));
    setFixedSize(302, 126);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName("FlatPanelR_");
    root->addWidget(frame);

    list_ = new QListWidget(frame);
    list_->setObjectName("FlatListBox_FaxNedit");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setGeometry(8, 8, 285, 56);
    QPalette maroon = list_->palette();
    maroon.setColor(QPalette::Text, QColor(0x80, 0, 0));
    list_->setPalette(maroon);

    auto* bottom = new QFrame(frame);
    bottom->setObjectName("Pmain");
    // The bottom panel fills the lowest 61 pixels, starting at y 65.
    bottom->setGeometry(0, 126 - 61, 302, 61);
    auto* label = new QLabel(QStringLiteral("Emailadresse:"), bottom);
    label->setObjectName("Label1");
    label->setGeometry(4, 8, 76, 16);
    edit_ = new QLineEdit(bottom);
    edit_->setObjectName("FlatEdit_faxnumber_");
    label->setBuddy(edit_);
    edit_->setAccessibleName("Emailadresse");
    edit_->setGeometry(80, 6, 211, 20);
    // The selection stays visible when the box loses the focus.
    QPalette keep = edit_->palette();
    keep.setColor(QPalette::Inactive, QPalette::Highlight, keep.color(QPalette::Active, QPalette::Highlight));
    keep.setColor(QPalette::Inactive, QPalette::HighlightedText,
                  keep.color(QPalette::Active, QPalette::HighlightedText));
    edit_->setPalette(keep);
    remove_ = new QToolButton(bottom);
    remove_->setObjectName("FlatSpeedButton1");
    remove_->setGeometry(6, 30, 25, 25);
    remove_->setToolTip(QStringLiteral("Eintrag entfernen"));
    remove_->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    if (remove_->icon().isNull()) remove_->setText(QStringLiteral("X"));
    send_ = new QPushButton(QStringLiteral("&Senden"), bottom);
    send_->setObjectName("FlatButton_change_faxnumber");
    send_->setGeometry(194, 30, 97, 25);
    send_->setAutoDefault(false);

    FillList();
    edit_->setText(QString::fromStdString(state_.address));

    // A line chosen by mouse or by the arrow keys goes into the address box.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      GuardSlot(this, [this, item] { ChooseLine(list_->row(item)); });
    });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      // FillList() sets the current row itself; filling_ keeps that from counting as the user
      // choosing a line.
      if (!filling_) GuardSlot(this, [this, row] { ChooseLine(row); });
    });
    // Keeps the state in step with the box, including text that ChooseLine() puts there.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.address = text.toStdString(); });
    connect(remove_, &QToolButton::clicked, this, [this] { GuardSlot(this, [this] { RemoveLine(); }); });
    connect(send_, &QPushButton::clicked, this, [this] { GuardSlot(this, [this] { Send(); }); });

    installEventFilter(this);
    // Installed on every child that exists now, so the keys below work wherever the focus is
    // inside the dialog.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    edit_->setFocus();

    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
      move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape:
        reject();
        return true;
      case Qt::Key_F2:
        edit_->setFocus();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        accept();  // unchecked, unlike the button
        return true;
      case Qt::Key_Delete:
        // Delete removes a line only from the list; in the address box it keeps its usual meaning.
        if (watched != list_) break;
        GuardSlot(this, [this] { RemoveLine(); });
        return true;
      default:
        break;
    }
    return QDialog::eventFilter(watched, event);
  }

  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    BringToFront(this);
    // As an edit box that is entered: its text selected, so typing replaces it.
    edit_->selectAll();
  }

 private:
  void FillList() {
    filling_ = true;
    list_->clear();
    for (const std::string& line : state_.history) list_->addItem(QString::fromStdString(line));
    // A stored selection outside the history's range leaves no current row.
    if (state_.selected >= 0 && state_.selected < list_->count()) list_->setCurrentRow(state_.selected);
    filling_ = false;
  }

  void ChooseLine(int row) {
    if (row < 0) return;
    delivery::ChooseHistoryLine(state_, row);
    edit_->setText(QString::fromStdString(state_.address));
  }

  void RemoveLine() {
    state_.selected = list_->currentRow();
    // The current line must also be selected; without that, or when the user declines the
    // question, nothing is removed.
    if (state_.selected < 0 || !list_->currentItem() || !list_->currentItem()->isSelected()) return;
    if (!AskHtmlQuestion(this, delivery::kDeleteEntryQuestion)) return;
    delivery::RemoveSelectedHistoryLine(state_);
    FillList();
  }

  void Send() {
    // The address is checked only here; a rejected address keeps the dialog open with a message.
    if (!delivery::AddressMayBeConfirmed(state_.address)) {
      ShowHtmlMessage(this, delivery::kNoAddressMessage);
      return;
    }
    accept();
  }

  RecipientDialogState& state_;
  QListWidget* list_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QToolButton* remove_ = nullptr;
  QPushButton* send_ = nullptr;
  bool filling_ = false;
};

}  // namespace

// True only when the dialog ended accepted, by Send or by Return/Enter.
bool RunRecipientDialog(QWidget* parent, delivery::RecipientDialogState& state) {
  RecipientDialog dialog(parent, state);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace mrw::gui
