// Pictures of the main window for the documentation: idle, and after an upload of the given
// image to the simulated device; and the About box. Drives the real window; only the file dialog and the message
// boxes are scripted.
//
// Usage: pyrelle_window_screenshot IMAGE.s19 OUTPUT-DIR

#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/qt/about_dlg.h"
#include "devicesim/device_simulator.h"
#include "scripted_dialogs.h"
#include "window/control_ids.h"
#include "window/qt/pyrelle_window.h"
#include "window/qt/resources.h"
#include "test_support.h"

namespace {

bool save(QWidget& view, const std::filesystem::path& path) {
  const bool saved = view.grab().save(QString::fromStdString(path.string()), "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE.s19 OUTPUT-DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path image = std::filesystem::absolute(argv[1]);
  const std::filesystem::path out = argv[2];
  QApplication application(argc, argv);
  QApplication::setWindowIcon(pyrelle::applicationIcon());

  pyrelle::test::TempDir ports;
  ::setenv("PYRELLE_PORT_DIR", ports.path().c_str(), 1);
  pyrelle::sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  pyrelle::sim::DeviceSimulator device(behaviour);
  device.linkAs(ports.path().string(), 3);
  device.start();

  pyrelle::test::ScriptedDialogs dialogs;
  dialogs.fileAnswers.push_back(QString::fromStdString(image.string()));
  pyrelle::PyrelleWindow window(QStringLiteral("pyrelle"), dialogs, [](QWidget*) {});
  pyrelle::PyrelleView& view = window.view();
  view.show();
  pyrelle::test::waitFor([&] { return view.isVisible(); });
  if (!save(view, out / "pyrelle-idle.png")) return 1;

  view.selectListEntry(pyrelle::ControlId::PortList, 2);  // COM3
  qobject_cast<QAbstractButton*>(view.control(pyrelle::ControlId::Browse))->click();
  qobject_cast<QAbstractButton*>(view.control(pyrelle::ControlId::SendFile))->click();
  if (!pyrelle::test::waitFor([&] { return !window.dlg().isUploadRunning(); })) {
    std::fprintf(stderr, "the upload did not end\n");
    return 1;
  }
  if (!save(view, out / "pyrelle-uploaded.png")) return 1;
  device.stop();

  pyrelle::CAboutDlg about(&view);
  about.show();
  pyrelle::test::waitFor([&] { return about.isVisible(); });
  if (!save(about, out / "pyrelle-about.png")) return 1;
  return 0;
}
