/*
 * A modal dialog for typing a plain-text note, whose links are drawn by a highlighter and opened
 * by a click, and whose context menu copies and pastes files behind file links. One shared pattern
 * decides what counts as a link, both for drawing and for hit-testing under the mouse. Copy runs
 * the selection through LinkedFiles with the lazily read document roots. It then does a plain
 * copy, saves a copy of one file, or puts a file list on the clipboard. Paste reads those same
 * clipboard formats back and inserts link lines. RunMessageEditor returns the text only when the
 * dialog was accepted.
 */
#include "gui/message_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSyntaxHighlighter>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "export/file_paste.h"
#include "foundation/html_message.h"
#include "foundation/paths.h"
#include "foundation/ui_hooks.h"
#include "gui/bring_to_front.h"
#include "gui/html_message_box.h"
#include "gui/link_opener.h"
#include "gui/slot_guard.h"
#include "gui/window_fonts.h"

namespace mrw::gui {
namespace {

// Appended to the HTML-escaped target path to form the overwrite question.
constexpr const char* kOverwriteQuestion = "<BR>existiert bereits.<B> Überschreiben?";
// Clipboard format of GNOME file managers: an operation word on the first line, then one encoded
// URL per line. PasteWithLinks reads it only when the standard URL list has no local files.
constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";

const QRegularExpression& LinkPattern() {
  static const QRegularExpression pattern(
      R"((?<!\S)(?:https?://|ftp://|file://|mailto:|news:|telnet:|gopher:|nntp:|wais:|prospero:|www\.|ftp\.)\S+)",
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Draws web and file links as links.
class LinkHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  // Runs once per paragraph block, so every match lies inside one block, as \S+ never crosses a
  // line break anyway.
  void highlightBlock(const QString& text) override {
    QTextCharFormat link;
    link.setForeground(QColor(0, 0, 255));
    link.setFontUnderline(true);
    for (auto it = LinkPattern().globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), link);
    }
  }
};

// With autoDefault off, a focused button never becomes the dialog's default, so Enter does not
// press it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFixedSize(96, 26);
  button->setAutoDefault(false);
  return button;
}

// The object name equals the visible text because PrepareContextMenu finds each action by that
// name.
QAction* AddAction(QMenu* menu, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setObjectName(text);
  return action;
}

// Non-local URLs such as http are dropped, so a clipboard holding only web URLs yields an empty
// list.
std::vector<std::string> LocalFiles(const QList<QUrl>& urls) {
  std::vector<std::string> files;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  }
  return files;
}

}  // namespace

// Margins are set on the printer, and the job name is the text up to the first newline, or the
// whole text if there is none. Setting the paint device makes the layout use the printer's
// resolution.
void PrintPlainText(QPrinter& printer, const QString& text, const QFont& font) {
  printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  printer.setDocName(text.section('\n', 0, 0));
  QTextDocument doc;
  doc.setDefaultFont(font);
  doc.documentLayout()->setPaintDevice(&printer);
  doc.setDocumentMargin(0);
  doc.setPlainText(text);
  // A page size of its own makes the document print as laid out here, inside the
  // printer's margins, instead of adding margins of its own.
  doc.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
  doc.print(&printer);
}

