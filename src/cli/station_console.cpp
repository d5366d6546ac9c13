#include "cli/station_console.h"

#include <cstdio>

#include "cli/adapter_text.h"
#include "cli/run_report.h"
#include "cli/terminal.h"

namespace pyrelle::cli {
namespace {

using station::PortPhase;

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string fixed2(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

bool present(PortPhase phase) { return phase != PortPhase::Absent; }

// For the line that tells a port appeared: " (FTDI FT232R, serial A5)", or nothing.
std::string adapterNote(const UsbAdapter& adapter) {
  const std::string text = adapterText(adapter);
  return text.empty() ? text : " (" + text + ")";
}

}  // namespace

std::string boardLine(const station::BoardResult& board) {
  std::string line = utcIso8601(board.ended);
  for (const std::string& field :
       {board.port.name, orDash(board.adapterSerial), std::string(resultWord(board.result)),
        orDash(board.deviceCode),
        std::to_string(board.recordsSent) + "/" + std::to_string(board.records),
        fixed2(board.seconds)}) {
    line += "  ";
    line += field;
  }
  return line + "\n";
}

std::string totalsLine(const station::StationTotals& totals) {
  std::string line = "Totals: " + std::to_string(totals.boards) +
                     (totals.boards == 1 ? " board: " : " boards: ") +
                     std::to_string(totals.succeeded) + " success, " +
                     std::to_string(totals.failed) + " failed";
  if (totals.interrupted > 0) line += ", " + std::to_string(totals.interrupted) + " interrupted";
  if (totals.unkept > 0) {
    line += "; " + std::to_string(totals.unkept) + " results could not be kept";
  }
  return line + "\n";
}

StationConsole::StationConsole(Console& console, std::int64_t records, std::int64_t totalBytes)
    : console_(console), records_(records), totalBytes_(totalBytes) {}

StationConsole::PortView& StationConsole::viewOf(const station::PortRef& port) {
  PortView& view = ports_[port.id];
  if (!view.prefixer) {
    view.prefixer = std::make_unique<LinePrefixer>(
        port.name + ": ", [this](std::string_view lines) { console_.writeLog(lines); });
  }
  return view;
}

void StationConsole::portChanged(const station::PortStatus& port) {
  PortView& view = viewOf(port.ref());
  const PortPhase before = view.phase;
  view.phase = port.phase;
  tellChange(port, before);
  showLiveLine(port, view);
}

void StationConsole::tellChange(const station::PortStatus& port, PortPhase before) {
  std::string text;
  if (!present(before) && present(port.phase)) {
    text = "port appeared: " + port.device + adapterNote(port.adapter) + "\n";
  } else if (present(before) && !present(port.phase)) {
    text = "port gone\n";
  } else if (before == PortPhase::Finished && port.phase == PortPhase::Waiting) {
    text = "re-armed: waiting for a board\n";
  }
  if (!text.empty()) note(port.ref(), text);
}

void StationConsole::showLiveLine(const station::PortStatus& port, PortView& view) {
  if (port.phase != PortPhase::Uploading) view.meter.reset();
  if (!console_.progressAllowed()) return;
  const std::string prefix = port.name + ": ";
  std::string line;
  switch (port.phase) {
    case PortPhase::Waiting:
    case PortPhase::Trying:
      line = port.attempt > 0 ? "attempt " + std::to_string(port.attempt) + ", waiting"
                              : "waiting for a board (try " + std::to_string(port.tryNumber) + ")";
      if (!port.problem.empty()) line += ": cannot open the port";
      break;
    case PortPhase::Uploading: {
      if (!view.meter) view.meter = std::make_unique<ProgressMeter>(records_, totalBytes_);
      const auto now = ProgressMeter::Clock::now();
      if (port.progress) view.meter->step(*port.progress, now);
      const std::size_t columns = terminalColumns(kStandardError);
      line = view.meter->render(now, columns > prefix.size() ? columns - prefix.size() : 0);
      break;
    }
    case PortPhase::Absent:
    case PortPhase::Finished:
      console_.hideProgress(port.id);
      return;
  }
  console_.showProgress(port.id, prefix + line);
}

void StationConsole::logText(const station::PortRef& port, std::string_view text) {
  viewOf(port).prefixer->append(text);
}

void StationConsole::note(const station::PortRef& port, std::string_view text) {
  std::string line = "pyrelle-upload: " + port.name + ": ";
  line += text;
  console_.writeErr(line);
}

void StationConsole::boardFinished(const station::BoardResult& board,
                                   const station::StationTotals& totals) {
  viewOf(board.port).prefixer->finish();
  console_.writeLog(boardLine(board) + totalsLine(totals));
}

}  // namespace pyrelle::cli
