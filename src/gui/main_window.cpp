#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "gui/app_hooks.h"
#include "gui/date_field.h"
#include "gui/export_progress_row.h"
#include "gui/html_message_box.h"
#include "gui/message_editor.h"
#include "gui/notification_sound.h"
#include "gui/order_grid.h"
#include "gui/orders_model.h"
#include "gui/overstrike_label.h"
#include "gui/qt_strings.h"
#include "gui/recipient_dialog.h"
#include "gui/rich_text.h"
#include "gui/slot_guard.h"
#include "gui/type_grid.h"

namespace mrw::gui {
namespace {

// The start message (the controller's WMStartup runs from the event loop).
const QEvent::Type kStartEvent = static_cast<QEvent::Type>(QEvent::User + 110);

constexpr int kClientWidth = 640;
constexpr int kCompactHeight = 339;
constexpr int kTypeGridHeight = 523;
constexpr int kLeftPaneWidth = 225;

const char* const kHeaderNotice =
    "<FONT color=\"#FF0000\"><FONT face=\"Arial\">Es werden <U>nicht exportiert</U>:<BR>Rechnungen, "
    "Stornierungen, Gutschriften.</FONT></FONT><BR>Sie müssen auf den Rechnern <B>unterschiedliche "
    "Startwerte der Auftragsnummern</B> [2. und 3. Stelle]<BR>verwenden, da sonst Duplikate auftreten "
    "können. <A href=\"A\">Nur Speichern benutzen (An/Aus)</A>";

QDate ToQDate(DateTime d) {
  const YMD ymd = DecodeDate(d);
  return QDate(ymd.year, ymd.month, ymd.day);
}

DateTime FromQDate(const QDate& d) {
  // An edit that holds no valid date reads as day 0.
  return d.isValid() ? EncodeDate(d.year(), d.month(), d.day()) : 0.0;
}

// The module's picture: a parcel with a arrow leaving it.
QPixmap ModulePicture(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size / 39.0;
  p.setPen(QPen(QColor(120, 80, 30), 1.2 * s));
  p.setBrush(QColor(214, 170, 105));
  p.drawRect(QRectF(4 * s, 14 * s, 24 * s, 20 * s));
  p.setBrush(QColor(232, 196, 140));
  QPolygonF lid;
  lid << QPointF(4 * s, 14 * s) << QPointF(10 * s, 8 * s) << QPointF(34 * s, 8 * s) << QPointF(28 * s, 14 * s);
  p.drawPolygon(lid);
  p.setPen(QPen(QColor(128, 128, 255), 3 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(18 * s, 24 * s), QPointF(35 * s, 24 * s));
  p.drawLine(QPointF(30 * s, 19 * s), QPointF(35 * s, 24 * s));
  p.drawLine(QPointF(30 * s, 29 * s), QPointF(35 * s, 24 * s));
  return pm;
}

// A label's text in one colour in every state, as the style sheet "color: ..." would
// draw it; a style sheet per label cost the window's start a noticeable share.
void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, colour);
  label->setPalette(p);
}

// The header notice. Tab lands on its link at once (a plain QLabel takes a second Tab to
// reach it), so Enter follows the link and the next Tab leaves.
class NoticeLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  // The notice is one line per break, never wrapped, so its hints are the size of its
  // text at no width limit. QLabel finds them by laying the text out six times (each of
  // three trial widths set and taken back), which was a tenth of the window's start;
  // one layout of the same document gives the same size.
  QSize sizeHint() const override {
    KeepHints();
    return hint_;
  }
  QSize minimumSizeHint() const override {
    KeepHints();
    return hint_;
  }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLabel::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
      QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
  }

 private:
  void KeepHints() const {
    if (hints_for_ && hints_for_->text == text() && hints_for_->font == font() &&
        hints_for_->margins == contentsMargins() && hints_for_->minimum == minimumSize())
      return;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font());
    doc.setHtml(text());
    doc.setTextWidth(-1);
    const QMargins m = contentsMargins();
    hint_ = QSize(qCeil(doc.size().width()) + m.left() + m.right(), qCeil(doc.size().height()) + m.top() + m.bottom())
                .expandedTo(minimumSize());
    hints_for_ = HintsFor{text(), font(), contentsMargins(), minimumSize()};
  }

  struct HintsFor {
    QString text;
    QFont font;
    QMargins margins;
    QSize minimum;
  };
  mutable std::optional<HintsFor> hints_for_;
  mutable QSize hint_;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("F_Marrowby");
  // The system menu, close and maximise: the window may be made larger for a longer list.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMaximizeButtonHint);
  setWindowTitle("Datenbank suchen...");
  setAutoFillBackground(true);
  sound_ = new NotificationSound(this);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setFixedHeight(1);
  root->addWidget(bevel);
  root->addWidget(BuildHeader());
  root->addWidget(BuildToolbar());
  export_row_ = new ExportProgressRow(this, [this] {
    if (controller_) controller_->CancelExportClick();
  });
  root->addWidget(export_row_);
  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(BuildLeftPane());
  auto* grid_place = new QWidget(this);
  grid_place->setObjectName("GridPlace");
  auto* grid_layout = new QVBoxLayout(grid_place);
  grid_layout->setContentsMargins(0, 0, 0, 0);
  body->addWidget(grid_place, 1);
  root->addLayout(body, 1);
  root->addWidget(BuildStatusBar());

  // The wizard buttons have no action; the deferred start disables two of them.
  wizard_back_ = new QPushButton("Zu&rück", this);
  wizard_back_->setObjectName("FlatButton_back");
  wizard_next_ = new QPushButton("&Weiter", this);
  wizard_next_->setObjectName("FlatButton_next");
  wizard_cancel_ = new QPushButton("&Abbrechen", this);
  wizard_cancel_->setObjectName("FlatButton_cancel");
  for (QPushButton* b : {wizard_back_, wizard_next_, wizard_cancel_}) b->hide();

  // FormCreate: the compact height, centred in the work area of the active screen. The
  // window may grow (the order grid takes the room) but not shrink below what the
  // toolbar and the left pane need.
  setMinimumSize(Scaled(kClientWidth), Scaled(kCompactHeight) * 3 / 4);
  resize(Scaled(kClientWidth), height());
  ApplyHeight();
  QScreen* screen = QApplication::activeWindow() ? QApplication::activeWindow()->screen() : QApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

