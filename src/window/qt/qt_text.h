#pragma once
// Texts cross between the behaviour (UTF-8 std::string) and Qt (QString) only here.

#include <QString>
#include <string>

namespace pyrelle {

inline QString toQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toStdString(const QString& text) { return text.toStdString(); }

}  // namespace pyrelle
