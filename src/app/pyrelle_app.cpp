#include "app/pyrelle_app.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <string>
#include <utility>
#include <vector>

#include "app/about_dlg.h"
#include "app/app_settings.h"
#include "app/cmd_line_info.h"
#include "window/qt/pyrelle_window.h"
#include "window/qt/qt_text.h"

namespace pyrelle {

PyrelleApp::PyrelleApp(QStringList arguments, IStandardDialogs& dialogs)
    : arguments_(std::move(arguments)), dialogs_(dialogs) {}

QString PyrelleApp::applicationName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void PyrelleApp::run() {
  // Narrowed to the system's code page, as the parser compares them.
  std::vector<std::string> arguments;
  for (qsizetype i = 1; i < arguments_.size(); ++i) {
    arguments.push_back(arguments_[i].toLocal8Bit().toStdString());
  }
  const APTestCmdLineInfo cmdInfo = parseCommandLine(arguments);

  const QString appName = applicationName();
  QString lastDir;
  {
    // Per user: ~/.config/QX Technologies/<name>.conf. A store that cannot be read gives an
    // empty directory; nothing is reported.
    const QSettings store(QString::fromLatin1(kSettingsCompany), appName);
    lastDir = store.value(QString::fromLatin1(kLastDirValue)).toString();
  }

  PyrelleWindow window(appName, dialogs_, [](QWidget* parent) {
    CAboutDlg about(parent);
    about.exec();
  });
  window.dlg().lastDir = toStdString(lastDir);
  window.dlg().verboseLog = cmdInfo.verboseSwitch;
  window.view().exec();

  {
    // Always written, also when unchanged or empty; a store that cannot be written is ignored.
    QSettings store(QString::fromLatin1(kSettingsCompany), appName);
    store.setValue(QString::fromLatin1(kLastDirValue), toQString(window.dlg().lastDir));
    store.sync();
  }
  // Leaving the scope destroys the window, which stops an upload that still runs.
}

}  // namespace pyrelle
