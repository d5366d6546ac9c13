// Pictures of the station window for the documentation: eight ports of simulated boards in
// every state a tile has (flashed, refused by the device, uploading at 9600 baud, waiting for a
// board, not connected), the image picker, and a tile's log. Drives the real window; only the
// file dialogs and message boxes are scripted.
//
// Usage: pyrelle_station_screenshot IMAGE.s19 OUTPUT-DIR

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "devicesim/device_simulator.h"
#include "scripted_station_dialogs.h"
#include "station_window/qt/station_icon.h"
#include "station_window/qt/station_window.h"
#include "station_window/qt/tile_grid.h"
#include "station_window/qt/tile_log_dialog.h"
#include "station_window/qt/tile_widget.h"
#include "station_window/station_window_options.h"

namespace {

using pyrelle::station_window::TileLook;

// Opens the real station window over a temporary port folder, brings simulated boards to chosen
// states and saves three pictures of it. The picker is taken first, before an image is in use;
// then the boards are plugged in, the image is applied, and the tiles and one log follow. save()
// and waitFor() report failure by their result, which main() turns into the exit status. Waiting
// runs the Qt event loop, without which neither the window nor its tiles would move on.
bool save(QWidget& widget, const std::filesystem::path& path) {
  const bool saved = widget.grab().save(QString::fromStdString(path.string()), "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
  return saved;
}

// Gives up after 60 s with false.
bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 60000);
}

std::unique_ptr<pyrelle::sim::DeviceSimulator> plug(const std::filesystem::path& ports, int com,
                                                    pyrelle::sim::DeviceBehaviour behaviour) {
  auto device = std::make_unique<pyrelle::sim::DeviceSimulator>(std::move(behaviour));
  // Started before it is linked, so the station finds a running device when the port appears in
  // the folder. The caller owns the device and has to keep it for as long as the board should stay
  // plugged in.
  device->start();
  device->linkAs(ports.string(), com);
  return device;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE.s19 OUTPUT-DIR\n", argv[0]);
    return 2;
  }
  // The arguments are taken before QApplication is built, as it removes the options it knows from
  // argv.
  const std::filesystem::path image = std::filesystem::absolute(argv[1]);
  const std::filesystem::path out = argv[2];
  QApplication application(argc, argv);
  QApplication::setWindowIcon(pyrelle::station_window::stationIcon());

  // The process ID keeps two runs apart. The window has to be built after the folder is in the
  // environment.
  const std::filesystem::path ports =
      std::filesystem::temp_directory_path() / ("pyrelle-station-shots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(ports);
  ::setenv("PYRELLE_PORT_DIR", ports.c_str(), 1);

  pyrelle::test::ScriptedStationDialogs dialogs;
  std::vector<std::string> args;
  // Eight ports by name instead of a pattern, so those without a board get a tile too.
  for (int com = 1; com <= 8; ++com) args.insert(args.end(), {"--port", "COM" + std::to_string(com)});
  args.insert(args.end(), {"--expect-target", "3", "--expect-subdevice", "1002"});
  const auto options = pyrelle::station_window::parseStationWindowOptions(args);
  pyrelle::station_window::StationWindowSetup setup;
  setup.options = options.station;
  setup.stationName = "bench-1";
  setup.recentImages = {image.string(), (image.parent_path() / "previous.s19").string()};
  int status = 0;
  {
    // The window and the boards live in this block so that both are gone before the port folder is
    // removed.
    pyrelle::station_window::StationWindow window(QStringLiteral("pyrelle-station"), dialogs,
                                                 std::move(setup));
    auto& view = window.view();
    view.show();
    waitFor([&] { return view.isVisible(); });
    if (!save(view, out / "pyrelle-station-picker.png")) return 1;

    pyrelle::sim::DeviceBehaviour instant;
    instant.instant = true;
    // Both special boards start as copies of the instant one: this one answers record 40 with an
    // error, the silent one below does not answer the request to program.
    pyrelle::sim::DeviceBehaviour refusing = instant;
    pyrelle::sim::RecordAction error;
    error.at = 40;
    error.answer = "e001005";
    refusing.actions = {error};
    pyrelle::sim::DeviceBehaviour silent = instant;
    silent.programMode = pyrelle::sim::ProgramMode::Silent;
    std::map<int, std::unique_ptr<pyrelle::sim::DeviceSimulator>> boards;
    boards[1] = plug(ports, 1, instant);
    boards[2] = plug(ports, 2, instant);
    boards[3] = plug(ports, 3, refusing);
    // Ports 6 and 8 never get a board, and port 4 gets one later.
    boards[5] = plug(ports, 5, silent);
    boards[7] = plug(ports, 7, instant);

    window.dlg().onUseImage(image.string());
    auto& dlg = window.dlg();
    const auto lookOf = [&](int com) {
      for (std::size_t i = 0; i < dlg.tileCount(); ++i) {
        const auto tile = dlg.tileView(i);
        if (tile.port == "COM" + std::to_string(com)) return tile.look;
      }
      return TileLook::Absent;
    };
    // A board at the line's pace, caught on its way.
    waitFor([&] { return lookOf(1) == TileLook::Passed && lookOf(3) == TileLook::Failed; });
    // Default behaviour, not instant. Plugged in after the wait, so that it is still uploading
    // when the others are done.
    boards[4] = plug(ports, 4, pyrelle::sim::DeviceBehaviour{});
    if (!waitFor([&] {
          return lookOf(2) == TileLook::Passed && lookOf(7) == TileLook::Passed &&
                 boards[4]->records().size() > 110;
        })) {
      std::fprintf(stderr, "the boards did not get where the picture needs them\n");
      status = 1;
    }
    QTest::qWait(300);  // the last batch drawn
    view.tiles()->tile(0)->setFocus();
    if (!save(view, out / "pyrelle-station.png")) status = 1;

    // The log of the refused board.
    for (std::size_t i = 0; i < dlg.tileCount(); ++i) {
      if (dlg.tileView(i).port == "COM3") view.openLog(i);
    }
    QApplication::processEvents();
    for (std::size_t i = 0; i < dlg.tileCount(); ++i) {
      // Null for a tile whose log was not opened.
      if (auto* log = view.logDialog(i)) {
        // Sized by the font so that the text fits alike on any display: a height of 16 gives 960
        // by 384.
        log->resize(log->fontMetrics().height() * 60, log->fontMetrics().height() * 24);
        QTest::qWait(100);
        if (!save(*log, out / "pyrelle-station-log.png")) status = 1;
        log->close();
      }
    }
    // Board 4 is still uploading, so closing asks. Without this answer the script would say No and
    // the window would stay open.
    dialogs.boxAnswers.push_back(pyrelle::BoxAnswer::Yes);
    view.close();
  }
  std::error_code ignored;
  // With an error code this does not throw, and a folder left behind does not change the exit
  // status.
  std::filesystem::remove_all(ports, ignored);
  return status;
}
