/*
 * Registers the compiled-in resources, then assembles the application icon from its PNG files.
 */
#include "window/qt/resources.h"

#include <QString>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initPyrelleResources() { Q_INIT_RESOURCE(pyrelle); }

namespace pyrelle {

QIcon applicationIcon() {
  // The static's initialiser runs once, even if threads race here.
  static const bool loaded = [] {
    initPyrelleResources();
    return true;
  }();
  (void)loaded;
  QIcon icon;
  for (const int size : {16, 32, 48}) {
    icon.addFile(QStringLiteral(":/icons/pyrelle-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace pyrelle
