#pragma once
// What the station window's behaviour (StationDlg) needs of a window toolkit. A view implements
// it over real widgets and holds no behaviour of its own. Texts are UTF-8 and always plain text,
// never markup: much of what a tile shows comes from the device.
//
// Thread rules: every operation runs on the window thread, except IWindowThread::post.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "station_window/board_counts.h"
#include "station_window/results_history.h"
#include "station_window/station_image.h"
#include "station_window/tile.h"
#include "station_window/window_thread.h"
#include "window/window_services.h"

namespace pyrelle::station_window {

class IStationServices : public IWindowThread {
 public:
  // The image being flashed, at the top of the window; none: the image picker, which offers
  // `recentImages` (full paths, the latest first).
  virtual void showImage(const ImageHeader* header,
                         const std::vector<std::string>& recentImages) = 0;
  // There are `count` tiles, in the order of their indexes; tiles past it go, new ones are
  // drawn once showTile gives them their view.
  virtual void setTileCount(std::size_t count) = 0;
  virtual void showTile(std::size_t index, const TileView& tile) = 0;
  // The text of tile `index`'s log has changed (an open log window follows it).
  virtual void tileLogChanged(std::size_t index) = 0;
  virtual void showCounts(const CountsView& counts) = 0;
  virtual void showHistory(const HistoryView& history) = 0;
  // One line for the status bar: the latest message of the station.
  virtual void showMessage(const std::string& text) = 0;

  // Modal to the window; returns when the operator has answered.
  virtual BoxAnswer messageBox(const MessageBoxParams& box) = 0;
  // One existing file, starting in `initialDir`; none when cancelled.
  virtual std::optional<std::string> openFileDialog(const std::string& initialDir,
                                                    const std::vector<FileFilter>& filters) = 0;
  // A file to write, starting at `suggested` (a full path); none when cancelled.
  virtual std::optional<std::string> saveFileDialog(const std::string& suggested,
                                                    const std::vector<FileFilter>& filters) = 0;
  // Closes the window (it has asked already, when it had to).
  virtual void closeWindow() = 0;
};

}  // namespace pyrelle::station_window
