// The same instant upload driven through a real main window on the offscreen platform and
// through the headless worker, alternately; the window's time over the headless time.
// The window's time runs from the Send File click to the completion applied on the window
// thread (the controls unlocked again).
//
//   QT_QPA_PLATFORM=offscreen pyrelle_bench_window_figures [RECORDS] [RUNS]

#include <QAbstractButton>
#include <QApplication>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "devicesim/device_simulator.h"
#include "window/qt/pyrelle_window.h"
#include "window/qt/standard_dialogs.h"

namespace pyrelle::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kComNumber = 1;
constexpr double kMaxWindowOverHeadless = 1.2;

// The file dialog answers the image; a message box would mean the run went wrong.
class BenchDialogs final : public IStandardDialogs {
 public:
  explicit BenchDialogs(QString image) : image_(std::move(image)) {}
  BoxAnswer messageBox(QWidget*, const QString&, const MessageBoxParams& box) override {
    std::fprintf(stderr, "unexpected message box: %s\n", box.text.c_str());
    ++boxes;
    return BoxAnswer::Ok;
  }
  std::optional<QString> openFileName(QWidget*, const QString&, const QList<NameFilter>&) override {
    return image_;
  }
  int boxes = 0;

 private:
  QString image_;
};

QAbstractButton* button(PyrelleView& view, ControlId id) {
  return qobject_cast<QAbstractButton*>(view.control(id));
}

double windowUpload(PyrelleWindow& window) {
  const auto start = std::chrono::steady_clock::now();
  button(window.view(), ControlId::SendFile)->click();
  while (window.dlg().isUploadRunning()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const double seconds = secondsSince(start);
  static const std::string kSuccess = "Transfer successful.\n\nResult: Success!\n";
  const std::string log = window.view().logText();
  if (log.size() < kSuccess.size() || log.compare(log.size() - kSuccess.size(), kSuccess.size(), kSuccess) != 0) {
    throw std::runtime_error("the window's upload did not succeed:\n" + log);
  }
  return seconds;
}

int run(int argc, char** argv, std::size_t recordCount, int runs) {
  QApplication app(argc, argv);
  TempDir temp;
  RecordList records;
  const auto imagePath = temp.path() / "window.s19";
  const ScanTotals totals = writeAndScanImage(imagePath, recordCount, records);

  const auto device = startInstantDevice(temp.path(), kComNumber);

  BenchDialogs dialogs(QString::fromStdString(imagePath.string()));
  PyrelleWindow window(QStringLiteral("pyrelle"), dialogs, [](QWidget*) {});
  window.view().show();
  button(window.view(), ControlId::Browse)->click();
  window.view().selectListEntry(ControlId::PortList, kComNumber - 1);
  if (window.dlg().getRecords().size() != records.size() || dialogs.boxes != 0) {
    throw std::runtime_error("the window did not take the image");
  }

  std::vector<double> headless;
  std::vector<double> windowed;
  for (int i = 0; i < runs; ++i) {
    const HeadlessRun result = uploadHeadless(imagePath.string(), records, totals, kComNumber);
    if (!result.success) throw std::runtime_error("the headless upload failed");
    headless.push_back(result.seconds);
    windowed.push_back(windowUpload(window));
    if (dialogs.boxes != 0) throw std::runtime_error("the window's upload showed a box");
  }
  device->stop();

  printWindowOverHeadless(format("window, %zu records: window / headless", records.size()),
                          windowed, headless, kMaxWindowOverHeadless);
  return 0;
}

}  // namespace
}  // namespace pyrelle::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const long records = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  const long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3;
  try {
    int qtArgc = 1;
    return pyrelle::bench::run(qtArgc, argv, static_cast<std::size_t>(records),
                               static_cast<int>(runs));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pyrelle_bench_window_figures: %s\n", error.what());
    return 1;
  }
}
