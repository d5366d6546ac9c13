// Whole uploads from the main window to the simulated device on a pseudo-terminal: the log the
// operator ends up with, the progress bar, the controls, closing and destroying the window
// while an upload runs.

#include <QCheckBox>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "devicesim/device_simulator.h"
#include "window_fixture.h"

namespace pyrelle::test {
namespace {

using namespace std::chrono_literals;

const ControlId kLocked[] = {ControlId::PortList, ControlId::RebootWhenDone, ControlId::SendFile,
                             ControlId::Browse};

const std::string kSuccessLine = "\nResult: Success!\n";
const std::string kFailedLine = "\nResult: failed... see above errors.\n";

class UploadWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ::setenv("PYRELLE_PORT_DIR", ports.path().c_str(), 1);
  }
  void TearDown() override {
    WindowTest::TearDown();  // stops a running upload first
    if (device) device->stop();
    device.reset();
  }

  void startDevice(sim::DeviceBehaviour behaviour, int comNumber = 1) {
    device = std::make_unique<sim::DeviceSimulator>(std::move(behaviour));
    device->linkAs(ports.path().string(), comNumber);
    device->start();
  }
  static sim::DeviceBehaviour instantDevice() {
    sim::DeviceBehaviour behaviour;
    behaviour.instant = true;
    return behaviour;
  }

  void selectPort(int comNumber) { view->selectListEntry(ControlId::PortList, comNumber - 1); }
  bool waitForUploadEnd() {
    return waitFor([&] { return !dlg->isUploadRunning(); });
  }
  QProgressBar* progressBar() const {
    return qobject_cast<QProgressBar*>(control(ControlId::Progress));
  }

  // The log of a normal-mode upload up to the device's answer to the header.
  static std::string acceptedLog(const std::filesystem::path& image, const std::string& port,
                                 bool reboot) {
    return "Opening: " + image.string() + "\nPort: " + port +
           (reboot ? ", Reboot: True.\n" : ".\n") +
           "Sent:    Initiate program upload\n"
           "Recieved: ACK\n"
           "Sent:    File header information (S0)\n"
           "Recieved: READY_TX\n";
  }

  void expectUnlocked() {
    for (const ControlId id : kLocked) EXPECT_TRUE(isEnabled(id)) << static_cast<int>(id);
    EXPECT_EQ(focusedWidget(), control(ControlId::SendFile));
  }

  TempDir ports;
  std::unique_ptr<sim::DeviceSimulator> device;
};

TEST_F(UploadWindowTest, WholeUploadEndsWithTheResultLine) {
  // The device's line starts at another rate: the window sets the loader's on its port.
  sim::DeviceBehaviour behaviour = instantDevice();
  behaviour.baudRate = 115200;
  startDevice(behaviour, 7);
  const TestImage image = makeImage(4);
  const auto path = writeImage("image.s19", image.text());
  browse(path);
  selectPort(7);

  button(ControlId::SendFile)->click();
  EXPECT_TRUE(dlg->isUploadRunning());
  for (const ControlId id : kLocked) EXPECT_FALSE(isEnabled(id)) << static_cast<int>(id);
  EXPECT_EQ(dlg->getSettings().getPort(), 7);
  EXPECT_EQ(dlg->getSettings().getBaud(), 9600);

  ASSERT_TRUE(waitForUploadEnd());
  EXPECT_EQ(logText(), acceptedLog(path, "COM7", false) + "Transfer successful.\n" + kSuccessLine);
  EXPECT_EQ(progressBar()->maximum(), 6);
  EXPECT_EQ(progressBar()->value(), 6);
  expectUnlocked();
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(device->records(), image.lines);
  EXPECT_FALSE(device->rebootRequestedLast());
  EXPECT_EQ(device->observation().hostLineRate, 9600u);
}

TEST_F(UploadWindowTest, RebootWhenDoneAsksTheDeviceToReboot) {
  startDevice(instantDevice());
  const auto path = writeImage("image.s19", makeImage(2).text());
  browse(path);
  qobject_cast<QCheckBox*>(control(ControlId::RebootWhenDone))->setChecked(true);

  button(ControlId::SendFile)->click();
  ASSERT_TRUE(waitForUploadEnd());
  EXPECT_EQ(logText(), acceptedLog(path, "COM1", true) +
                           "Transfer successful.\nSending reboot...\n" + kSuccessLine);
  EXPECT_TRUE(device->waitForReboot(5s));
}

TEST_F(UploadWindowTest, FastDeviceStillEndsWithTheResultLineLast) {
  startDevice(instantDevice());
  const TestImage image = makeImage(600);
  const auto path = writeImage("large.s19", image.text());
  browse(path);

  button(ControlId::SendFile)->click();
  ASSERT_TRUE(waitForUploadEnd());
  EXPECT_EQ(logText(), acceptedLog(path, "COM1", false) + "Transfer successful.\n" + kSuccessLine);
  EXPECT_EQ(progressBar()->maximum(), 602);
  EXPECT_EQ(progressBar()->value(), 602);
  EXPECT_EQ(device->records().size(), image.lines.size());
  expectUnlocked();
}

