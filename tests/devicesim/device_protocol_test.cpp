// The device's protocol on its own, over a scripted line instead of a pseudo-terminal.

#include "devicesim/device_protocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace pyrelle::sim {
namespace {

// The count byte covers address, data and checksum: 05 here means 2 + 2 + 1 bytes. The checksum is
// the ones' complement of the sum's low byte: in hex, 05 + 00 + 00 + 48 + 44 = 91, which gives 6E.
const std::string kHeader = "S005000048446E";
const std::string kEnd = "S9030000FC";

// Hands out the host's bytes in order and keeps what the device sends; the line stops when
// the host has nothing more to say.
class ScriptedLine final : public DeviceLine {
 public:
  explicit ScriptedLine(const std::string& hostBytes)
      : toDevice_(hostBytes.begin(), hostBytes.end()) {}

  InByte nextByte() override {
    // Running out of host bytes ends serve() through this exception, so a test needs neither a
    // second thread nor a time-out.
    if (toDevice_.empty() || gone_) throw LineStopped{};
    const char c = toDevice_.front();
    toDevice_.pop_front();
    return {c, Clock::now(), Clock::now()};
  }
  // Returns at once, so configured delays cost no test time.
  void sleepUntil(Clock::time_point) override {}
  Clock::time_point send(const std::string& bytes, std::chrono::milliseconds) override {
    sent += bytes;
    return Clock::now();
  }
  [[noreturn]] void hangUp() override {
    gone_ = true;
    throw LineGone{};
  }
  void stopReading() override { toDevice_.clear(); }
  [[noreturn]] void idle() override { throw LineStopped{}; }

  std::string sent;

 private:
  std::deque<char> toDevice_;
  bool gone_ = false;
};

struct Played {
  std::string sent;
  DeviceObservation seen;
  std::vector<UploadReport> ended;
};

Played play(const DeviceBehaviour& behaviour, const std::string& hostBytes) {
  ScriptedLine line(hostBytes);
  ObservationLog log;
  DeviceProtocol protocol(behaviour, line, log);
  Played played;
  // Must be set before serve(), which plays the whole conversation on this thread and returns once
  // the line throws.
  protocol.uploadEnded = [&](const UploadReport& report) { played.ended.push_back(report); };
  protocol.serve();
  played.sent = line.sent;
  played.seen = log.read([](const DeviceObservation& o) { return o; });
  return played;
}

TEST(DeviceProtocol, AnswersAnUploadOverAnyLine) {
  const Played played = play({}, "~pgm!" + kHeader + kEnd);
  // V answers the request, n the header, and the report after the end record counts both records.
  EXPECT_EQ(played.sent, "~pgm!Vns00000002");
  EXPECT_EQ(played.seen.records, (std::vector<std::string>{kHeader, kEnd}));
  ASSERT_EQ(played.ended.size(), 1u);
  EXPECT_EQ(played.ended[0].outcome, UploadOutcome::Success);
  EXPECT_EQ(played.seen.completedUploads, 1u);
}

TEST(DeviceProtocol, AHangUpAtAPlaceEndsTheUploadAndTheService) {
  DeviceBehaviour behaviour;
  RecordAction hangUp;
  hangUp.at = 1;
  hangUp.hangUp = true;
  behaviour.actions.push_back(hangUp);

  const Played played = play(behaviour, "~pgm!" + kHeader + kEnd);
  // The action strikes at record 1, the header: it is counted as received, but its n is never
  // sent.
  EXPECT_EQ(played.sent, "~pgm!V");
  EXPECT_TRUE(played.seen.hungUp);
  ASSERT_EQ(played.ended.size(), 1u);
  EXPECT_EQ(played.ended[0].outcome, UploadOutcome::HungUp);
  EXPECT_EQ(played.ended[0].records, 1u);
}

}  // namespace
}  // namespace pyrelle::sim
