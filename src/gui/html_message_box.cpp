/*
 * Shows a message or a yes/no question as rich text in a modal, stay-on-top box of fixed width.
 * Its height follows the text up to 70 % of the screen's available height. ShowHtmlMessage and
 * AskHtmlQuestion both run a stack-built HtmlMessageBox through RunBox, showing either the
 * question panel (Hilfe, Ja, Nein) or the message panel (Hilfe, Schließen). One event filter sends
 * every key press to HandleKey. Hilfe unfolds the help text and refits the height; a link goes to
 * OpenLinkTarget; losing the foreground starts a limited number of delayed attempts to take it
 * back.
 */
#include "gui/html_message_box.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/html_message.h"
#include "gui/app_hooks.h"
#include "gui/bring_to_front.h"
#include "gui/link_opener.h"
#include "gui/rich_text.h"
#include "gui/window_fonts.h"

namespace mrw::gui {
namespace {

constexpr int kClientWidth = 406;
constexpr int kPanelHeight = 35;
constexpr int kButtonWidth = 77;
constexpr int kButtonHeight = 25;
// This is the upper bound for the box's height as a share of the screen's available height.
constexpr double kMaxScreenShare = 0.7;
// Taking the foreground back is bounded: a box must not fight another program forever.
constexpr int kMaxReactivations = 10;
// This value is both the least time between two reactivation attempts and the delay before each
// attempt.
constexpr int kReactivationPauseMs = 300;

QString Html(const std::string& message) {
  return QString::fromStdString(LabelHtmlToRichText(MessageToHtml(message)));
}

// Prefers the screen of the program's active window, then the parent's screen, then the primary
// screen; the caller copes with null.
QScreen* TargetScreen(QWidget* parent) {
  if (QWidget* active = QApplication::activeWindow()) return active->screen();
  if (parent) return parent->screen();
  return QGuiApplication::primaryScreen();
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap glyph) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFixedSize(kButtonWidth, kButtonHeight);
  // No button becomes default when it gets the focus; HandleKey decides what Enter does from the
  // focused button.
  button->setAutoDefault(false);
  QIcon icon = button->style()->standardIcon(glyph);
  if (!icon.isNull()) button->setIcon(icon);
  return button;
}

QLabel* MakeIcon(QWidget* parent, const char* name, QStyle::StandardPixmap pixmap) {
  auto* icon = new QLabel(parent);
  icon->setObjectName(name);
  icon->setFixedSize(24, 24);
  icon->setPixmap(parent->style()->standardIcon(pixmap).pixmap(24, 24));
  return icon;
}

QLabel* MakeHtmlLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // A click only emits linkActivated, which the box routes to LinkClicked instead of letting Qt
  // open the URL.
  label->setOpenExternalLinks(false);
  label->setContentsMargins(6, 6, 6, 2);
  return label;
}

