/*
 * Turns one port's events into what its tile shows. update keeps the latest status, the last board
 * and the time the upload began; appendLog and finishBoard build the log of one board at a time.
 * view changes nothing: it derives look, texts and progress from that state and the time passed
 * in, so calling it again later moves the seconds on without a new event.
 */
#include "station_window/tile.h"

#include <cstdio>

#include "cli/adapter_text.h"
#include "cli/station_console.h"
#include "station_window/local_time.h"

namespace pyrelle::station_window {
namespace {

using station::PortPhase;

// Falls back on the device path when the adapter has no text of its own, but not when the path
// would just repeat the port's name.
std::string adapterText(const station::PortStatus& status) {
  std::string text = cli::adapterText(status.adapter);
  if (text.empty() && status.device != status.name) text = status.device;
  return text;
}

// Tenths are shown only below ten seconds: 3.24 gives "3.2 s" and 12.4 gives "12 s".
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 10 ? "%.1f s" : "%.0f s", seconds);
  return text;
}

std::string recordsText(std::int64_t sent, std::int64_t records) {
  return "records " + std::to_string(sent) + "/" + std::to_string(records);
}

bool passed(const station::BoardResult& board) {
  return board.result == cli::PortResult::Success;
}

// What went wrong, as the operator needs it: the result word and the device's sentence, or
// the station's few words, or the log's closing line.
std::string failureText(const station::BoardResult& board) {
  std::string text(cli::resultWord(board.result));
  for (const std::string* why : {&board.deviceSentence, &board.failure, &board.message}) {
    if (!why->empty()) return text + ": " + *why;
  }
  return text;
}

std::string lastBoardText(const station::BoardResult& board) {
  return "Last board: " + std::string(cli::resultWord(board.result)) + " at " +
         localClockText(board.ended);
}

}  // namespace

std::string lookWord(TileLook look) {
  switch (look) {
    case TileLook::Absent: return "Not connected";
    case TileLook::Waiting: return "Waiting for a board";
    case TileLook::Trying: return "Trying again";
    case TileLook::Uploading: return "Uploading";
    case TileLook::Passed: return "Success";
    case TileLook::Failed: return "Failed";
  }
  return {};
}

TileModel::TileModel(int attempts) : attempts_(attempts) {}

void TileModel::update(const station::PortStatus& status, Clock::time_point now) {
  // Waiting or Trying with an attempt above 0 is a pause between attempts at the same board. The
  // start time survives it, so the seconds shown cover all attempts, pauses included; any other
  // phase outside Uploading clears it.
  const bool boardGoesOn = status.phase == PortPhase::Uploading ||
                           ((status.phase == PortPhase::Waiting || status.phase == PortPhase::Trying) &&
                            status.attempt > 0);
  if (!boardGoesOn) {
    uploadStarted_.reset();
  } else if (status.phase == PortPhase::Uploading && !uploadStarted_) {
    uploadStarted_ = now;
  }
  status_ = status;
  // A status without a board leaves the earlier one in place, including one brought in by
  // takeOver.
  if (status.lastBoard) lastBoard_ = status.lastBoard;
}

// Carries the last board over to a new tile for the port. The log comes along only when its board
// was finished; a half-written one is left behind.
void TileModel::takeOver(const TileModel& earlier) {
  lastBoard_ = earlier.lastBoard_;
  if (earlier.logOfFinishedBoard_) log_ = earlier.log_;
}

void TileModel::appendLog(std::string_view text) {
  // finishBoard drops the prefixer and sets this flag together, so the next text comes through
  // here and gets a new prefixer before lines_ is used. The finished board's log stays readable
  // until then.
  if (logOfFinishedBoard_) {
    // The first words of a new board.
    log_.clear();
    // The callback holds `this`, so the model must stay at its address while a prefixer lives. The
    // prefix is taken from status_, which makes an update with the port's name necessary first.
    lines_ = std::make_unique<cli::LinePrefixer>(
        status_.name + ": ", [this](std::string_view lines) { log_ += lines; });
    logOfFinishedBoard_ = false;
  }
  lines_->append(text);
}

