#pragma once
// The station window as the start-up runs it: the Qt view with StationDlg bound to it. The
// behaviour goes first when the window is destroyed, so the station has stopped (its boards
// ended, its ports released) before the widgets it reported to are gone.

#include <QString>

#include "station_window/qt/station_view.h"
#include "station_window/station_dlg.h"

namespace pyrelle::station_window {

class StationWindow {
 public:
  StationWindow(QString appName, IStationDialogs& dialogs, StationWindowSetup setup)
      : view_(std::move(appName), dialogs), dlg_(view_, std::move(setup)) {
    view_.bind(&dlg_);
  }
  ~StationWindow() { view_.bind(nullptr); }
  StationWindow(const StationWindow&) = delete;
  StationWindow& operator=(const StationWindow&) = delete;

  StationView& view() { return view_; }
  StationDlg& dlg() { return dlg_; }

 private:
  StationView view_;
  StationDlg dlg_;
};

}  // namespace pyrelle::station_window
