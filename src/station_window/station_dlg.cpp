/*
 * Runs the station window's logic: loads an image, runs an engine for it and turns the engine's
 * events into tiles, counts, logs and messages. Each image gets a new engine and feed;
 * startStation stops the old pair before it builds the next. Events come back in batches through
 * the feed to apply(), which updates the models first and then tells the window once for each tile
 * that changed. Two timers refresh what changes with time alone. Results go to one store, which
 * the engine is given and the history list reads.
 */
#include "station_window/station_dlg.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/exit_status.h"
#include "cli/port_upload.h"

namespace pyrelle::station_window {
namespace {

using station::PortPhase;

MessageBoxParams box(std::string text, BoxIcon icon) {
  MessageBoxParams params;
  params.text = std::move(text);
  params.icon = icon;
  return params;
}

// Brings its own verb, so that callers add only " being flashed": "1 board is", "3 boards are".
std::string boardsText(int boards) {
  return boards == 1 ? "1 board is" : std::to_string(boards) + " boards are";
}

// A board has begun on the port and its result is not final.
bool boardBusy(const station::PortStatus& port) {
  // Waiting or Trying counts only once an attempt was made: attempt 0 is a port with nothing
  // begun, attempt 1 a board between two tries.
  return port.phase == PortPhase::Uploading ||
         ((port.phase == PortPhase::Waiting || port.phase == PortPhase::Trying) &&
          port.attempt > 0);
}

std::string folderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

const std::vector<FileFilter> kImageFilters = {{"s19 Files (*.s19)", "*.s19"},
                                               {"All Files (*.*)", "*.*"}};
const std::vector<FileFilter> kCsvFilters = {{"CSV Files (*.csv)", "*.csv"},
                                             {"All Files (*.*)", "*.*"}};

}  // namespace

StationDlg::StationDlg(IStationServices& services, StationWindowSetup setup)
    : services_(services),
      setup_(std::move(setup)),
      store_(setup_.store != nullptr ? *setup_.store : session_),
      history_(services, store_,
               setup_.store != nullptr ? setup_.storeName
                                       : "this session only (no --db: nothing is kept)",
               [this](const HistoryView& view) { services_.showHistory(view); }) {}

StationDlg::~StationDlg() {
  *alive_ = false;
  // Comes after the flag is cleared, so timer callbacks that are still pending do nothing once the
  // dialog is gone.
  stopStation();
}

void StationDlg::initWindow() {
  // The picker also comes up when the given image fails to load, after loadImage has shown the
  // reason.
  if (setup_.options.imagePath.empty() || !loadImage(setup_.options.imagePath)) showPicker();
}

void StationDlg::showPicker() {
  services_.showImage(nullptr, setup_.recentImages);
}

void StationDlg::onChooseImage() {
  if (const int busy = boardsBusy(); busy > 0) {
    services_.messageBox(box(boardsText(busy) + " being flashed. The image can change once " +
                                 (busy == 1 ? "it is" : "they are") + " done.",
                             BoxIcon::Warning));
    return;
  }
  const std::optional<std::string> path = services_.openFileDialog(setup_.lastDir, kImageFilters);
  // onUseImage asks again whether boards are busy, as one may have begun while the file dialog was
  // open.
  if (path) onUseImage(*path);
}

void StationDlg::onUseImage(const std::string& path) {
  if (const int busy = boardsBusy(); busy > 0) {
    services_.messageBox(box(boardsText(busy) + " being flashed. The image can change once " +
                                 (busy == 1 ? "it is" : "they are") + " done.",
                             BoxIcon::Warning));
    return;
  }
  loadImage(path);
}

bool StationDlg::loadImage(const std::string& path) {
  const cli::UploadOptions& options = setup_.options;
  ImageLoad load = loadStationImage(path, options.verbose,
                                    {options.expectTarget, options.expectSubdevice});
  // Returns before anything is changed, so a bad file leaves a running station as it was.
  if (!load.image) {
    services_.messageBox(box(load.problem, BoxIcon::Warning));
    return false;
  }
  // The path is used here before the image is moved into startStation, which leaves load.image
  // null.
  setup_.lastDir = folderOf(load.image->path);
  rememberImage(load.image->path);
  startStation(std::move(load.image));
  return true;
}

void StationDlg::rememberImage(const std::string& path) {
  std::vector<std::string>& recent = setup_.recentImages;
  // Removing first keeps each path once: with a, b, c in the list, choosing b gives b, a, c. The
  // path must not refer to an entry of this list, as erase moves the entries; loadImage passes the
  // image's own string.
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentImages) recent.resize(kRecentImages);
}

