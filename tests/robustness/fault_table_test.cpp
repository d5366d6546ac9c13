// Whole uploads against a misbehaving simulated device on a pseudo-terminal. Whatever the
// device does, the run ends within its bound with the right closing text and one completion,
// the port is free again at once, no thread is left, the wait costs next to no CPU time, and
// the device never gets a byte the image did not hold.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "comm/sp_comm_utility.h"
#include "devicesim/device_simulator.h"
#include "image/record_list.h"
#include "robust_support.h"

namespace pyrelle::robust {
namespace {

using namespace std::chrono_literals;

const std::string H = "S00B00000000000300001002DF";
const std::string D1 = "S1131000000102030405060708090A0B0C0D0E0F64";
const std::string D2 = "S10B1010DEADBEEF0102030492";
const std::string E = "S9031000EC";
const std::vector<std::string> kImage = {H, D1, D2, E};
const std::string kImagePath = "/images/fault.s19";
constexpr unsigned kEnd = sim::kEndRecord;

const std::string kStarted =
    "Opening: " + kImagePath + "\nPort: COM7.\nSent:    Initiate program upload\n";
const std::string kTransferring =
    kStarted + "Recieved: ACK\nSent:    File header information (S0)\nRecieved: READY_TX\n";
const std::string kTimedOut =
    "\nUpload timed out. Upload may need to be done again for device to function properly.\n";
const std::string kTransferFailed =
    "\nUpload failed. Upload failed to complete and may need to be done again for device to "
    "function\nproperly.\n";
const std::string kFinalFailed =
    "\nUpload failed. Upload may need to be done again for device to function properly.\n";

// A record of 255 bytes: 3 address bytes, 251 data bytes, checksum.
std::string bigRecord(unsigned index) {
  static const char* const hex = "0123456789ABCDEF";
  std::vector<unsigned> bytes = {0xFF, (index >> 8) & 0xFF, index & 0xFF};
  for (unsigned i = 0; i < 252; ++i) bytes.push_back((index + i) & 0xFF);
  unsigned sum = 0;
  for (const unsigned b : bytes) sum += b;
  bytes.push_back(~sum & 0xFF);
  std::string line = "S1";
  for (const unsigned b : bytes) {
    line += hex[b >> 4];
    line += hex[b & 0xF];
  }
  return line;
}

// Header, enough 255-byte records to fill the pty's buffer well past its ~20 KB, end record.
std::vector<std::string> largeImage() {
  std::vector<std::string> image = {H, D1};
  for (unsigned i = 0; i < 60; ++i) image.push_back(bigRecord(i));
  image.push_back(E);
  return image;
}

std::string wire(const std::vector<std::string>& records) {
  std::string bytes = "~pgm!";
  for (const auto& r : records) bytes += r;
  return bytes;
}

sim::RecordAction at(unsigned place) {
  sim::RecordAction a;
  a.at = place;
  return a;
}

struct FaultCase {
  std::string name;
  std::function<void(sim::DeviceBehaviour&)> device;
  std::vector<std::string> image = kImage;
  std::string log;                           // the whole log at the end
  bool success = false;
  std::vector<std::string> deviceRecords;    // records the device read, resends included
                                             // (written but never read ones are not)
  std::chrono::seconds expected{0};          // the protocol's own time for the case
  bool waits = true;                         // most of the run is a wait: check for spinning
  bool hangsUp = false;                      // the port is gone afterwards
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::vector<FaultCase> faultCases() {
  std::vector<FaultCase> all;
  {
    FaultCase c;
    c.name = "SilentMidTransfer";
    c.device = [](sim::DeviceBehaviour& b) {
      auto a = at(2);
      a.silent = true;
      b.actions = {a};
    };
    c.log = kTransferring + kTimedOut;
    c.deviceRecords = {H, D1};
    c.expected = 5s;
    all.push_back(c);
  }
  {
    // Random bytes in place of the program-mode answer: a hex digit no letter announced, or
    // a letter inside a coded frame, breaks the framing.
    FaultCase c;
    c.name = "BabblesAtTheHandshake";
    c.device = [](sim::DeviceBehaviour& b) {
      auto a = at(sim::kProgramRequest);
      a.babble = 200;
      a.silent = true;
      b.actions = {a};
    };
    c.log = kStarted + "ERROR: Recieved incomplete response from unit.\n";
    c.deviceRecords = {};
    c.expected = 1s;
    c.waits = false;
    all.push_back(c);
  }
  {
    FaultCase c;
    c.name = "BabblesMidTransfer";
    c.device = [](sim::DeviceBehaviour& b) {
      auto a = at(2);
      a.babble = 200;
      b.babbleSeed = 7;
      b.actions = {a};
    };
    c.log = kTransferring + kTransferFailed;
    c.deviceRecords = {H, D1};
    c.expected = 1s;
    c.waits = false;
    all.push_back(c);
  }
  {
    FaultCase c;
    c.name = "HangsUpMidTransfer";
    c.device = [](sim::DeviceBehaviour& b) {
      auto a = at(2);
      a.hangUp = true;
      b.actions = {a};
    };
    c.log = kTransferring + kTimedOut;
    c.deviceRecords = {H, D1};
    c.expected = 1s;
    c.waits = false;
    c.hangsUp = true;
    all.push_back(c);
  }
  {
    // The device asks for every record but reads none: the host's writes fill the line and
    // block; the 10-second write limit ends the run as timed out.
    FaultCase c;
    c.name = "StopsReadingSoAWriteBlocks";
    c.image = largeImage();
    c.device = [](sim::DeviceBehaviour& b) {
      auto a = at(2);
      a.stopReading = true;
      a.blindReadyTx = 70;
      b.actions = {a};
    };
    c.log = kTransferring + kTimedOut;
    c.deviceRecords = {H, D1};
    c.expected = 10s;
    all.push_back(c);
  }
  {
    // "\r\n" then "n" after the end record, one byte every four seconds: each byte comes
    // within the 5-second reply wait, so the reply is read whole, and it is the wrong one.
    FaultCase c;
    c.name = "ReplyOneByteEveryFourSeconds";
    c.device = [](sim::DeviceBehaviour& b) {
      b.noise = "\r\n";
      auto a = at(kEnd);
      a.answer = "n";
      a.byteInterval = 4s;
      b.actions = {a};
    };
    c.log = kTransferring + "ERROR: Recieved unexpected response.\n" + kFinalFailed;
    c.deviceRecords = kImage;
    c.expected = 8s;
    all.push_back(c);
  }
  {
    FaultCase c;
    c.name = "AThousandResendRequestsAreServed";
    c.device = [](sim::DeviceBehaviour& b) {
      auto a = at(2);
      a.resends = 1000;
      b.actions = {a};
    };
    c.log = kTransferring + "Transfer successful.\n";
    c.success = true;
    c.deviceRecords = {H, D1};
    c.deviceRecords.insert(c.deviceRecords.end(), 1000, D1);
    c.deviceRecords.insert(c.deviceRecords.end(), {D2, E});
    c.expected = 5s;
    c.waits = false;
    all.push_back(c);
  }
  {
    FaultCase c;
    c.name = "ErrorWarningCommentAndNoiseBetweenReplies";
    c.device = [](sim::DeviceBehaviour& b) {
      b.noise = "\r\n \x07";
      auto warn = at(2);
      warn.before = {"w001000", "/* calibrating <b>now</b> */", "W123456"};
      auto error = at(kEnd);
      error.before = {"/* checking */"};
      error.answer = "e001004";
      b.actions = {warn, error};
    };
    c.log = kTransferring + "WARNING: Bad checksum on record 2.\nWARNING: W123456\n" +
            "ERROR: Incorrect number of records recieved.\n" + kFinalFailed;
    c.deviceRecords = kImage;
    c.expected = 1s;
    c.waits = false;
    all.push_back(c);
  }
  {
    FaultCase c;
    c.name = "PartialProgramModeAnswerThenSilence";
    c.device = [](sim::DeviceBehaviour& b) {
      b.programMode = sim::ProgramMode::Partial;
      b.partialAnswer = "~pg";
    };
    c.log = kStarted + "ERROR: Initial request timed out!\n";
    c.deviceRecords = {};
    c.expected = 5s;
    all.push_back(c);
  }
  {
    FaultCase c;
    c.name = "PartialProgramModeAnswerCutByAReply";
    c.device = [](sim::DeviceBehaviour& b) {
      b.programMode = sim::ProgramMode::Partial;
      b.partialAnswer = "~pgm!e";
    };
    c.log = kStarted + "ERROR: Recieved incomplete response from unit.\n";
    c.deviceRecords = {};
    c.expected = 1s;
    c.waits = false;
    all.push_back(c);
  }
  return all;
}

class FaultTable : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, EndsRightAndReleasesEverything) {
  const FaultCase& c = GetParam();
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  c.device(behaviour);
  LinkedDevice device(behaviour);
  RecordList records;
  for (const auto& r : c.image) records.append(r);
  const std::size_t threadsBefore = threadCount();
  const std::string devicePath = device.sim().devicePath();
  const std::size_t portFdsBefore = fdsNaming(devicePath);
  ASSERT_GE(portFdsBefore, 1u);  // the simulator's own

