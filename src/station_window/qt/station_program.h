#pragma once
// pyrelle-station's start-up over the Qt view: the results store, the settings kept between
// runs (window size and place, the last folder and the recent images, under "QX Technologies"
// and the program's name), then the window until it is closed.

#include <QString>

#include "station_window/station_window_options.h"

namespace pyrelle::station_window {

class IStationDialogs;

// Runs the window until it has closed and has been destroyed (which stops the station).
// Needs a QApplication. Returns the exit status: 0, or 1 when --db cannot be used.
int runStationProgram(const StationWindowOptions& options, IStationDialogs& dialogs);

// The settings' keys.
inline constexpr const char* kGeometryValue = "Geometry";
inline constexpr const char* kSplitterValue = "Splitter";
inline constexpr const char* kRecentImagesValue = "RecentImages";

}  // namespace pyrelle::station_window