void StationDlg::startStation(std::unique_ptr<StationImage> image) {
  // Boards that are done and still plugged in stay done under the new image.
  std::vector<std::string> done;
  // Read before stopStation, which destroys the engine that knows these phases.
  if (engine_) {
    for (const station::PortStatus& port : engine_->ports()) {
      if (port.phase == PortPhase::Finished) done.push_back(port.name);
    }
  }
  stopStation();
  // Only the station just before is remembered: a tile from an earlier one that no port has
  // claimed since is dropped here.
  earlierTiles_.clear();
  for (auto& tile : tiles_) earlierTiles_[tile->status().name] = std::move(tile);
  tiles_.clear();
  image_ = std::move(image);
  services_.showImage(&image_->header, setup_.recentImages);
  // Takes the old tiles out of the window; tileFor adds the new ones as their ports turn up.
  services_.setTileCount(0);
  // Counting starts afresh with each image, from this moment.
  counts_ = std::make_unique<BoardCounts>(Clock::now());
  services_.showCounts(counts_->view(Clock::now()));

  const cli::UploadOptions& options = setup_.options;
  // Made before the engine, which is built on it and reports through it.
  feed_ = std::make_unique<StationFeed>(
      services_, [this](std::vector<StationEvent> batch) { apply(std::move(batch)); });
  engine_ = std::make_unique<station::StationEngine>(
      station::StationSetup{
          .plan = cli::UploadPlan{.imagePath = image_->path,
                                  .records = image_->records,
                                  .recordCount = image_->totals.recordCount,
                                  .totalBytes = image_->totals.totalBytes,
                                  .verbose = options.verbose,
                                  .reboot = options.reboot,
                                  .attempts = options.attempts,
                                  .retryDelaySeconds = options.retryDelaySeconds,
                                  .severalPorts = true,
                                  .afterAttempt = {}},
          .image = image_->facts,
          .ports = options.ports,
          .rearmAfterSeconds = options.rearmAfterSeconds,
          .maxBoards = 0,
          .stationName = setup_.stationName,
          .store = &store_,
      },
      *feed_);
  // The ports named outright have their tiles at once; a pattern's come as ports are found.
  for (const station::PortStatus& port : engine_->ports()) {
    // tileFor makes the tile and brings over what an earlier one of the same name knew; update
    // then applies the new engine's status on top.
    tileFor(port.ref()).update(port, Clock::now());
  }
  // Given before start(), so these ports are already known as done when the watching begins.
  engine_->handOverDone(std::move(done));
  std::vector<std::size_t> all(tiles_.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  showTiles(all);
  try {
    // If this throws, the engine and feed are taken down again, while the image and its tiles stay
    // on show and no counts timer is asked for.
    engine_->start();
  } catch (const std::system_error& error) {
    stopStation();
    services_.messageBox(box(std::string("Cannot watch the ports: ") + error.what(),
                             BoxIcon::Error));
    return;
  }
  scheduleCountsTick();
}

void StationDlg::stopStation() {
  // Does nothing without an engine, as with the first image. The order matters: wait() lets the
  // engine finish while the feed it reports to still exists, and only then is the feed closed and
  // destroyed.
  if (engine_) {
    engine_->stop(0);
    engine_->wait();
    engine_.reset();
  }
  if (feed_) feed_->close();
  feed_.reset();
}

void StationDlg::apply(std::vector<StationEvent> batch) {
  const auto now = Clock::now();
  // Both lists hold port ids, which are also tile indexes. A tile named several times in a batch
  // is shown once, in its final state: 2, 0, 2 becomes 0, 2.
  std::vector<std::size_t> changed;
  std::vector<std::size_t> logs;
  bool finished = false;
  std::string message;
  for (StationEvent& event : batch) {
    if (auto* port = std::get_if<PortEvent>(&event)) {
      TileModel& tile = tileFor(port->status.ref());
      tile.update(port->status, now);
      changed.push_back(port->status.id);
    } else if (auto* log = std::get_if<LogEvent>(&event)) {
      tileFor(log->port).appendLog(log->text);
      logs.push_back(log->port.id);
    } else if (auto* note = std::get_if<NoteEvent>(&event)) {
      // A later note in the same batch replaces this one, so only the last reaches the message
      // line.
      message = note->port.name + ": " + note->text;
    } else if (auto* board = std::get_if<BoardEvent>(&event)) {
      tileFor(board->board.port).finishBoard(board->board);
      if (counts_) counts_->add(board->board, now);
      // A finished board changes the tile's log as well as its face, so it goes on both lists.
      logs.push_back(board->board.port.id);
      changed.push_back(board->board.port.id);
      finished = true;
    }
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  showTiles(changed);
  std::sort(logs.begin(), logs.end());
  logs.erase(std::unique(logs.begin(), logs.end()), logs.end());
  for (const std::size_t tile : logs) services_.tileLogChanged(tile);
  if (!message.empty()) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    services_.showMessage(message);
  }
  // One refresh serves the batch, however many boards finished in it.
  if (finished) {
    services_.showCounts(counts());
    history_.refresh();
  }
  // An upload may have begun in this batch; this starts the timer unless it is running.
  scheduleTick();
}

TileModel& StationDlg::tileFor(const station::PortRef& port) {
  // Fills up to the port's id: with one tile, a first event for port 3 makes tiles 1, 2 and 3, and
  // 1 and 2 stay nameless until their own ports are heard of. The tiles are held by pointer, so
  // growing the list leaves references to them valid.
  while (tiles_.size() <= port.id) {
    tiles_.push_back(std::make_unique<TileModel>(setup_.options.attempts));
  }
  TileModel& tile = *tiles_[port.id];
  if (tile.status().name.empty()) {
    // A new tile: the port's name first, and what the station before this one knew of it.
    station::PortStatus named;
    named.id = port.id;
    named.name = port.name;
    tile.update(named, Clock::now());
    // Looked up by name, so the earlier tile is found even if the port now has another id.
    if (const auto found = earlierTiles_.find(port.name); found != earlierTiles_.end()) {
      tile.takeOver(*found->second);
      earlierTiles_.erase(found);
    }
    services_.setTileCount(tiles_.size());
    history_.setTilePorts(tilePorts());
  }
  return tile;
}

void StationDlg::showTiles(const std::vector<std::size_t>& changed) {
  const auto now = Clock::now();
  for (const std::size_t index : changed) {
    if (index < tiles_.size()) services_.showTile(index, tiles_[index]->view(now));
  }
}

void StationDlg::scheduleTick() {
  // At most one tick is pending at a time. The chain ends when no tile is uploading, and apply()
  // starts it again.
  if (tickScheduled_) return;
  const bool uploading = std::any_of(tiles_.begin(), tiles_.end(),
                                     [](const auto& tile) { return tile->uploading(); });
  if (!uploading) return;
  tickScheduled_ = true;
  // Holds its own share of the flag and checks it before touching this, which may be gone by then.
  services_.postAfter(kTick, [this, alive = alive_] {
    if (*alive) tick();
  });
}

void StationDlg::tick() {
  // Cleared first, or scheduleTick below would take this tick for a pending one and the chain
  // would stop.
  tickScheduled_ = false;
  std::vector<std::size_t> uploading;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    if (tiles_[i]->uploading()) uploading.push_back(i);
  }
  showTiles(uploading);
  scheduleTick();
}

