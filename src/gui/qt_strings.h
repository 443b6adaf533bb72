// UTF-8 std::string <-> QString at the boundary between the libraries and the widgets.
#pragma once

#include <QString>
#include <string>

namespace mrw::gui {

inline QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string S(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace mrw::gui
