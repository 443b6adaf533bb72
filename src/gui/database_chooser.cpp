/*
 * Opens the folder dialog without a parent window; an empty result, as on cancel, becomes nullopt.
 */
#include "gui/database_chooser.h"

#include <QDir>
#include <QFileDialog>

namespace mrw::gui {

std::optional<std::string> ChooseDatabaseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(nullptr, "Datenbankordner wählen", QDir::homePath());
  if (folder.isEmpty()) return std::nullopt;
  // toStdString gives the path as UTF-8 bytes.
  return folder.toStdString();
}

}  // namespace mrw::gui