TEST_F(UploadWindowTest, FailedUploadCanBeSentAgainAtOnce) {
  sim::DeviceBehaviour behaviour = instantDevice();
  sim::RecordAction deny;
  deny.at = sim::kProgramRequest;
  deny.upload = 1;
  deny.answer = "~pgm!X";
  behaviour.actions.push_back(deny);
  startDevice(behaviour);
  const auto path = writeImage("image.s19", makeImage(2).text());
  browse(path);

  button(ControlId::SendFile)->click();
  ASSERT_TRUE(waitForUploadEnd());
  EXPECT_EQ(logText(), "Opening: " + path.string() +
                           "\nPort: COM1.\nSent:    Initiate program upload\n"
                           "ERROR: Request denied.\n" +
                           kFailedLine);
  expectUnlocked();

  button(ControlId::SendFile)->click();
  ASSERT_TRUE(waitForUploadEnd());
  EXPECT_EQ(logText(), acceptedLog(path, "COM1", false) + "Transfer successful.\n" + kSuccessLine);
  EXPECT_TRUE(device->waitForUploads(1, 5s));
  EXPECT_EQ(device->completedUploads(), 1u);
}

TEST_F(UploadWindowTest, PortThatCannotOpenShowsTheWorkersBox) {
  const auto path = writeImage("image.s19", makeImage(2).text());
  browse(path);
  button(ControlId::SendFile)->click();
  ASSERT_TRUE(waitForUploadEnd());

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  // The worker gives no caption: the box carries the system's default one.
  EXPECT_EQ(dialogs.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(dialogs.boxes[0].box.text,
            "Comm port cannot be accessed. It may be in use by another application.");
  EXPECT_EQ(dialogs.boxes[0].box.icon, BoxIcon::Warning);
  EXPECT_EQ(dialogs.boxes[0].box.buttons, BoxButtons::Ok);
  EXPECT_EQ(logText(),
            "Opening: " + path.string() + "\nPort: COM1.\nUnable to open port COM1\n" + kFailedLine);
  EXPECT_EQ(progressBar()->value(), 0);
  expectUnlocked();
}

// The device answers the header and then falls silent, so the upload waits for its reply.
class RunningUploadTest : public UploadWindowTest {
 protected:
  void SetUp() override {
    UploadWindowTest::SetUp();
    sim::DeviceBehaviour behaviour = instantDevice();
    sim::RecordAction silence;
    silence.at = 3;
    silence.silent = true;
    behaviour.actions.push_back(silence);
    startDevice(behaviour);
    image = writeImage("image.s19", makeImage(4).text());
    browse(image);
    button(ControlId::SendFile)->click();
    ASSERT_TRUE(device->waitForRecords(3, 10s));
    ASSERT_TRUE(waitFor([&] { return progressBar()->value() == 3; }));
  }

  std::filesystem::path image;
};

TEST_F(RunningUploadTest, ClosingAsksFirstAndNoKeepsTheUploadGoing) {
  button(ControlId::Exit)->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, QString::fromLatin1(kAppName));
  EXPECT_EQ(dialogs.boxes[0].box.text,
            "The upgrade process is running. If you exit now, the\n"
            "unit will not function until the upgrade is completed.\n"
            "Are you sure you want to exit?");
  EXPECT_EQ(dialogs.boxes[0].box.buttons, BoxButtons::YesNo);
  EXPECT_EQ(dialogs.boxes[0].box.icon, BoxIcon::Warning);
  EXPECT_EQ(dialogs.boxes[0].box.defaultButton, BoxAnswer::No);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(dlg->isUploadRunning());

  view->setResult(-1);
  dialogs.boxAnswers.push_back(BoxAnswer::Yes);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(view->result(), QDialog::Rejected);
  // The upload is not told; destroying the window stops it.
  EXPECT_TRUE(dlg->isUploadRunning());
}

TEST_F(RunningUploadTest, DestroyingTheWindowStopsTheUploadWithoutAResult) {
  const std::string logBefore = logText();
  ASSERT_EQ(logBefore.find("Result"), std::string::npos);

  destroyBehaviour();
  // Whatever the stopped worker still reported must not reach the window.
  QTest::qWait(100);

  EXPECT_EQ(logText(), logBefore);
  for (const ControlId id : kLocked) EXPECT_FALSE(isEnabled(id)) << static_cast<int>(id);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(device->completedUploads(), 0u);
}

TEST_F(UploadWindowTest, DestroyingTheWindowReleasesAWorkerWaitingForItsBox) {
  // No device: the worker fails to open the port and asks for its warning box, which the
  // window never gets to show.
  const auto path = writeImage("image.s19", makeImage(2).text());
  browse(path);
  const std::string logBefore = logText();
  button(ControlId::SendFile)->click();

  destroyBehaviour();
  QTest::qWait(100);

  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(logText(), logBefore);
}

}  // namespace
}  // namespace pyrelle::test
