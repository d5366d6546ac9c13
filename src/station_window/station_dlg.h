#pragma once
// The station window's behaviour: the image, the station engine run over it, one tile per port,
// the counts, the list of results, re-arming and closing. It acts on the window only through
// IStationServices, so the view holds no behaviour and this is tested without a toolkit.
//
// Thread rules: everything runs on the window thread. The station's events come from its own
// thread through a StationFeed, in batches; nothing here waits for an upload.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/upload_options.h"
#include "results/results_store.h"
#include "station/station_engine.h"
#include "station_window/board_counts.h"
#include "station_window/results_history.h"
#include "station_window/session_results.h"
#include "station_window/station_feed.h"
#include "station_window/station_image.h"
#include "station_window/station_services.h"
#include "station_window/tile.h"

namespace pyrelle::station_window {

struct StationWindowSetup {
  cli::UploadOptions options;  // as pyrelle-upload --station reads them; imagePath may be ""
  results::ResultsStore* store = nullptr;  // --db, not owned; none: the results of this
                                           // session are kept in memory for the list
  std::string storeName;                   // --db as given, for the list's title
  std::string stationName;                 // the rows' station
  std::string lastDir;                     // where the image picker's file dialog opens
  std::vector<std::string> recentImages;   // full paths, the latest first
};

class StationDlg {
 public:
  static constexpr std::size_t kRecentImages = 8;
  // The seconds of uploads go on counting at this pace; no timer runs while none uploads.
  static constexpr std::chrono::seconds kTick{1};
  // Boards per hour move with time too.
  static constexpr std::chrono::seconds kCountsTick{30};

  StationDlg(IStationServices& services, StationWindowSetup setup);
  // Stops the station: boards still being flashed end as interrupted (and are recorded so),
  // every port is released.
  ~StationDlg();
  StationDlg(const StationDlg&) = delete;
  StationDlg& operator=(const StationDlg&) = delete;

  // Once, when the window exists, before it is shown: the command line's image, or the picker.
  void initWindow();

  void onChooseImage();                       // the file dialog
  void onUseImage(const std::string& path);   // a recent image of the picker
  void onRearm(std::size_t tile);
  void onRearmAll();
  void onFilter(const std::string& port);     // "" for every port
  void onExportCsv();
  // The close box, Alt+F4, Ctrl+Q: asks first while boards are being flashed, which then end
  // as interrupted by Ctrl-C would end them.
  void onClose();
  // SIGHUP, SIGINT or SIGTERM: boards being flashed end as interrupted by `signal`; the window
  // closes without asking.
  void onSignal(int signal);

  // Read-only views of the state, for the view and the tests.
  std::size_t tileCount() const { return tiles_.size(); }
  TileView tileView(std::size_t tile) const;
  // The tile's log as the command line prints it for the board ("" for no board yet).
  const std::string& tileLog(std::size_t tile) const;
  const StationImage* image() const { return image_.get(); }
  bool stationRunning() const { return engine_ != nullptr; }
  // Boards are being flashed: closing or a new image would cut them short.
  int boardsBusy() const;
  CountsView counts() const;
  const std::string& lastDir() const { return setup_.lastDir; }
  const std::vector<std::string>& recentImages() const { return setup_.recentImages; }

 private:
  bool loadImage(const std::string& path);
  void startStation(std::unique_ptr<StationImage> image);
  void stopStation();
  void showPicker();
  void apply(std::vector<StationEvent> batch);
  TileModel& tileFor(const station::PortRef& port);
  void showTiles(const std::vector<std::size_t>& changed);
  void scheduleTick();
  void tick();
  void scheduleCountsTick();
  void rememberImage(const std::string& path);
  std::vector<std::string> tilePorts() const;

  IStationServices& services_;
  StationWindowSetup setup_;
  SessionResults session_;  // the store when there is no --db
  results::ResultsStore& store_;
  ResultsHistory history_;
  std::unique_ptr<StationImage> image_;
  std::vector<std::unique_ptr<TileModel>> tiles_;  // by PortStatus::id
  // The tiles of the station this one replaced, by port name, until their ports show again.
  std::map<std::string, std::unique_ptr<TileModel>> earlierTiles_;
  std::unique_ptr<BoardCounts> counts_;
  // Destroyed in this order: the engine (its last events still reach the feed), the feed.
  std::unique_ptr<StationFeed> feed_;
  std::unique_ptr<station::StationEngine> engine_;
  bool tickScheduled_ = false;
  bool countsTickScheduled_ = false;
  // Handed to the window thread's delayed calls: they do nothing once this is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pyrelle::station_window