void StationDlg::scheduleCountsTick() {
  // A timer left from the station before serves the new one, so changing images does not start a
  // second chain.
  if (countsTickScheduled_) return;
  countsTickScheduled_ = true;
  services_.postAfter(kCountsTick, [this, alive = alive_] {
    if (!*alive) return;
    // Cleared before the engine is checked, so that a later startStation can begin the chain anew.
    countsTickScheduled_ = false;
    if (!engine_) return;
    services_.showCounts(counts());
    scheduleCountsTick();
  });
}

void StationDlg::onRearm(std::size_t tile) {
  // The tile's index is passed to the engine as its port id. A click may come when no engine runs,
  // and is then ignored.
  if (!engine_ || tile >= tiles_.size()) return;
  if (!engine_->rearm(tile)) {
    services_.showMessage(tiles_[tile]->status().name + ": not waiting for unplug or re-arm");
  }
}

void StationDlg::onRearmAll() {
  if (!engine_) return;
  const std::vector<std::string> names = engine_->rearmAll();
  if (names.empty()) {
    services_.showMessage("No port is waiting for unplug or re-arm");
    return;
  }
  std::string text = "Re-armed:";
  for (const std::string& name : names) text += " " + name;
  services_.showMessage(text);
}

void StationDlg::onFilter(const std::string& port) { history_.setFilter(port); }

