#include "station_window/qt/station_icon.h"

#include <QString>

// Outside any namespace, as Qt's resource initialiser is.
static void loadStationResources() { Q_INIT_RESOURCE(pyrelle_station); }

namespace pyrelle::station_window {

QIcon stationIcon() {
  static const bool loaded = (loadStationResources(), true);
  (void)loaded;
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128}) {
    icon.addFile(QStringLiteral(":/icons/pyrelle-station-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace pyrelle::station_window
