#pragma once
// The window program over the Qt view: its start-up and its name.

#include <QString>
#include <QStringList>

namespace pyrelle {

class IStandardDialogs;

// The executable's base name without its extension: the settings' application key and the
// caption of every message box of the window.
QString qtApplicationName();

// Runs PyrelleApp over a new main window until it has closed and has been destroyed (which
// stops an upload that still runs). `arguments` as the process received them, the program's
// path first; the dialogs are the ones the main window opens. Needs a QApplication.
void runQtWindowProgram(const QStringList& arguments, IStandardDialogs& dialogs);

}  // namespace pyrelle