class HtmlMessageBox : public QDialog {
 public:
  HtmlMessageBox(QWidget* parent, bool question, const std::string& html, const std::string& help,
                 const std::string& caption)
      : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                            Qt::WindowStaysOnTopHint),
        question_(question),
        help_(help) {
    RegisterWindowFonts();
    setObjectName("FSB_BOX");
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    QScreen* screen = TargetScreen(parent);
    // Screens wider than 800 pixels get the larger fonts: 9 and 10 point instead of 8.
    const bool wide = screen && screen->geometry().width() > 800;
    setFont(QFont("Tahoma", wide ? 9 : 8));
    QFont label_font("Tahoma", wide ? 10 : 8);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setPalette(white);
    // The label is made without a parent; setWidget below hands it to the scroll area.
    label_ = MakeHtmlLabel(nullptr, "SBHTM");
    label_->setFont(label_font);
    label_->setAutoFillBackground(true);
    label_->setPalette(white);
    scroll_->setWidget(label_);
    root->addWidget(scroll_, 1);

    help_panel_ = new QFrame(this);
    help_panel_->setObjectName("FP_help");
    auto* help_layout = new QVBoxLayout(help_panel_);
    help_layout->setContentsMargins(0, 0, 0, 5);
    help_label_ = MakeHtmlLabel(help_panel_, "SBHTM_help");
    help_label_->setFont(label_font);
    help_layout->addWidget(help_label_);
    help_panel_->hide();
    root->addWidget(help_panel_);

    QPalette face = palette();
    face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    auto make_panel = [&](const char* name) {
      auto* panel = new QFrame(this);
      panel->setObjectName(name);
      panel->setFixedHeight(kPanelHeight);
      panel->setAutoFillBackground(true);
      panel->setPalette(face);
      auto* row = new QHBoxLayout(panel);
      row->setContentsMargins(6, 5, 6, 5);
      row->setSpacing(6);
      root->addWidget(panel);
      return std::pair{panel, row};
    };

    auto [pquestion, qrow] = make_panel("Pquestion");
    qrow->addWidget(MakeIcon(pquestion, "Image2", QStyle::SP_MessageBoxQuestion));
    qrow->addStretch(1);
    help_q_ = MakeButton(pquestion, "FBhelpQ", "Hilfe", QStyle::SP_DialogHelpButton);
    yes_ = MakeButton(pquestion, "FB_OK", "Ja", QStyle::SP_DialogYesButton);
    no_ = MakeButton(pquestion, "FB_BREAK1", "Nein", QStyle::SP_DialogNoButton);
    qrow->addWidget(help_q_);
    qrow->addWidget(yes_);
    qrow->addWidget(no_);

    auto [pmsg, mrow] = make_panel("Pmsg");
    mrow->addWidget(MakeIcon(pmsg, "Image1", QStyle::SP_MessageBoxInformation));
    mrow->addStretch(1);
    help_s_ = MakeButton(pmsg, "FBhelpS", "Hilfe", QStyle::SP_DialogHelpButton);
    close_ = MakeButton(pmsg, "FB_BREAK2", "Schließen", QStyle::SP_DialogCloseButton);
    if (wide) {
      // The wider font needs the wider button area.
      const int area = static_cast<int>(std::floor((kButtonWidth + 4) * 1.1));
      close_->setFixedWidth(area - 4);
    }
    mrow->addWidget(help_s_);
    mrow->addWidget(close_);

    // Exactly one panel shows, and its Hilfe button appears only when there is help text.
    pquestion->setVisible(question_);
    pmsg->setVisible(!question_);
    help_q_->setVisible(question_ && !help_.empty());
    help_s_->setVisible(!question_ && !help_.empty());

    label_->setText(Html(html));
    setWindowTitle(caption.empty() ? QString::fromUtf8(kApplicationTitle) : QString::fromStdString(caption));

    connect(yes_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(no_, &QPushButton::clicked, this, [this] { reject(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    connect(help_q_, &QPushButton::clicked, this, [this] { ShowHelp(); });
    connect(help_s_, &QPushButton::clicked, this, [this] { ShowHelp(); });
    connect(label_, &QLabel::linkActivated, this, [this](const QString& href) { LinkClicked(href); });
    connect(help_label_, &QLabel::linkActivated, this, [this](const QString& href) { LinkClicked(href); });

    // The width is fixed first because FitHeight measures the labels' heights at kClientWidth.
    setFixedWidth(kClientWidth);
    FitHeight(screen);
    if (screen) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // The form sees every key before its controls.
    installEventFilter(this);
    // The filter goes on the box and on each child that exists now, so a key pressed on any
    // focused button reaches HandleKey first.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    (question_ ? yes_ : close_)->setFocus();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // HandleKey's result decides whether the key is consumed; keys it declines reach the control.
    if (event->type() == QEvent::KeyPress) return HandleKey(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
  }

  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    BringToFront(this);
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowDeactivate) StayInFront();
    return QDialog::event(event);
  }

 private:
  bool HandleKey(QKeyEvent* key) {
    const int k = key->key();
    // Tab and Backtab pass through to move the focus. F1 is swallowed. Lone modifier presses pass
    // through so that they cannot close the box.
    if (k == Qt::Key_Tab || k == Qt::Key_Backtab) return false;
    if (k == Qt::Key_F1) return true;
    if (k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta ||
        k == Qt::Key_AltGr || k == Qt::Key_CapsLock || k == Qt::Key_NumLock) {
      return false;
    }
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    const bool plain = !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (!question_) {
      // A message box closes on Enter, Escape, Left, Right or any key pressed without Shift, Ctrl
      // or Alt; keys with those modifiers are swallowed.
      if (enter || k == Qt::Key_Escape || k == Qt::Key_Left || k == Qt::Key_Right || plain) reject();
      return true;
    }
    if (enter) {
      QWidget* focus = focusWidget();
      // Enter acts for the focused button: Ja accepts, Hilfe opens the help, and anything else
      // (Nein) declines.
      if (focus == yes_) done(QDialog::Accepted);
      else if (focus == help_q_) ShowHelp();
      else reject();
    } else if (k == Qt::Key_Escape) {
      reject();
    } else if (k == Qt::Key_Left || k == Qt::Key_Right) {
      (focusWidget() == yes_ ? no_ : yes_)->setFocus();
    }
    return true;
  }

  void LinkClicked(const QString& href) {
    bool acted = false;
    try {
      acted = OpenLinkTarget(href.toStdString());
    } catch (const std::exception&) {
      // The link could not be handed on; the box stays as it is.
    }
    if (!acted) return;
    // The flag is set before reject, so the deactivation caused by the opened target does not make
    // StayInFront pull the box back.
    closing_by_link_ = true;
    reject();
  }

  void ShowHelp() {
    // The help text is rendered on each call, then the height is fitted again with the panel now
    // counted.
    help_label_->setText(Html(help_));
    help_panel_->show();
    FitHeight(screen());
  }

  // The message's height plus the button panel, no taller than 70 % of the screen.
  void FitHeight(QScreen* screen) {
    const int label_height = label_->heightForWidth(kClientWidth);
    int help_height = 0;
    // isVisibleTo asks about the panel relative to the box, so the answer holds before the box is
    // shown; the 5 matches the help layout's bottom margin.
    if (help_panel_->isVisibleTo(this)) help_height = help_label_->heightForWidth(kClientWidth) + 5;
    int wanted = label_height + 2 + kPanelHeight + help_height;
    const int limit = screen ? static_cast<int>(std::lround(screen->availableGeometry().height() * kMaxScreenShare))
                             : wanted;
    if (help_height > 0) help_panel_->setFixedHeight(help_height);
    setFixedHeight(std::min(wanted, limit));
  }

  void StayInFront() {
    // Gives up once a link closed the box, the box is hidden, ten attempts were used, or the last
    // attempt was less than 300 ms ago.
    if (closing_by_link_ || !isVisible() || reactivations_ >= kMaxReactivations) return;
    if (last_reactivation_.isValid() && last_reactivation_.elapsed() < kReactivationPauseMs) return;
    ++reactivations_;
    last_reactivation_.start();
    QPointer<HtmlMessageBox> self(this);
    QTimer::singleShot(kReactivationPauseMs, this, [self] {
      if (!self || self->closing_by_link_ || !self->isVisible() || self->isActiveWindow()) return;
      // Another window of this program (a dialog opened above the box) may have the focus.
      if (QApplication::activeWindow() && QApplication::activeWindow() != self.data()) return;
      BringToFront(self.data());
    });
  }

  const bool question_;
  const std::string help_;
  QScrollArea* scroll_ = nullptr;
  QLabel* label_ = nullptr;
  QFrame* help_panel_ = nullptr;
  QLabel* help_label_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* help_q_ = nullptr;
  QPushButton* help_s_ = nullptr;
  bool closing_by_link_ = false;
  // This counts attempts over the box's whole life and is never reset.
  int reactivations_ = 0;
  QElapsedTimer last_reactivation_;
};

bool RunBox(QWidget* parent, bool question, const std::string& html, const std::string& help,
            const std::string& caption) {
  HtmlMessageBox box(parent, question, html, help, caption);
  // Only an accepted question gives true; a plain message always yields false.
  return box.exec() == QDialog::Accepted && question;
}

}  // namespace

void ShowHtmlMessage(QWidget* parent, const std::string& html, const std::string& help,
                     const std::string& caption) {
  RunBox(parent, false, html, help, caption);
}

bool AskHtmlQuestion(QWidget* parent, const std::string& html, const std::string& help,
                     const std::string& caption) {
  return RunBox(parent, true, html, help, caption);
}

}  // namespace mrw::gui