void StationDlg::onExportCsv() {
  const std::string suggested =
      (std::filesystem::path(setup_.lastDir.empty() ? "." : setup_.lastDir) / "results.csv")
          .string();
  const std::optional<std::string> path = services_.saveFileDialog(suggested, kCsvFilters);
  if (!path) return;
  // The answer comes later on the window thread, so the path is copied into the callback. It is
  // not called once history_ is gone, which keeps the use of this valid.
  history_.exportCsv(*path, [this, path = *path](const std::string& error) {
    if (error.empty()) {
      services_.showMessage("Results written to " + path);
    } else {
      services_.messageBox(box("The results could not be exported: " + error, BoxIcon::Warning));
    }
  });
}

void StationDlg::onClose() {
  if (const int busy = boardsBusy(); busy > 0) {
    MessageBoxParams question = box(
        boardsText(busy) + " being flashed. If you exit now, the\n" +
            (busy == 1 ? "unit" : "units") +
            " will not function until the upgrade is completed.\n"
            "Are you sure you want to exit?",
        BoxIcon::Warning);
    question.buttons = BoxButtons::YesNo;
    question.defaultButton = BoxAnswer::No;
    // Anything but a clear Yes, such as dismissing the box, keeps the window open and the boards
    // running.
    if (services_.messageBox(question) != BoxAnswer::Yes) return;
    // Closing the window on busy boards is its Ctrl-C: they end interrupted, as they would
    // on the command line.
    if (engine_) engine_->stop(cli::kInterruptSignal);
  }
  services_.closeWindow();
}

void StationDlg::onSignal(int signal) {
  // A signal closes without asking, even with busy boards, and is passed on so that the engine
  // knows which one ended it.
  if (engine_) engine_->stop(signal);
  services_.closeWindow();
}

int StationDlg::boardsBusy() const {
  if (!engine_) return 0;
  // Asks the engine and not the tiles, which lag behind until the next batch is applied.
  const std::vector<station::PortStatus> ports = engine_->ports();
  return static_cast<int>(std::count_if(ports.begin(), ports.end(), boardBusy));
}

// An index without a tile throws std::out_of_range, here and in tileLog.
TileView StationDlg::tileView(std::size_t tile) const { return tiles_.at(tile)->view(Clock::now()); }

const std::string& StationDlg::tileLog(std::size_t tile) const { return tiles_.at(tile)->log(); }

CountsView StationDlg::counts() const {
  // Before the first image there is nothing to count, and the rate shows as a dash.
  return counts_ ? counts_->view(Clock::now()) : CountsView{.perHour = "-"};
}

std::vector<std::string> StationDlg::tilePorts() const {
  std::vector<std::string> ports;
  for (const auto& tile : tiles_) ports.push_back(tile->status().name);
  return ports;
}

}  // namespace pyrelle::station_window
