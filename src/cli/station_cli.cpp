#include "cli/station_cli.h"

#include <system_error>

#include "cli/enter_watcher.h"
#include "cli/exit_status.h"
#include "cli/interrupt_watcher.h"
#include "cli/station_console.h"
#include "station/station_engine.h"

namespace pyrelle::cli {
namespace {

std::string watchedText(const std::vector<PortChoice>& ports) {
  if (ports.empty()) return "every serial port";
  std::string text;
  for (const PortChoice& port : ports) {
    if (!text.empty()) text += ", ";
    text += port.name;
  }
  return text;
}

int exitStatusOf(const station::StationTotals& totals, int signal) {
  if (signal != 0) return kExitSignalBase + signal;
  if (totals.failed > 0 || totals.interrupted > 0) return kExitSomeFailed;
  if (totals.unkept > 0) return kExitDeviceError;
  return kExitSuccess;
}

}  // namespace

int runStation(const StationRequest& request, Console& console) {
  const UploadOptions& options = request.options;
  StationConsole view(console, request.plan.recordCount, request.plan.totalBytes);
  station::StationEngine engine(
      station::StationSetup{
          .plan = request.plan,
          .image = request.image,
          .ports = options.ports,
          .rearmAfterSeconds = options.rearmAfterSeconds,
          .maxBoards = options.maxBoards,
          .stationName = request.stationName,
          .store = request.store,
      },
      view);
  InterruptWatcher interrupts([&engine](int signal) { engine.stop(signal); });
  console.writeErr("pyrelle-upload: station: watching " + watchedText(options.ports) +
                   "; Enter re-arms the ports waiting for unplug, Ctrl-C stops\n");
  try {
    engine.start();
  } catch (const std::system_error& error) {
    console.writeErr(std::string("pyrelle-upload: cannot watch the ports: ") + error.what() +
                     "\n");
    return kExitDeviceError;
  }
  station::StationTotals totals;
  {
    EnterWatcher enter([&engine, &console] {
      if (engine.rearmAll().empty()) {
        console.writeErr("pyrelle-upload: no port is waiting for unplug or re-arm\n");
      }
    });
    totals = engine.wait();
  }
  console.writeLog("\n" + totalsLine(totals));
  if (engine.signal() != 0) console.writeErr("pyrelle-upload: interrupted\n");
  return exitStatusOf(totals, engine.signal());
}

}  // namespace pyrelle::cli
