// The message editor TFTip: the sender's note to a package, typed as plain text (Tahoma
// bold 10 pt, 20 px inset). "&Weiter" ends it with the text, Esc and the close button
// without. "Drucken" prints the text (20 mm margins, the first line as the job's title).
// Web links and file links in the text are drawn as links and open on a click.
//
// The context menu ("Text bearbeiten") knows file links: "Kopieren" of a selection with
// one linked, existing file offers to save a copy of the file (the dialog opens in
// XCopy_InitialDir; an existing target is only overwritten after asking); cancelled, or
// with several files, the files go to the clipboard as a file list. "Einfügen" of files
// (a clipboard of links, or files and folders from the file manager) inserts one link
// line per file.
//
// Object names: the form "FTip", "RichEdit", "FlatPanel1", "FlatButton_HK_close"
// ("Drucken"), "FlatButton2" ("&Weiter"); the context menu "PopupMenu" with the actions
// "Ausschneiden", "Kopieren", "Einfügen", "Symbol einfügen" (hidden), "Alles markieren".
#pragma once

#include <QDialog>
#include <QPrinter>
#include <functional>
#include <optional>
#include <string>

#include "export/file_links.h"
#include "foundation/file_io.h"

class QMenu;
class QTextEdit;

namespace mrw::gui {

// The plain text when "&Weiter" closed the editor, else nullopt.
std::optional<std::string> RunMessageEditor(QWidget* parent);

// Prints `text` on `printer`: margins of 20 mm, the first line as the document name.
void PrintPlainText(QPrinter& printer, const QString& text, const QFont& font);

class MessageEditor : public QDialog {
 public:
  // The save dialog for a copy: gets the suggested path (folder + the file's name) and
  // returns the chosen path, "" when cancelled.
  using SaveFileChooser = std::function<std::string(QWidget* parent, const std::string& suggested)>;

  explicit MessageEditor(QWidget* parent = nullptr);

  QTextEdit* Edit() const { return edit_; }
  std::string Text() const;

  // What the editor would otherwise find itself: the shared document roots (read on first
  // use), the folder of UserMode.INI ("" = the program's folder), the save dialog, and the
  // retries of the copy.
  void SetDocRoots(const DocRoots& roots) { roots_ = roots; }
  void SetSettingsFolder(const std::string& folder) { settings_folder_ = folder; }
  void SetSaveFileChooser(SaveFileChooser chooser) { chooser_ = std::move(chooser); }
  void SetCopyRetry(const RetryPolicy& retry) { copy_retry_ = retry; }

  // The context menu with its entries enabled as the selection allows (owned by the editor).
  QMenu* PrepareContextMenu();
  void CopyWithLinks();
  void PasteWithLinks();
  void Print();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  const DocRoots& Roots();
  void CopyOneFile(const std::string& file);
  void PutFilesOnClipboard(const std::vector<std::string>& files);
  // The link under a viewport position, "" when none.
  QString LinkAt(const QPoint& pos) const;
  void OpenLink(const QString& link);

  QTextEdit* edit_ = nullptr;
  QMenu* menu_ = nullptr;
  std::optional<DocRoots> roots_;
  std::string settings_folder_;
  SaveFileChooser chooser_;
  RetryPolicy copy_retry_ = CopyRetry();
  QPoint press_pos_;
};

}  // namespace mrw::gui
