#pragma once
// The station on the terminal: each board's log on the log's stream with its port before
// every line, then one line for the board and the running totals; messages on standard error;
// on terminals, a live line per armed port.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/line_prefixer.h"
#include "cli/progress_meter.h"
#include "station/station_events.h"

namespace pyrelle::cli {

// "2026-12-15T10:12:46Z  COM3  FT94X1AB  success  s0000012C  300/300  6.61\n": time, port,
// adapter serial number, result, device code, records, seconds ("-" for what is unknown).
std::string boardLine(const station::BoardResult& board);
// "Totals: 3 boards: 2 success, 1 failed\n", with interrupted boards and results that could
// not be kept when there are any.
std::string totalsLine(const station::StationTotals& totals);

class StationConsole final : public station::StationObserver {
 public:
  // `records` and `totalBytes`: the image's.
  StationConsole(Console& console, std::int64_t records, std::int64_t totalBytes);

  void portChanged(const station::PortStatus& port) override;
  void logText(const station::PortRef& port, std::string_view text) override;
  void note(const station::PortRef& port, std::string_view text) override;
  void boardFinished(const station::BoardResult& board,
                     const station::StationTotals& totals) override;

 private:
  struct PortView {
    station::PortPhase phase = station::PortPhase::Absent;
    std::unique_ptr<LinePrefixer> prefixer;
    std::unique_ptr<ProgressMeter> meter;
  };

  PortView& viewOf(const station::PortRef& port);
  void tellChange(const station::PortStatus& port, station::PortPhase before);
  void showLiveLine(const station::PortStatus& port, PortView& view);

  Console& console_;
  std::int64_t records_;
  std::int64_t totalBytes_;
  std::map<std::size_t, PortView> ports_;  // by PortRef::id
};

}  // namespace pyrelle::cli
