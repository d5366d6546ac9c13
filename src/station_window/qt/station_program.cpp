#include "station_window/qt/station_program.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSplitter>
#include <QStringList>

#include "app/settings_store.h"
#include "station_window/qt/station_window.h"
#include "window/qt/qt_text.h"

namespace pyrelle::station_window {
namespace {

QString applicationName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace

int runStationProgram(const StationWindowOptions& options, IStationDialogs& dialogs) {
  const QString appName = applicationName();
  QSettings settings(QString::fromLatin1(kSettingsCompany), appName);

  StationWindowSetup setup;
  setup.options = options.station;
  setup.lastDir = toStdString(settings.value(QString::fromLatin1(kLastDirValue)).toString());
  for (const QString& path : settings.value(QString::fromLatin1(kRecentImagesValue)).toStringList()) {
    setup.recentImages.push_back(toStdString(path));
  }

  int status = 0;
  {
    StationWindow window(appName, dialogs, std::move(setup));
    StationView& view = window.view();
    view.restoreGeometry(settings.value(QString::fromLatin1(kGeometryValue)).toByteArray());
    view.splitter()->restoreState(settings.value(QString::fromLatin1(kSplitterValue)).toByteArray());
    view.show();
    status = QApplication::exec();

    settings.setValue(QString::fromLatin1(kGeometryValue), view.saveGeometry());
    settings.setValue(QString::fromLatin1(kSplitterValue), view.splitter()->saveState());
    settings.setValue(QString::fromLatin1(kLastDirValue), toQString(window.dlg().lastDir()));
    QStringList recent;
    for (const std::string& path : window.dlg().recentImages()) recent << toQString(path);
    settings.setValue(QString::fromLatin1(kRecentImagesValue), recent);
    settings.sync();
  }
  return status;
}

}  // namespace pyrelle::station_window