void TileModel::finishBoard(const station::BoardResult& board) {
  if (logOfFinishedBoard_) {
    // Nothing of it reached this tile (a view that joined late): the board's own copy.
    log_.clear();
    lines_ = std::make_unique<cli::LinePrefixer>(
        board.port.name + ": ", [this](std::string_view lines) { log_ += lines; });
    lines_->append(board.log);
  }
  // Finished before the closing line is added, so that anything the prefixer still passes on lands
  // above it.
  lines_->finish();
  lines_.reset();
  log_ += cli::boardLine(board);
  logOfFinishedBoard_ = true;
}

TileView TileModel::view(Clock::time_point now) const {
  TileView tile;
  tile.port = status_.name;
  tile.adapter = adapterText(status_);
  const station::BoardResult* last = lastBoard_.get();
  switch (status_.phase) {
    case PortPhase::Absent:
      tile.look = TileLook::Absent;
      tile.state = lookWord(tile.look);
      tile.hint = status_.device.empty() ? "Plug in the adapter" : "Unplugged";
      break;
    case PortPhase::Waiting:
    case PortPhase::Trying:
      // The attempt is tested first: a board between attempts shows as busy, e.g. "attempt 2 of
      // 3", even if the port also reports a problem. Without an attempt, a problem means that the
      // port cannot be opened.
      if (status_.attempt > 0) {
        tile.look = TileLook::Trying;
        tile.state = lookWord(tile.look);
        tile.detail = "board not answering, attempt " + std::to_string(status_.attempt) + " of " +
                      std::to_string(attempts_);
        tile.busy = true;
      } else if (!status_.problem.empty()) {
        tile.look = TileLook::Trying;
        tile.state = "Cannot open the port";
        tile.detail = status_.problem;
      } else {
        tile.look = TileLook::Waiting;
        tile.state = lookWord(tile.look);
        if (status_.tryNumber > 0) tile.detail = "try " + std::to_string(status_.tryNumber);
      }
      break;
    case PortPhase::Uploading: {
      tile.look = TileLook::Uploading;
      tile.state = lookWord(tile.look);
      if (status_.attempt > 1) {
        tile.state += " (attempt " + std::to_string(status_.attempt) + " of " +
                      std::to_string(attempts_) + ")";
      }
      const std::int64_t sent = status_.progress ? status_.progress->record : 0;
      const std::int64_t records = status_.progress ? status_.progress->records : 0;
      // Without a start time the seconds are 0 rather than read from an empty optional.
      const double seconds =
          uploadStarted_ ? std::chrono::duration<double>(now - *uploadStarted_).count() : 0;
      // The record count is left out while the total is still 0, so the detail starts as "0.0 s"
      // and later reads like "records 120/400, 3.2 s".
      tile.detail = (records > 0 ? recordsText(sent, records) + ", " : std::string()) +
                    secondsText(seconds);
      tile.progress = TileProgress{sent, records};
      tile.busy = true;
      break;
    }
    case PortPhase::Finished:
      tile.rearmable = true;
      tile.hint = "Unplug the board, or re-arm";
      // The port can be finished with no board known to this tile; it can still be re-armed, but
      // there is no result to show.
      if (last == nullptr) {
        tile.look = TileLook::Waiting;
        tile.state = "Waiting for unplug or re-arm";
      } else if (passed(*last)) {
        tile.look = TileLook::Passed;
        tile.state = lookWord(tile.look);
        tile.detail = recordsText(last->recordsSent, last->records) + " in " +
                      secondsText(last->seconds);
      } else {
        tile.look = TileLook::Failed;
        tile.state = lookWord(tile.look);
        tile.detail = failureText(*last);
      }
      // Returns past the last-board line below, since the tile already shows that board's result
      // as its state.
      return tile;
  }
  if (last != nullptr) tile.lastBoard = lastBoardText(*last);
  return tile;
}

}  // namespace pyrelle::station_window