MessageEditor::MessageEditor(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  RegisterWindowFonts();
  setObjectName("FTip");
  setFont(QFont("Tahoma", 8));
  setWindowTitle(QStringLiteral("Nachricht hinzufügen"));
  setMinimumSize(337, 150);
  resize(546, 318);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(5, 5, 5, 5);
  root->setSpacing(0);

  edit_ = new QTextEdit(this);
  edit_->setObjectName("RichEdit");
  edit_->setAcceptRichText(false);
  edit_->setFrameShape(QFrame::NoFrame);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont font("Tahoma", 10);
  font.setBold(true);
  edit_->setFont(font);
  edit_->document()->setDocumentMargin(20);
  // Makes the edit emit customContextMenuRequested, which the connection below answers with the
  // prepared menu.
  edit_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse tracking delivers MouseMove without a held button, so eventFilter can switch the cursor
  // over links.
  edit_->viewport()->setMouseTracking(true);
  edit_->viewport()->installEventFilter(this);
  // Parented to the document, which owns and deletes it.
  new LinkHighlighter(edit_->document());
  root->addWidget(edit_, 1);

  auto* panel = new QFrame(this);
  panel->setObjectName("FlatPanel1");
  panel->setFixedHeight(37);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 5, 0, 6);
  row->addStretch(1);
  QPushButton* print = MakeButton(panel, "FlatButton_HK_close", QStringLiteral("Drucken"));
  QPushButton* next = MakeButton(panel, "FlatButton2", QStringLiteral("&Weiter"));
  row->addWidget(print);
  row->addWidget(next);
  root->addWidget(panel);

  menu_ = new QMenu(this);
  menu_->setObjectName("PopupMenu");
  menu_->setStyleSheet("QMenu { background-color: white; font-size: 9pt; }");
  auto* banner = new QWidgetAction(menu_);
  auto* title = new QLabel(QStringLiteral("Text bearbeiten"));
  title->setObjectName("PopupMenuBanner");
  title->setStyleSheet("QLabel { background-color: #1F4E79; color: white; font-weight: bold; padding: 4px 8px; }");
  banner->setDefaultWidget(title);
  banner->setEnabled(false);
  menu_->addAction(banner);
  QAction* cut = AddAction(menu_, QStringLiteral("Ausschneiden"));
  QAction* copy = AddAction(menu_, QStringLiteral("Kopieren"));
  QAction* paste = AddAction(menu_, QStringLiteral("Einfügen"));
  AddAction(menu_, QStringLiteral("Symbol einfügen"))->setVisible(false);
  menu_->addSeparator();
  QAction* select_all = AddAction(menu_, QStringLiteral("Alles markieren"));

  // Each menu and button slot runs its work through GuardSlot. Only "&Weiter" below calls accept
  // directly.
  connect(cut, &QAction::triggered, this, [this] { GuardSlot(this, [this] { edit_->cut(); }); });
  connect(copy, &QAction::triggered, this, [this] { GuardSlot(this, [this] { CopyWithLinks(); }); });
  connect(paste, &QAction::triggered, this, [this] { GuardSlot(this, [this] { PasteWithLinks(); }); });
  connect(select_all, &QAction::triggered, this, [this] { GuardSlot(this, [this] { edit_->selectAll(); }); });
  connect(edit_, &QTextEdit::customContextMenuRequested, this, [this](const QPoint& pos) {
    GuardSlot(this, [this, pos] { PrepareContextMenu()->exec(edit_->viewport()->mapToGlobal(pos)); });
  });
  connect(print, &QPushButton::clicked, this, [this] { GuardSlot(this, [this] { Print(); }); });
  // accept ends exec with Accepted, the only result that makes RunMessageEditor return the text.
  connect(next, &QPushButton::clicked, this, [this] { accept(); });

  // The default chooser skips Qt's own overwrite prompt, because CopyOneFile asks its own
  // question. A cancelled dialog returns an empty path.
  chooser_ = [](QWidget* owner, const std::string& suggested) {
    return QFileDialog::getSaveFileName(owner, QString(), QString::fromStdString(suggested), QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite)
        .toStdString();
  };
  edit_->setFocus();
}

std::string MessageEditor::Text() const { return edit_->toPlainText().toStdString(); }

const DocRoots& MessageEditor::Roots() {
  // Read on the first call unless SetDocRoots already supplied them, then cached for copy, paste
  // and link opening.
  if (!roots_) roots_ = ReadDocRoots();
  return *roots_;
}

