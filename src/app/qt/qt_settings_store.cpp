#include "app/qt/qt_settings_store.h"

#include <QSettings>

#include "window/qt/qt_text.h"

namespace pyrelle {

std::string QtSettingsStore::readLastDir() {
  const QSettings store(QString::fromLatin1(kSettingsCompany), appName_);
  return toStdString(store.value(QString::fromLatin1(kLastDirValue)).toString());
}

void QtSettingsStore::writeLastDir(const std::string& lastDir) {
  QSettings store(QString::fromLatin1(kSettingsCompany), appName_);
  store.setValue(QString::fromLatin1(kLastDirValue), toQString(lastDir));
  store.sync();
}

}  // namespace pyrelle
