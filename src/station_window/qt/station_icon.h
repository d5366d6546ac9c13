#pragma once
// The station window's icon (resources/pyrelle-station.qrc), in every size it is drawn at.

#include <QIcon>

namespace pyrelle::station_window {

// Loads the resources on first use.
QIcon stationIcon();

}  // namespace pyrelle::station_window