MainWindow::~MainWindow() {
  // The grid and its model call back into this window: they go while it is still whole.
  delete grid_;
  delete model_;
  grid_ = nullptr;
  model_ = nullptr;
  controller_ = nullptr;
}

int MainWindow::Scaled(int pixels) const {
  const QScreen* s = screen() ? screen() : QApplication::primaryScreen();
  const int dpi = s ? static_cast<int>(s->logicalDotsPerInchY()) : 96;
  return pixels * dpi / 96;
}

QWidget* MainWindow::BuildHeader() {
  header_ = new QWidget(this);
  header_->setObjectName("PanelHeader");
  header_->setFixedHeight(84);
  header_->setAutoFillBackground(true);
  QPalette p = header_->palette();
  p.setColor(QPalette::Window, Qt::white);
  header_->setPalette(p);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(10, 4, 6, 4);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  // Grey and bold; the registered Tahoma has no bold face (see OverstrikeLabel).
  auto* title = new OverstrikeLabel("Auftrag-Export Modul", QFont("Tahoma", 8), header_);
  title->setObjectName("lblHeader");
  QPalette grey = title->palette();
  grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
  title->setPalette(grey);
  auto* info = new QLabel("Mit diesem Modul können Sie Aufträge einer Datenbank exportieren.", header_);
  info->setObjectName("lblInfo");
  info->setContentsMargins(12, 0, 0, 0);
  // Font, format and margins before the text: each change after it lays the rich text
  // out anew, and the window's start waited for every one of those layouts.
  html_label_ = new NoticeLabel(header_);
  html_label_->setObjectName("HTMLabel1");
  html_label_->setTextFormat(Qt::RichText);
  html_label_->setContentsMargins(12, 0, 0, 0);
  html_label_->setFont(QFont("Tahoma", 8));
  html_label_->setText(Q(LabelHtmlToRichText(kHeaderNotice)));
  // Tab reaches the link; Enter follows it.
  html_label_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(html_label_, &QLabel::linkActivated, this, [this](const QString& href) {
    Handle([this, href] { controller_->HTMLabel1AnchorClick(S(href)); });
  });
  texts->addWidget(title);
  texts->addWidget(info);
  texts->addWidget(html_label_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  auto* image = new QLabel(header_);
  image->setObjectName("Image1");
  image->setFixedWidth(39);
  image->setPixmap(ModulePicture(39));
  image->setAlignment(Qt::AlignTop | Qt::AlignRight);
  image->setAccessibleName("Auftrag-Export Modul");
  row->addWidget(image);
  return header_;
}

QWidget* MainWindow::BuildToolbar() {
  toolbar_ = new QFrame(this);
  toolbar_->setObjectName("FlatPanelAction");
  toolbar_->setFixedHeight(38);
  static_cast<QFrame*>(toolbar_)->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(6);
  progress_ = new QProgressBar(toolbar_);
  progress_->setObjectName("ProgressBar1");
  progress_->setRange(0, 100);
  progress_->setFixedWidth(200);
  progress_->setTextVisible(false);
  progress_->hide();
  row->addWidget(progress_);
  account_label_ = new QLabel("Account:", toolbar_);
  account_label_->setObjectName("Label6");
  {
    QPalette p = account_label_->palette();
    p.setColor(QPalette::WindowText, Qt::gray);
    account_label_->setPalette(p);
  }
  row->addWidget(account_label_);
  account_box_ = new QComboBox(toolbar_);
  account_box_->setObjectName("DCAC");
  account_box_->setFixedWidth(154);
  account_label_->setBuddy(account_box_);
  account_box_->setAccessibleName("Account");
  // Any choice counts, by the list, the keyboard or an assistive tool; the controller's own
  // writes into the box raise no change (SetAccountItems, SetAccountIndex).
  connect(account_box_, &QComboBox::currentIndexChanged, this,
          [this](int) { Handle([this] { controller_->DCACIndexChange(); }); });
  row->addWidget(account_box_);
  row->addStretch(1);
  // Alt+S and Alt+P; the texts stay as they are, only a letter is underlined.
  send_ = new QPushButton("&Senden", toolbar_);
  send_->setObjectName("fbsend");
  send_->setToolTip("sendet Daten, Emailmodul muss eingerichtet sein");
  connect(send_, &QPushButton::clicked, this, [this] { Handle([this] { controller_->fbsendClick(); }); });
  save_ = new QPushButton("S&peichern", toolbar_);
  save_->setObjectName("fbsave");
  connect(save_, &QPushButton::clicked, this, [this] { Handle([this] { controller_->fbsaveClick(); }); });
  folder_ = new QToolButton(toolbar_);
  folder_->setObjectName("FlatButton1");
  folder_->setToolTip("Verzeichnis Ausgabedatei");
  folder_->setAccessibleName("Verzeichnis Ausgabedatei");
  folder_->setFocusPolicy(Qt::StrongFocus);
  folder_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  folder_->setAutoRaise(true);
  connect(folder_, &QToolButton::clicked, this, [this] { Handle([this] { controller_->FlatButton1Click(); }); });
  for (QPushButton* b : {send_, save_}) b->setMinimumWidth(80);
  row->addWidget(send_);
  row->addWidget(save_);
  row->addWidget(folder_);
  return toolbar_;
}

QWidget* MainWindow::BuildLeftPane() {
  left_pane_ = new QFrame(this);
  left_pane_->setObjectName("FlatPanel3");
  left_pane_->setFixedWidth(kLeftPaneWidth);
  left_pane_->installEventFilter(this);
  auto* range_label = new QLabel("Wählen Sie einen Bereich:", left_pane_);
  range_label->setObjectName("Label3");
  SetTextColour(range_label, QColor(0, 0, 128));  // navy
  range_label->setGeometry(8, 6, 210, 16);

  // Alt+H, Alt+O, Alt+3 ("&Weiter" has the W).
  struct RangeDef {
    const char* name;
    const char* text;
    const char* hint;
    shell::RangeButton button;
  };
  const RangeDef defs[] = {
      {"fd", "&Heute", "Aufträge, die Heute erstellt wurden", shell::RangeButton::Today},
      {"fw", "W&oche", "Aufträge, die in dieser Woche erstellt wurden", shell::RangeButton::Week},
      {"fm", "&30Tage", "Aufträge, die in diesem Monat erstellt wurden", shell::RangeButton::Month},
  };
  for (int i = 0; i < 3; ++i) {
    auto* b = new QToolButton(left_pane_);
    b->setObjectName(defs[i].name);
    b->setText(QString::fromUtf8(defs[i].text));
    b->setToolTip(QString::fromUtf8(defs[i].hint));
    b->setCheckable(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setGeometry(8 + i * 70, 26, 66, 24);
    const shell::RangeButton which = defs[i].button;
    // Every way of pressing the button arrives here: a click, Space, the mnemonic and an
    // assistive tool's "Toggle" action (which toggles without clicking). The window's own
    // SetRangeButtonDown is not a press.
    connect(b, &QToolButton::toggled, this, [this, which] {
      if (!writing_range_buttons_) RangeButtonClicked(which);
    });
    range_buttons_[i] = b;
  }

  auto make_date = [this](const char* label_name, const char* label_text, const char* name, const char* hint,
                          int y) {
    auto* label = new QLabel(QString::fromUtf8(label_text), left_pane_);
    label->setObjectName(label_name);
    label->setGeometry(8, y + 3, 92, 16);
    auto* edit = new DateField(left_pane_);
    edit->setObjectName(name);
    edit->setToolTip(QString::fromUtf8(hint));
    edit->lineEdit()->setToolTip(QString::fromUtf8(hint));
    label->setBuddy(edit);
    edit->SetAccessibleName(QString::fromUtf8(label_text).trimmed().remove(QRegularExpression(":$")));
    edit->setGeometry(98, y, 120, 23);
    return edit;
  };
  date_begin_ = make_date("Label2", "Datum, Beginn: ", "dcdatebegin", "Aufträge, die ab diesem Datum erstellt wurden", 58);
  date_end_ = make_date("Label1", "Datum, Ende:", "dcdateend", "Aufträge, die bis zu diesem Datum erstellt wurden", 86);
  connect(date_begin_, &DateField::dateEdited, this, [this] { DateEdited(true); });
  connect(date_end_, &DateField::dateEdited, this, [this] { DateEdited(false); });

  types_ = new QToolButton(left_pane_);
  types_->setObjectName("ftypset");
  types_->setText("&Typen..");
  types_->setCheckable(true);
  types_->setFocusPolicy(Qt::StrongFocus);
  types_->setGeometry(8, 116, 80, 24);
  connect(types_, &QToolButton::toggled, this, [this](bool down) {
    if (down) EnsureTypeGrid();
    if (type_grid_) type_grid_->setVisible(down);
    ApplyTypeGridHeight(down);
    LayOutLeftPane();
  });
  return left_pane_;
}

QWidget* MainWindow::BuildStatusBar() {
  auto* bar = new QFrame(this);
  bar->setObjectName("fcStatusBar1");
  bar->setFixedHeight(20);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(2);
  for (int i = 0; i < 2; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QString("fcStatusBar1Panel%1").arg(i));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    SetTextColour(panel, i == 0 ? QColor(Qt::black) : QColor(Qt::red));
    status_[i] = panel;
  }
  // The warning panel takes the rest of the bar so its text is never cut off.
  status_[0]->setFixedWidth(300);
  row->addWidget(status_[0]);
  row->addWidget(status_[1], 1);
  return bar;
}

void MainWindow::Attach(shell::Controller& controller) {
  controller_ = &controller;
  model_ = new OrdersModel(
      controller.orders(),
      [this](db::Bookmark b) -> std::optional<std::string> {
        for (const auto& m : controller_->marks().Marks())
          if (m.bookmark == b) return m.label;
        return std::nullopt;
      },
      this);
  GridActions actions;
  actions.make_current = [this](db::Bookmark b) { Handle([this, b] { controller_->SetCurrentRow(b); }); };
  actions.is_marked = [this](db::Bookmark b) { return controller_->marks().IsMarked(b); };
  actions.mark = [this](db::Bookmark b) {
    Handle([this, b] {
      controller_->MarkRow(b);
      model_->MarksChanged();
    });
  };
  actions.unmark = [this](db::Bookmark b) {
    Handle([this, b] {
      controller_->UnmarkRow(b);
      model_->MarksChanged();
    });
  };
  actions.title_click = [this](const std::string& field) {
    Handle([this, field] { controller_->DBGrid_ORDERSMRWXTitleClick(field); });
  };
  grid_ = new OrderGrid(*model_, std::move(actions), this);
  QFont cells("Arial", 8);
  grid_->setFont(cells);
  grid_->horizontalHeader()->setFont(QFont("MS Sans Serif", 9));
  // "Nummer" keeps the grid's default width.
  grid_->SetColumnWidths({56, 63, 75, 114, 60});
  findChild<QWidget*>("GridPlace")->layout()->addWidget(grid_);
  SetTabOrder();
}

int MainWindow::DesignHeight() const { return Scaled(types_->isChecked() ? kTypeGridHeight : kCompactHeight); }

int MainWindow::DesignClientHeight() const {
  // The design height counts the frame, as the window's height did where it was drawn;
  // where the window manager adds none (or it is not known yet) the client gets it all.
  const int frame = isVisible() ? std::max(0, frameGeometry().height() - geometry().height()) : 0;
  return std::max(minimumHeight(), DesignHeight() - frame);
}

void MainWindow::ApplyHeight() {
  resize(width(), DesignClientHeight());
  applied_height_ = height();
}

void MainWindow::ApplyTypeGridHeight(bool shown) {
  // Showing the type grid makes the window as tall as it needs, unless it is taller
  // already; hiding it gives that height back, unless the user has sized the window since.
  const bool fits = shown ? height() >= DesignClientHeight() : height() != applied_height_;
  if (fits) {
    applied_height_ = -1;
  } else {
    ApplyHeight();
  }
}

void MainWindow::SetTabOrder() {
  const std::vector<QWidget*> order = {html_label_,         account_box_,        send_,       save_, folder_,
                                       range_buttons_[0],   range_buttons_[1],   range_buttons_[2], date_begin_,
                                       date_end_,           types_,              grid_};
  for (size_t i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

void MainWindow::LayOutLeftPane() {
  if (!type_grid_ || !type_grid_->isVisible()) return;
  const int top = types_->geometry().bottom() + 1 + 10;
  type_grid_->setGeometry(2, top, left_pane_->width() - 4, std::max(0, left_pane_->height() - top - 2));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == left_pane_ && event->type() == QEvent::Resize) LayOutLeftPane();
  return QWidget::eventFilter(watched, event);
}

QWidget* MainWindow::ControlWidget(shell::Control control) const {
  switch (control) {
    case shell::Control::Save: return save_;
    case shell::Control::Send: return send_;
    case shell::Control::FolderButton: return folder_;
    case shell::Control::AccountLabel: return account_label_;
    case shell::Control::AccountBox: return account_box_;
    case shell::Control::Next: return wizard_next_;
    case shell::Control::Cancel: return wizard_cancel_;
  }
  return nullptr;
}

void MainWindow::Handle(const std::function<void()>& work) {
  if (!controller_) return;
  GuardSlot(this, work);
  if (close_pending_ && !controller_->Busy()) {
    close_pending_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void MainWindow::RangeButtonClicked(shell::RangeButton button) {
  // A click leaves its button pressed; what the range is, is the controller's.
  SetRangeButtonDown(button);
  Handle([this, button] {
    switch (button) {
      case shell::RangeButton::Today: controller_->fdClick(); break;
      case shell::RangeButton::Week: controller_->fwClick(); break;
      case shell::RangeButton::Month: controller_->fmClick(); break;
      case shell::RangeButton::None: break;
    }
  });
}

void MainWindow::DateEdited(bool begin) {
  Handle([this, begin] {
    if (begin) {
      controller_->dcdatebeginChange(FromQDate(date_begin_->date()));
    } else {
      controller_->dcdateendChange(FromQDate(date_end_->date()));
    }
  });
}

// --- shell::View ------------------------------------------------------------------------

void MainWindow::SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

void MainWindow::SetStatusText(int panel, const std::string& text) { status_[panel == 1 ? 1 : 0]->setText(Q(text)); }

void MainWindow::SetEnabled(shell::Control control, bool enabled) {
  if (QWidget* w = ControlWidget(control)) w->setEnabled(enabled);
}

void MainWindow::SetVisible(shell::Control control, bool visible) {
  if (QWidget* w = ControlWidget(control)) w->setVisible(visible);
}

void MainWindow::SetRangeButtonDown(shell::RangeButton button) {
  const bool was = std::exchange(writing_range_buttons_, true);
  for (int i = 0; i < 3; ++i) range_buttons_[i]->setChecked(static_cast<int>(button) == i + 1);
  writing_range_buttons_ = was;
}

void MainWindow::SetDateEdits(DateTime begin, DateTime end) {
  date_begin_->setDate(ToQDate(begin));
  date_end_->setDate(ToQDate(end));
}

void MainWindow::OrdersChanged() {
  if (!model_) return;
  model_->Reset(grid_->RowsBeforeDrawing());
  grid_->ViewReset();
}

void MainWindow::MarksCleared() {
  if (model_) model_->MarksChanged();
}

void MainWindow::SetProgressVisible(bool visible) { progress_->setVisible(visible); }
void MainWindow::SetProgressMax(int max) { progress_->setMaximum(max); }
void MainWindow::SetProgressPosition(int position) { progress_->setValue(position); }
void MainWindow::SetProgressText(const std::string& text) { export_row_->SetText(text); }
void MainWindow::SetCancelVisible(bool visible) { export_row_->SetCancelVisible(visible); }
void MainWindow::StepProgress() { progress_->setValue(std::min(progress_->value() + 1, progress_->maximum())); }

void MainWindow::ApplyPanelStates() {
  left_pane_->setEnabled(selection_enabled_ && !action_running_);
  toolbar_->setEnabled(action_enabled_ && !action_running_);
  header_->setEnabled(!action_running_);
  if (grid_) grid_->setEnabled(!action_running_);
}

void MainWindow::SetSelectionPanelEnabled(bool enabled) {
  selection_enabled_ = enabled;
  ApplyPanelStates();
}

void MainWindow::SetActionPanelEnabled(bool enabled) {
  action_enabled_ = enabled;
  ApplyPanelStates();
}

// The grid reads the view by position and never follows the export's cursor, so there is
// nothing to switch off while the export walks the table.
void MainWindow::SetGridFollowsTable(bool) {}

void MainWindow::SetBusyCursor(bool busy) {
  if (busy) {
    if (busy_depth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busy_depth_ > 0 && --busy_depth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

void MainWindow::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void MainWindow::ProcessEventsFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

void MainWindow::ShowMessage(const std::string& html) { ShowHtmlMessage(this, html); }

void MainWindow::ShowPlainMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), Q(text), QMessageBox::Ok, this);
  box.setObjectName("PlainMessage");
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool MainWindow::AskQuestion(const std::string& html) { return AskHtmlQuestion(this, html); }

std::optional<std::string> MainWindow::RunMessageEditor() { return gui::RunMessageEditor(this); }

std::string MainWindow::ChooseFolder(const std::string& initial, const std::string& title) {
  const QString folder = QFileDialog::getExistingDirectory(this, Q(title), Q(initial));
  std::string chosen = S(folder);
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  return chosen;
}

void MainWindow::PlayNotificationSound() { sound_->Play(); }

void MainWindow::SetAccountItems(const std::vector<std::string>& texts) {
  const QSignalBlocker block(account_box_);
  account_box_->clear();
  for (const auto& t : texts) account_box_->addItem(Q(t));
}

void MainWindow::SetAccountIndex(int index) {
  const QSignalBlocker block(account_box_);
  account_box_->setCurrentIndex(index);
}

int MainWindow::AccountIndex() const { return account_box_->currentIndex(); }

bool MainWindow::RunRecipientDialog(delivery::RecipientDialogState& state) { return gui::RunRecipientDialog(this, state); }

void MainWindow::TypeBoxesLoaded() {
  if (controller_ && type_grid_) type_grid_->Load(controller_->type_filter());
}

void MainWindow::EnsureTypeGrid() {
  // Made when first shown: most starts never show it, and making it was a twentieth of
  // the window's start.
  if (type_grid_) return;
  type_grid_ = new TypeGrid(
      [this](int column, int row, bool checked) {
        Handle([this, column, row, checked] { controller_->editgridCheckBoxClick(column, row, checked); });
      },
      left_pane_);
  type_grid_->hide();
  TypeBoxesLoaded();
  setTabOrder(types_, type_grid_);
  if (grid_) setTabOrder(type_grid_, grid_);
}

void MainWindow::ActionStarted() {
  action_running_ = true;
  ApplyPanelStates();
}

void MainWindow::ActionEnded() {
  action_running_ = false;
  ApplyPanelStates();
}

void MainWindow::PostStartMessage() { QCoreApplication::postEvent(this, new QEvent(kStartEvent)); }

void MainWindow::Close() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

// --- window events ----------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  ApplyHeight();
  if (controller_) Handle([this] { controller_->FormShow(); });
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == kStartEvent) {
    Handle([this] { controller_->WMStartup(); });
    return true;
  }
  return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (controller_ && controller_->Busy()) {
    // The running handler finishes first; the window closes when it has ended.
    close_pending_ = true;
    event->ignore();
    return;
  }
  if (controller_) GuardSlot(this, [this] { controller_->FormClose(); });
  event->accept();
}

}  // namespace mrw::gui
