#pragma once
// One tile of the station window: what the station says about one port, turned into what the
// tile shows. Free of any toolkit; the view draws a TileView and nothing else.
//
// A tile's state is said three ways at once, so that colour is never the only sign: a word,
// an icon and a colour, all chosen by TileLook.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/line_prefixer.h"
#include "station/station_events.h"

namespace pyrelle::station_window {

using Clock = std::chrono::steady_clock;

// The state as the tile draws it: its colour and its icon.
enum class TileLook {
  Absent,     // grey, an unplugged plug: the port is not there
  Waiting,    // neutral, an hourglass: armed, no board has answered yet
  Trying,     // amber, a warning sign: a board's attempt did not get through, or the port
              // cannot be opened
  Uploading,  // blue, an upward arrow: records are going out
  Passed,     // green, a check mark: the board's result is success
  Failed,     // red, a cross: the board's result is anything else
};

struct TileProgress {
  std::int64_t value = 0;    // records sent
  std::int64_t maximum = 0;  // records in the image
};

struct TileView {
  std::string port;      // "COM3", "/dev/ttyUSB0"
  std::string adapter;   // "FTDI FT232R USB UART, serial A50285BI"; the device path when the
                         // system says nothing of an adapter; "" while the port was never there
  TileLook look = TileLook::Absent;
  std::string state;     // the state in words: "Waiting for a board", "Success", ...
  std::string detail;    // what goes with it: "try 3", "records 120/300, 12 s", the result word
                         // and the device's sentence
  std::string hint;      // what the operator can do: "Unplug the board, or re-arm"
  std::string lastBoard; // the previous board, once the port has moved on: "Last board:
                         // success at 10:12:46"
  std::optional<TileProgress> progress;  // while uploading
  bool rearmable = false;  // a board's result waits for unplug or re-arm
  bool busy = false;       // a board is being flashed: closing or changing the image would cut
                           // it short
};

// The words of each look, for the tile and for the legend.
std::string lookWord(TileLook look);

// Not copied or moved: its log's writer refers to it.
class TileModel {
 public:
  // `attempts`: --attempts, for "attempt 2 of 3".
  explicit TileModel(int attempts);
  TileModel(const TileModel&) = delete;
  TileModel& operator=(const TileModel&) = delete;

  // The station's latest word on the port (arrives in order, from the window thread).
  void update(const station::PortStatus& status, Clock::time_point now);
  // A piece of the log of the board on the port; `text` as the station hands it.
  void appendLog(std::string_view text);
  // The board's result is final.
  void finishBoard(const station::BoardResult& board);
  // The same port's tile of the station this one replaced: its last board and that board's
  // log go on showing here.
  void takeOver(const TileModel& earlier);

  const station::PortStatus& status() const { return status_; }
  // What the tile shows at `now` (the seconds of an upload go on counting).
  TileView view(Clock::time_point now) const;
  // The log of the board in progress, or else of the last board: the text the command line
  // prints for it (every line led by the port's name, then the board's line).
  const std::string& log() const { return log_; }
  bool uploading() const { return status_.phase == station::PortPhase::Uploading; }

 private:

  int attempts_;
  station::PortStatus status_;
  std::optional<Clock::time_point> uploadStarted_;  // the board's upload, as this tile saw it
  std::shared_ptr<const station::BoardResult> lastBoard_;  // the last board done on the port
  std::string log_;
  std::unique_ptr<cli::LinePrefixer> lines_;  // writes whole lines of the board's log to log_
  bool logOfFinishedBoard_ = true;  // log_ is a finished board's (or empty)
};

}  // namespace pyrelle::station_window
