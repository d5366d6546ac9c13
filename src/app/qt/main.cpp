// The window program: one modal main window, then the process ends.

#include <QApplication>

#include "app/qt/window_program.h"
#include "window/qt/resources.h"
#include "window/qt/standard_dialogs.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(pyrelle::applicationIcon());
  pyrelle::SystemDialogs dialogs;
  pyrelle::runQtWindowProgram(QCoreApplication::arguments(), dialogs);
  return 0;
}