  LogSink sink;
  // A hang guard, not a speed check: three times the protocol's own time, at least 15 s.
  const auto bound = std::max(3 * c.expected, std::chrono::seconds(15));
  const RunFigures run =
      runBoundedUpload(kImagePath, device.settings(), records, sink, bound);

  ASSERT_TRUE(run.endedInTime) << "no ending within " << bound.count() << " s";
  EXPECT_EQ(run.result, c.success ? 0 : -1);
  EXPECT_EQ(sink.log(), c.log);
  EXPECT_EQ(sink.completions(), std::vector<bool>{c.success});
  EXPECT_TRUE(sink.boxes().empty());
  EXPECT_TRUE(threadCountSettlesAt(threadsBefore)) << "a thread outlived the upload";
  if (c.waits) {
    // A spin check: the process slept through the wait.
    EXPECT_LT(run.cpu.count(), 0.1 * run.wall.count())
        << "CPU " << run.cpu.count() << " s over " << run.wall.count() << " s";
  }

  if (c.hangsUp) {
    // The upload sees the device gone at once, not only when the reply wait (5 s) has passed.
    EXPECT_LT(run.wall, 2s) << "the hang-up was not seen at once";
    // The device side is gone, so the port cannot be opened again: no descriptor of it may
    // be left open instead.
    EXPECT_TRUE(device.sim().waitUntil([](const sim::DeviceObservation& o) { return o.hungUp; }, 5s));
    EXPECT_EQ(fdsNaming(devicePath), 0u);
  } else {
    EXPECT_EQ(fdsNaming(devicePath), portFdsBefore);
    const std::size_t threads = threadCount();
    EXPECT_NO_THROW({ SPCommUtility again(device.settings()); }) << "the port is still held";
    EXPECT_TRUE(threadCountSettlesAt(threads));
  }

  // Nothing but the image's records went out, each whole and in order.
  EXPECT_EQ(device.sim().rawReceived(), wire(c.deviceRecords));
  EXPECT_EQ(device.sim().records(), c.deviceRecords);
}

INSTANTIATE_TEST_SUITE_P(Device, FaultTable, testing::ValuesIn(faultCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pyrelle::robust
