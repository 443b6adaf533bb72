#include "gui/german_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace mrw::gui {

bool LoadGermanTranslations() {
  static QTranslator* translator = nullptr;
  if (translator) return true;
  const QLocale german(QLocale::German, QLocale::Germany);
  // Dates, numbers and the names of days and months in Qt's dialogs follow as well.
  QLocale::setDefault(german);
  auto* candidate = new QTranslator(QCoreApplication::instance());
  if (!candidate->load(german, "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete candidate;
    return false;
  }
  QCoreApplication::installTranslator(candidate);
  translator = candidate;
  return true;
}

}  // namespace mrw::gui
