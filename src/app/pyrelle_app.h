#pragma once
// Start-up of the window program: reads the command line and the one setting ("LastDir"),
// runs the main window until it closes, and writes the setting back.

#include <QString>
#include <QStringList>

namespace pyrelle {

class IStandardDialogs;

class PyrelleApp {
 public:
  // `arguments` as the process received them, the program's path first. The dialogs are the
  // ones the main window opens.
  PyrelleApp(QStringList arguments, IStandardDialogs& dialogs);

  // Runs the main window modally; returns when it has closed and has been destroyed.
  // Needs a QApplication.
  void run();

  // The executable's base name without its extension: the settings' application key and the
  // caption of every message box of the window.
  static QString applicationName();

 private:
  QStringList arguments_;
  IStandardDialogs& dialogs_;
};

}  // namespace pyrelle