QMenu* MessageEditor::PrepareContextMenu() {
  // Cut needs an editable text and a selection, copy needs only a selection, paste needs only an
  // editable text, and select all is always available.
  const bool editable = !edit_->isReadOnly();
  const bool selected = edit_->textCursor().hasSelection();
  menu_->findChild<QAction*>("Ausschneiden")->setEnabled(editable && selected);
  menu_->findChild<QAction*>("Kopieren")->setEnabled(selected);
  menu_->findChild<QAction*>(QStringLiteral("Einfügen"))->setEnabled(editable);
  menu_->findChild<QAction*>("Alles markieren")->setEnabled(true);
  return menu_;
}

void MessageEditor::CopyWithLinks() {
  // selectedText marks paragraph breaks with U+2029. Turning them into newlines lets LinkedFiles
  // see one line per paragraph.
  QString selection = edit_->textCursor().selectedText();
  selection.replace(QChar::ParagraphSeparator, '\n');
  const std::vector<std::string> files = LinkedFiles(selection.toStdString(), Roots());
  // No linked file gives an ordinary text copy, one file gives the save dialog, and two or more
  // give a clipboard file list.
  if (files.empty()) {
    edit_->copy();
  } else if (files.size() == 1) {
    CopyOneFile(files.front());
  } else {
    PutFilesOnClipboard(files);
  }
}

void MessageEditor::CopyOneFile(const std::string& file) {
  // The dialog starts in the folder stored in the settings, or in the home folder when none is
  // stored.
  std::string folder = ReadCopyInitialDir(settings_folder_);
  if (folder.empty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
  const std::string target = chooser_(this, AddPathDelimiter(folder) + ExtractFileName(file));
  // Cancelling the save dialog does not drop the copy: the single file goes to the clipboard
  // instead.
  if (target.empty()) {
    PutFilesOnClipboard({file});
    return;
  }
  // The chosen folder is stored before the overwrite question, so it is remembered even when the
  // user declines.
  WriteCopyInitialDir(ExtractFileDir(target), settings_folder_);
  // Declining the overwrite ends the copy silently, with no message.
  if (FileExistsEx(target) && !AskHtmlQuestion(this, HtmlEscape(target) + kOverwriteQuestion)) return;

  std::string error;
  try {
    // The busy cursor lasts only for the copy itself and is gone before any error message appears.
    BusyCursor busy;
    // A copy that gives up on the target is a failure the user must hear of, as one
    // that throws.
    if (!CopyFileSafe(file, target, copy_retry_)) error = "Datei " + target + " kann nicht erstellt werden";
  } catch (const std::exception& e) {
    error = e.what();
  }
  // A false return and an exception reach the user the same way, HTML-escaped behind the error
  // prefix.
  if (!error.empty()) ShowHtmlMessage(this, PossibleErrorPrefix() + HtmlEscape(error));
}

void MessageEditor::PutFilesOnClipboard(const std::vector<std::string>& files) {
  // setMimeData below hands this object to the clipboard.
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QString text;
  for (const std::string& file : files) {
    urls.append(QUrl::fromLocalFile(QString::fromStdString(file)));
    // The text form holds one path per line, each ending in a newline.
    text += QString::fromStdString(file) + '\n';
  }
  data->setText(text);
  data->setUrls(urls);  // text/uri-list
  // For two files this gives "copy", then a newline and the first encoded URL, then a newline and
  // the second.
  QByteArray copied = "copy";
  for (const QUrl& url : urls) copied += "\n" + url.toEncoded();
  data->setData(kGnomeCopiedFiles, copied);
  QApplication::clipboard()->setMimeData(data);
}

void MessageEditor::PasteWithLinks() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // An empty clipboard does nothing, not even a plain paste.
  if (!data) return;
  std::vector<std::string> lines;
  if (data->hasText()) {
    for (const QString& line : data->text().split('\n')) lines.push_back(line.toStdString());
  }
  // Standard local-file URLs are used first, and the GNOME list only when they give nothing. Index
  // 0 is skipped because it holds the operation word, and blank lines are skipped too.
  std::vector<std::string> offered = LocalFiles(data->urls());
  if (offered.empty() && data->hasFormat(kGnomeCopiedFiles)) {
    QList<QUrl> urls;
    const QList<QByteArray> parts = data->data(kGnomeCopiedFiles).split('\n');
    for (qsizetype i = 1; i < parts.size(); ++i) {
      if (!parts[i].trimmed().isEmpty()) urls.append(QUrl::fromEncoded(parts[i].trimmed()));
    }
    offered = LocalFiles(urls);
  }
  // An empty result means nothing file-like was found, so the clipboard is pasted as usual.
  const std::vector<std::string> files = GatherPasteFiles(lines, offered, Roots());
  if (files.empty()) {
    edit_->paste();
    return;
  }
  QString links = QString::fromStdString(FileLinkLines(files, Roots()));
  // CRLF pairs become single newlines, so each link occupies exactly one line in the editor.
  links.replace("\r\n", "\n");
  edit_->textCursor().insertText(links);
}

