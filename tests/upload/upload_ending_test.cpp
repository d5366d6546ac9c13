// The typed ending of an upload (what callers act on without reading the log), one case per
// way an upload can end, against the simulated device on a pseudo-terminal.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comm/comm_settings.h"
#include "devicesim/device_simulator.h"
#include "image/record_list.h"
#include "upload/upload_job.h"
#include "upload/upload_sink.h"
#include "upload/upload_worker.h"

namespace pyrelle {
namespace {

// Runs one upload per table row and checks the four fields of the UploadResult it returns. Each
// row scripts the simulated device, or leaves it out, and states the expected ending. The fixture
// gives every run its own port folder, which must be in the environment before the upload looks
// for its port. The sink discards everything, so only the returned result decides a case.
constexpr int kPort = 4;

const std::vector<std::string> kImage = {
    "S00F0000000000030000100244454D4FB6", "S1130000000102030405060708090A0B0C0D0E0F74",
    "S1130010101112131415161718191A1B1C1D1E1F64", "S9030000FC"};

class QuietSink : public IUploadSink {
 public:
  void onLogSet(std::string) override {}
  void onLogAppend(std::string) override {}
  void onProgressStep(const UploadProgress&) override {}
  void onProgressReset() override {}
  void showMessageBox(const MessageBoxRequest&) override {}
  void onUploadComplete(bool) override {}
};

struct EndingCase {
  const char* name;
  std::function<void(sim::DeviceBehaviour&)> device;  // null: no device at all
  // Takes effect only when device is set, because the lock is taken on the simulator's own
  // terminal.
  bool holdPort = false;                                // another program holds the port
  UploadEnding ending;
  // Empty when no report ended the upload, which includes a denied program-mode request: that is a
  // DeviceError without a code.
  std::string deviceCode;
  // The last record sent, counted from 1; 0 when the upload ended before the header went out.
  std::uint64_t recordNumber;
  // Compared in every case, so endings that are not port errors must leave it at Other.
  SystemErrorReason portReason = SystemErrorReason::Other;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// Builds the scripted action for one record; change fills in what the device does there, and the
// other fields keep their defaults.
sim::RecordAction at(unsigned record, std::function<void(sim::RecordAction&)> change) {
  sim::RecordAction action;
  action.at = record;
  change(action);
  return action;
}

class UploadEndingTest : public testing::TestWithParam<EndingCase> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/pyrelle-ending-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    portDir_ = pattern;
    ASSERT_EQ(::setenv("PYRELLE_PORT_DIR", portDir_.c_str(), 1), 0);
    settings_.init(1, kPort);
    for (const auto& record : kImage) records_.append(record);
  }
  void TearDown() override {
    // The simulator goes first, while the folder holding its port link still exists.
    sim_.reset();
    std::filesystem::remove_all(portDir_);
    ::unsetenv("PYRELLE_PORT_DIR");
  }

  std::string portDir_;
  CommSettings settings_;
  RecordList records_;
  QuietSink sink_;
  // Stays null in the MissingPort case, which leaves the port folder empty, so COM4 cannot be
  // found.
  std::unique_ptr<sim::DeviceSimulator> sim_;
};

TEST_P(UploadEndingTest, IsToldApartByTheResult) {
  const EndingCase& c = GetParam();
  int holder = -1;
  if (c.device) {
    sim::DeviceBehaviour behaviour;
    behaviour.instant = true;
    c.device(behaviour);
    sim_ = std::make_unique<sim::DeviceSimulator>(behaviour);
    sim_->linkAs(portDir_, kPort);
    sim_->start();
    if (c.holdPort) {
      // flock belongs to the open file description, so this separate open conflicts with the
      // upload's lock although both are in one process.
      holder = ::open(sim_->devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
  }

  // Runs on the test's own thread and returns when the upload has ended. The job is handed over by
  // unique_ptr, and the closing nullptr means no abort object.
  const UploadResult result = runUpload(std::unique_ptr<UploadJob>(new UploadJob{
      "/tmp/image.s19", "COM4", settings_, records_, false, false, 4, 60, sink_, nullptr}));
  // Closing the descriptor also drops the lock; it has to be held until runUpload returns, or the
  // port would not be busy.
  if (holder >= 0) ::close(holder);

  EXPECT_EQ(result.ending, c.ending);
  EXPECT_EQ(result.deviceCode, c.deviceCode);
  EXPECT_EQ(result.recordNumber, c.recordNumber);
  EXPECT_EQ(result.portReason, c.portReason);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, UploadEndingTest,
    testing::Values(
        EndingCase{"Success", [](sim::DeviceBehaviour&) {}, false, UploadEnding::Success,
                   sim::successReport(4), 4},
        EndingCase{"WarningThenSuccess",
                   [](sim::DeviceBehaviour& b) {
                     // A warning ahead of the answer to record 2 must not change the ending:
                     // deviceCode is still the success report.
                     b.actions = {at(2, [](auto& a) { a.before = {"w001000"}; })};
                   },
                   false, UploadEnding::Success, sim::successReport(4), 4},
        EndingCase{"ErrorReportAtRecord3",
                   [](sim::DeviceBehaviour& b) {
                     b.actions = {at(3, [](auto& a) { a.answer = "e001005"; })};
                   },
                   false, UploadEnding::DeviceError, "e001005", 3},
        EndingCase{"ErrorReportAfterTheLastRecord",
                   [](sim::DeviceBehaviour& b) {
                     // The end record is the fourth of kImage, so the expected record number is 4.
                     b.actions = {at(sim::kEndRecord, [](auto& a) { a.answer = "e001007"; })};
                   },
                   false, UploadEnding::DeviceError, "e001007", 4},
        EndingCase{"ProgramModeDenied",
                   [](sim::DeviceBehaviour& b) { b.programMode = sim::ProgramMode::Deny; },
                   false, UploadEnding::DeviceError, "", 0},
        EndingCase{"SilentAtTheHandshake",
                   [](sim::DeviceBehaviour& b) { b.programMode = sim::ProgramMode::Silent; },
                   false, UploadEnding::NoAnswer, "", 0},
        EndingCase{"IncompleteAnswerAtTheHandshake",
                   [](sim::DeviceBehaviour& b) { b.programMode = sim::ProgramMode::Partial; },
                   false, UploadEnding::NoAnswer, "", 0},
        EndingCase{"LineGoneAtRecord2",
                   [](sim::DeviceBehaviour& b) {
                     // The port had already opened, so losing the line counts as NoAnswer at
                     // record 2, not as PortError.
                     b.actions = {at(2, [](auto& a) { a.hangUp = true; })};
                   },
                   false, UploadEnding::NoAnswer, "", 2},
        EndingCase{"MissingPort", nullptr, false, UploadEnding::PortError, "", 0,
                   SystemErrorReason::PortMissing},
        EndingCase{"PortHeldElsewhere", [](sim::DeviceBehaviour&) {}, true,
                   UploadEnding::PortError, "", 0, SystemErrorReason::PortBusy}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle
