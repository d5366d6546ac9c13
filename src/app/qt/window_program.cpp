#include "app/qt/window_program.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <string>
#include <vector>

#include "app/pyrelle_app.h"
#include "app/qt/about_dlg.h"
#include "app/qt/qt_settings_store.h"
#include "window/qt/pyrelle_window.h"

namespace pyrelle {

QString qtApplicationName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void runQtWindowProgram(const QStringList& arguments, IStandardDialogs& dialogs) {
  std::vector<std::string> narrowed;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    narrowed.push_back(arguments[i].toLocal8Bit().toStdString());
  }
  const QString appName = qtApplicationName();
  QtSettingsStore settings(appName);
  PyrelleWindow window(appName, dialogs, [](QWidget* parent) {
    CAboutDlg about(parent);
    about.exec();
  });
  PyrelleApp(std::move(narrowed), settings).run(window.dlg(), [&] { window.view().exec(); });
}

}  // namespace pyrelle