void MessageEditor::Print() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  // A cancelled print dialog prints nothing.
  if (dialog.exec() != QDialog::Accepted) return;
  // Prints with the editor's own font rather than the dialog's smaller font.
  PrintPlainText(printer, edit_->toPlainText(), edit_->font());
}

QString MessageEditor::LinkAt(const QPoint& pos) const {
  const QTextCursor cursor = edit_->cursorForPosition(pos);
  // The nearest position may lie beside the text; only a point on a character counts.
  const QRect caret = edit_->cursorRect(cursor);
  // cursorForPosition returns the nearest position even for a point far below the last line. For a
  // caret centred at y=30 with height 16, a point at y=50 is 20 away, more than 16, so no link is
  // found.
  if (std::abs(caret.center().y() - pos.y()) > caret.height()) return {};
  const QString block = cursor.block().text();
  // The start of a match counts as inside it and its end does not, so the character just after a
  // link is no hit.
  const int at = cursor.positionInBlock();
  for (auto it = LinkPattern().globalMatch(block); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (at >= m.capturedStart() && at < m.capturedEnd()) return m.captured();
  }
  return {};
}

void MessageEditor::OpenLink(const QString& link) {
  if (link.startsWith("www.", Qt::CaseInsensitive)) {
    OpenLinkTarget("http://" + link.toStdString());
  } else if (link.startsWith("ftp.", Qt::CaseInsensitive)) {
    OpenLinkTarget("ftp://" + link.toStdString());
  } else if (link.startsWith("file://", Qt::CaseInsensitive)) {
    const std::string file = ResolveFileLink(link.toStdString(), Roots());
    if (!file.empty()) OpenLinkTarget("file://" + file);
  } else {
    OpenLinkTarget(link.toStdString());
  }
}

bool MessageEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      // Stored so the release can tell a click from a drag.
      press_pos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
      const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
      edit_->viewport()->setCursor(LinkAt(pos).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint pos = mouse->position().toPoint();
      // Only a left click counts, with no selection and less movement than the drag distance, so
      // selecting text over a link never opens it.
      if (mouse->button() == Qt::LeftButton && !edit_->textCursor().hasSelection() &&
          (pos - press_pos_).manhattanLength() < QApplication::startDragDistance()) {
        const QString link = LinkAt(pos);
        if (!link.isEmpty()) GuardSlot(this, [this, link] { OpenLink(link); });
      }
    }
  }
  // Events are never consumed, so the text edit still handles every press, move and release
  // itself.
  return QDialog::eventFilter(watched, event);
}

void MessageEditor::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  BringToFront(this);
}

std::optional<std::string> RunMessageEditor(QWidget* parent) {
  // Lives on the stack, so Text is read before the editor is destroyed.
  MessageEditor editor(parent);
  if (editor.exec() != QDialog::Accepted) return std::nullopt;
  return editor.Text();
}

}  // namespace mrw::gui
