/*
 * Runs the serial utility against a pseudo-terminal that plays the device, so replies, time-outs,
 * aborts and hang-ups are checked through a real port. The framing cases are data: a Conversation
 * is a list of Steps that one parameterized test plays in order, with ObservedUtility telling it
 * when sent bytes have reached the reader. The separate tests after the table cover writing, a
 * vanished device, abort, failed construction and destruction. Calls that should block run in
 * std::async; the test first sees them still waiting, then acts and bounds how long they may take
 * to end.
 */
#include "comm/sp_comm_utility.h"

#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/qx_system_error.h"
#include "pty_device.h"

namespace pyrelle {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;
using test::serialSettings;

// The response reader with a count of the deliveries it has handled (queued or dropped), so a
// test knows when the device's bytes have reached it.
class ObservedUtility : public SPCommUtility {
 public:
  explicit ObservedUtility(const CommSettings& settings) : SPCommUtility(settings, DeferStart{}) {
    // The start has to wait for this body. While the base is being built, a virtual call still
    // goes to the base's own onReceive, and the mutex and counter below do not exist yet.
    startDriver();
  }
  // Ends the deliveries while the mutex and the condition variable still exist. These members are
  // destroyed before the base destructor runs, so a stop left to the base would come too late.
  ~ObservedUtility() override { stopDriver(); }

  std::uint32_t onReceive(const std::uint8_t* data, std::uint32_t length,
                          CommStatus status) override {
    // The base takes the bytes first and the count rises afterwards, so a wait that ends on the
    // count knows the bytes are already queued or dropped.
    SPCommUtility::onReceive(data, length, status);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      handled_ += length;
    }
    changed_.notify_all();
    return 0;
  }

  // Counts from construction, not from the last call: after queues of 1 and 3 bytes the caller
  // must ask for 4. Gives false if the total is not reached within the limit.
  bool waitHandled(std::size_t bytes, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return handled_ >= bytes; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handled_ = 0;
};

// One step of a conversation with the device.
struct Step {
  // Selects which of the fields below matter; the others hold filler. The helper functions fill
  // the fields by position, so a new field or a changed order must be carried into each of them.
  enum Kind { Clear, Queue, Trickle, Read } kind;
  std::string bytes;             // Queue, Trickle
  int gapMs = 0;                 // Trickle: between two bytes
  bool collect = false;          // Clear
  std::uint32_t timeoutMs = 0;   // Read
  ReadResult result = ReadResult::Complete;  // Read: expected result
  std::string reply;             // Read: expected reply
  std::int32_t modeAfter = 0;    // Read: expected receive mode afterwards
};

// clearReceive(collect)
Step clear(bool collect) { return Step{Step::Clear, "", 0, collect, 0, {}, "", 0}; }
// The device sends `bytes`; the step ends when the reader has handled all of them.
Step queue(std::string bytes) { return Step{Step::Queue, std::move(bytes), 0, false, 0, {}, "", 0}; }
// The device sends `bytes` one at a time, the first at once, then one every gapMs, while the
// next steps run.
Step trickle(std::string bytes, int gapMs) {
  return Step{Step::Trickle, std::move(bytes), gapMs, false, 0, {}, "", 0};
}
// readResponse with timeoutMs and what it must give.
Step read(ReadResult result, std::string reply, std::int32_t modeAfter,
          std::uint32_t timeoutMs = 200) {
  return Step{Step::Read, "", 0, false, timeoutMs, result, std::move(reply), modeAfter};
}

// In the table, readResponse leaves kCollecting behind after a reply or a time-out, and kIdle
// after an Incomplete. Bytes that arrive in idle mode are lost.
constexpr std::int32_t kIdle = SPCommUtility::kModeIdle;
constexpr std::int32_t kCollecting = SPCommUtility::kModeCollecting;
constexpr ReadResult kComplete = ReadResult::Complete;
constexpr ReadResult kTimedOut = ReadResult::TimedOut;
constexpr ReadResult kIncomplete = ReadResult::Incomplete;

struct Conversation {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Conversation& c, std::ostream* os) { *os << c.name; }

class Framing : public testing::TestWithParam<Conversation> {};

TEST_P(Framing, GivesTheExpectedReplies) {
  PtyDevice device;
  ObservedUtility reader(serialSettings(device.portPath()));
  // Total handed to the device so far, to match the cumulative count in waitHandled. A Trickle
  // adds its whole length before its bytes are sent.
  std::size_t sent = 0;
  // Must stay declared after the device. A future from std::async blocks in its destructor until
  // its thread ends, so a failed ASSERT that returns early still lets the senders finish while the
  // device exists.
  std::vector<std::future<void>> trickles;

  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    switch (step.kind) {
      case Step::Clear:
        reader.clearReceive(step.collect);
        break;
      case Step::Queue:
        device.send(step.bytes);
        sent += step.bytes.size();
        // Whether bytes are queued or dropped depends on the mode when they arrive. Without this
        // wait a following clear or read could overtake them and the case would turn on timing.
        ASSERT_TRUE(reader.waitHandled(sent, 5s));
        break;
      case Step::Trickle:
        sent += step.bytes.size();
        trickles.push_back(std::async(std::launch::async, [&device, step] {
          for (std::size_t b = 0; b < step.bytes.size(); ++b) {
            if (b > 0) {
              std::this_thread::sleep_for(std::chrono::milliseconds(step.gapMs));
            }
            device.send(step.bytes.substr(b, 1));
          }
        }));
        break;
      case Step::Read: {
        // The non-empty start shows that readResponse replaces the text, also when the reply is
        // empty.
        std::string reply = "left over";
        EXPECT_EQ(reader.readResponse(reply, step.timeoutMs), step.result);
        EXPECT_EQ(reply, step.reply);
        EXPECT_EQ(reader.receiveMode(), step.modeAfter);
        break;
      }
    }
  }
  for (auto& t : trickles) {
    ASSERT_EQ(t.wait_for(10s), std::future_status::ready);
    t.get();
  }
}

// Collection is off in a new reader, so a case without a leading clear(true) loses its first N. In
// TheLimitIsPerWaitNotPerReply six bytes come 150 ms apart: the reply takes 5 * 150 = 750 ms,
// longer than the 400 ms limit, and completes because each arrival restarts the wait. The string
// with a NUL byte passes its length, 6, since a plain literal would end at the NUL. An Incomplete
// reply holds what the frame had gathered before the offending byte, so T0~ gives T0.
const Conversation kConversations[] = {
    // Frames
    {"ProgramModeAnswerAlreadyQueued", {clear(true), queue("~pgm!V"), read(kComplete, "~pgm!V", kCollecting)}},
    {"ProgramModeAnswerEndings",
     {clear(true), queue("~pgm!X~pgm!?"), read(kComplete, "~pgm!X", kCollecting),
      read(kComplete, "~pgm!?", kCollecting)}},
    {"LineEndsBeforeALetterAreSkipped", {clear(true), queue("\r\nN"), read(kComplete, "N", kCollecting)}},
    {"SingleLettersInEitherCase",
     {clear(true), queue("nRr"), read(kComplete, "n", kCollecting), read(kComplete, "R", kCollecting),
      read(kComplete, "r", kCollecting)}},
    {"SuccessReportHasEightDigits", {clear(true), queue("S0000001A"), read(kComplete, "S0000001A", kCollecting)}},
    {"AckWaitHasThreeDigits", {clear(true), queue("t00f"), read(kComplete, "t00f", kCollecting)}},
    {"ErrorReportHasSixDigits", {clear(true), queue("EFE000C"), read(kComplete, "EFE000C", kCollecting)}},
    {"AnEInsideDigitsIsADigit", {clear(true), queue("W00E100"), read(kComplete, "W00E100", kCollecting)}},
    {"TextFrameKeepsEveryByte", {clear(true), queue("/* ready */"), read(kComplete, "/* ready */", kCollecting)}},
    {"SlashStarSlashDoesNotCloseText", {clear(true), queue("/*/ x */"), read(kComplete, "/*/ x */", kCollecting)}},
    {"FrameBytesInsideTextAreText", {clear(true), queue("/*N~5\r\n*/"), read(kComplete, "/*N~5\r\n*/", kCollecting)}},
    {"ASlashIsRememberedAcrossIgnoredBytes", {clear(true), queue("/x*hi*/"), read(kComplete, "/*hi*/", kCollecting)}},
    {"AStarAloneIsIgnored", {clear(true), queue("*N"), read(kComplete, "N", kCollecting)}},
    {"OtherBytesBetweenFramesAreSkipped",
     {clear(true), queue(std::string("\0\xff z!N", 6)), read(kComplete, "N", kCollecting)}},
    {"BytesAfterAFrameStayForTheNextCall",
     {clear(true), queue("NR"), read(kComplete, "N", kCollecting), read(kComplete, "R", kCollecting)}},
    // Noise inside a program-mode answer
    {"NoiseDropsAPartialProgramModeAnswer", {clear(true), queue("~pgxN"), read(kComplete, "N", kCollecting)}},
    {"AWrongEndingDropsTheAnswer", {clear(true), queue("~pgm!A~pgm!X"), read(kComplete, "~pgm!X", kCollecting)}},
    // Framing failures
    {"BadByteInsideDigits", {clear(true), queue("W00100G"), read(kIncomplete, "W00100", kIdle)}},
    {"LineEndInsideDigits", {clear(true), queue("S00\r"), read(kIncomplete, "S00", kIdle)}},
    {"TildeInsideDigits", {clear(true), queue("T0~"), read(kIncomplete, "T0", kIdle)}},
    {"ADigitNoLetterAnnounced", {clear(true), queue("5"), read(kIncomplete, "", kIdle)}},
    {"AFrameLetterInsideProgramModeAnswer", {clear(true), queue("~pgN"), read(kIncomplete, "~pg", kIdle)}},
    {"ASlashInsideProgramModeAnswer", {clear(true), queue("~p/"), read(kIncomplete, "~p", kIdle)}},
    {"ADigitAfterADroppedAnswer", {clear(true), queue("~pA5"), read(kIncomplete, "", kIdle)}},
    {"ALetterInsideDigits", {clear(true), queue("E12N"), read(kIncomplete, "E12", kIdle)}},
    // Waiting
    {"NothingArrives", {clear(true), read(kTimedOut, "", kCollecting, 100)}},
    {"APartialFrameThenSilence", {clear(true), queue("~pg"), read(kTimedOut, "~pg", kCollecting, 100)}},
    {"TheLimitIsPerWaitNotPerReply",
     {clear(true), trickle("~pgm!V", 150), read(kComplete, "~pgm!V", kCollecting, 400)}},
    {"BytesArrivingDuringTheWait", {clear(true), trickle("T005", 20), read(kComplete, "T005", kCollecting)}},
    // Collection
    {"BytesBeforeCollectionIsOnAreDropped", {queue("N"), read(kTimedOut, "", kCollecting, 100)}},
    {"AfterAFailureArrivingBytesAreLost",
     {clear(true), queue("5"), read(kIncomplete, "", kIdle), queue("N"),
      read(kTimedOut, "", kCollecting, 100)}},
    {"AfterAFailureQueuedBytesAreKept",
     {clear(true), queue("5N"), read(kIncomplete, "", kIdle), read(kComplete, "N", kCollecting)}},
    {"ClearFalseDropsClearTrueQueues",
     {clear(false), queue("N"), read(kTimedOut, "", kCollecting, 100), clear(false),
      queue("N"), clear(true), queue("R"), read(kComplete, "R", kCollecting)}},
    {"ClearEmptiesTheBuffer",
     {clear(true), queue("N"), clear(true), read(kTimedOut, "", kCollecting, 100)}},
};

INSTANTIATE_TEST_SUITE_P(SPCommUtility, Framing, testing::ValuesIn(kConversations),
                         [](const testing::TestParamInfo<Conversation>& info) {
                           return std::string(info.param.name);
                         });

// The drained bytes are exactly the five of the first text: no line end or NUL follows them, and
// the empty text succeeds while adding nothing.
TEST(SPCommUtility, SendTextWritesTheTextWithoutTerminator) {
  PtyDevice device;
  SPCommUtility utility(serialSettings(device.portPath()));
  EXPECT_TRUE(utility.sendText("~pgm!"));
  EXPECT_TRUE(utility.sendText(""));
  EXPECT_EQ(device.drain(100ms), "~pgm!");
}

// A device that goes away ends the reads at once, not after their time-out: what it sent
// before is read first, then every read says TIMEOUT.
TEST(SPCommUtility, AHungUpDeviceEndsReadsAtOnceAfterWhatItSentBefore) {
  using Clock = std::chrono::steady_clock;
  PtyDevice device;
  ObservedUtility utility(serialSettings(device.portPath()));
  utility.clearReceive(true);
  device.send("N");
  // A pseudo-terminal drops what its reader has not taken when the other side closes.
  ASSERT_TRUE(utility.waitHandled(1, 5s));
  device.hangUp();

  std::string reply;
  EXPECT_EQ(utility.readResponse(reply, 10000), ReadResult::Complete);
  EXPECT_EQ(reply, "N");
  // The read may take 10 s and the check allows 2 s, so a read that merely ran out its time-out
  // fails here although it gives the same TimedOut.
  auto start = Clock::now();
  EXPECT_EQ(utility.readResponse(reply, 10000), ReadResult::TimedOut);
  EXPECT_EQ(reply, "");
  EXPECT_LT(Clock::now() - start, 2s) << "the read waited for its time-out";
  start = Clock::now();
  EXPECT_EQ(utility.readResponse(reply, 10000), ReadResult::TimedOut);
  EXPECT_LT(Clock::now() - start, 2s) << "a later read waited for its time-out";
  EXPECT_FALSE(utility.sendText("r"));
}

// The same for a read that is already waiting when the device goes.
TEST(SPCommUtility, AHungUpDeviceEndsTheWaitingRead) {
  PtyDevice device;
  ObservedUtility utility(serialSettings(device.portPath()));
  utility.clearReceive(true);
  auto waiting = std::async(std::launch::async, [&] {
    std::string reply;
    const ReadResult result = utility.readResponse(reply, 10000);
    return std::make_pair(result, reply);
  });
  // A time-out is the wanted result here: it shows that the read has not returned, so the hang-up
  // meets a call in progress.
  ASSERT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  device.hangUp();
  ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready) << "the read waited for its time-out";
  EXPECT_EQ(waiting.get(), std::make_pair(ReadResult::TimedOut, std::string()));
}

TEST(SPCommUtility, AbortEndsTheWaitingReadAndEveryLaterCall) {
  PtyDevice device;
  ObservedUtility utility(serialSettings(device.portPath()));
  utility.clearReceive(true);

  auto waiting = std::async(std::launch::async, [&] {
    std::string reply;
    const ReadResult result = utility.readResponse(reply, 10000);
    return std::make_pair(result, reply);
  });
  ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  utility.abort();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "abort did not end the wait";
  EXPECT_EQ(waiting.get(), std::make_pair(ReadResult::TimedOut, std::string()));

  // The byte still reaches the reader after the abort, as the handled count shows, yet the read
  // gives no reply.
  device.send("N");
  ASSERT_TRUE(utility.waitHandled(1, 5s));
  std::string reply;
  EXPECT_EQ(utility.readResponse(reply, 10000), ReadResult::TimedOut);
  EXPECT_EQ(reply, "");
  EXPECT_FALSE(utility.sendText("~pgm!"));
  // Goes past the utility straight to its driver, to show that the abort stops writes there too.
  // The empty drain then confirms that neither send reached the device.
  EXPECT_EQ(utility.driver->send("b", 1, 10000), CommStatus::Failed);
  EXPECT_EQ(device.drain(100ms), "");
}

TEST(SPCommUtility, AbortEndsAPendingWrite) {
  PtyDevice device;
  SPCommUtility utility(serialSettings(device.portPath()));
  // 1 << 20 is 1,048,576 bytes, more than the pseudo-terminal buffers. Nothing drains the device
  // in this test, so sendText stays blocked until the abort makes it return false.
  const std::string big(1 << 20, 'x');
  auto writing = std::async(std::launch::async, [&] { return utility.sendText(big); });
  ASSERT_EQ(writing.wait_for(100ms), std::future_status::timeout);
  utility.abort();
  ASSERT_EQ(writing.wait_for(5s), std::future_status::ready) << "abort did not end the write";
  EXPECT_FALSE(writing.get());
}

// A device may stop reading for a few seconds: a write held up that long still completes
// within the write limit, and every byte arrives once the device reads again.
TEST(SPCommUtility, AWriteHeldUpForSecondsStillCompletes) {
  PtyDevice device;
  SPCommUtility utility(serialSettings(device.portPath()));
  const std::string big(1 << 20, 'x');  // far more than the pseudo-terminal holds
  auto writing = std::async(std::launch::async, [&] { return utility.sendText(big); });
  ASSERT_EQ(writing.wait_for(3s), std::future_status::timeout) << "the write ended while held up";
  // Must come before the wait for the result: the writer can finish only while this call keeps
  // emptying the line.
  const std::string got = device.drain(200ms);
  ASSERT_EQ(writing.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(writing.get());
  EXPECT_EQ(got.size(), big.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte. The
  // size check before it tells a short transfer from altered bytes.
  EXPECT_TRUE(got == big);
}

TEST(SPCommUtility, AMissingPortRaisesAndLeavesNoThread) {
  test::TempDir ports;
  test::ScopedEnv dir("PYRELLE_PORT_DIR", ports.path().c_str());
    const auto fdsBefore = test::openDescriptors();
  try {
    SPCommUtility utility(serialSettings("", 2));
    ADD_FAILURE() << "a missing port was opened";
  } catch (const QXSystemError& error) {
    EXPECT_STREQ(error.what(), "Port:2, Baud:9600");
  }
  // When a constructor throws, the destructor of that object does not run, so threads and
  // descriptors must be released by the parts already built. These two checks catch a leak.
  EXPECT_EQ(test::driverThreadCount(), 0u);
  EXPECT_EQ(test::openDescriptors(), fdsBefore);
}

TEST(SPCommUtility, ANonSerialDriverTypeRaises) {
  PtyDevice device;
  CommSettings settings;
  settings.init(2, 1);
  // The path belongs to a working device, so the refusal comes from the driver type and not from a
  // port that fails to open.
  settings.setDevicePath(device.portPath());
    try {
    SPCommUtility utility(settings);
    ADD_FAILURE() << "driver type 2 was accepted";
  } catch (const QXSystemError& error) {
    EXPECT_STREQ(error.what(), "Non-Serial Driver Specified.");
  }
  EXPECT_EQ(test::driverThreadCount(), 0u);
}

TEST(SPCommUtility, DestroyingAnIdleUtilityEndsItsThreadsAndRestoresThePort) {
  PtyDevice device;
  termios before = device.slaveSettings();
  // Starts at 115200, a speed other than the 9600 the utility sets. With equal speeds, a port that
  // was never restored would look the same as a restored one.
  cfsetospeed(&before, B115200);
  cfsetispeed(&before, B115200);
  ASSERT_EQ(tcsetattr(device.slave(), TCSANOW, &before), 0);
    {
    SPCommUtility utility(serialSettings(device.portPath()));
    // A live utility runs two driver threads, and the count must be 0 right after this block, so
    // the destructor has to end both before it returns.
    EXPECT_EQ(test::driverThreadCount(), 2u);
    const termios during = device.slaveSettings();
    EXPECT_EQ(cfgetospeed(&during), B9600);
  }
  EXPECT_EQ(test::driverThreadCount(), 0u);
  const termios after = device.slaveSettings();
  EXPECT_EQ(cfgetospeed(&after), B115200);
}

TEST(SPCommUtility, DestroyingWhileTheDeviceKeepsSendingIsSafe) {
  PtyDevice device;
  std::atomic<bool> done{false};
  auto talker = std::async(std::launch::async, [&] {
    while (!done) {
      device.send("NNNNNNNN");
      std::this_thread::sleep_for(1ms);
    }
  });
  // The talker keeps sending across the rounds, so each utility is destroyed while bytes may still
  // arrive. Use EXPECT and not ASSERT in this loop: an early return would skip done = true, and
  // the talker's future would block forever in its destructor.
  for (int round = 0; round < 5; ++round) {
    ObservedUtility utility(serialSettings(device.portPath()));
    utility.clearReceive(true);
    std::string reply;
    EXPECT_EQ(utility.readResponse(reply, 2000), ReadResult::Complete);
    EXPECT_EQ(reply, "N");
  }
  done = true;
  ASSERT_EQ(talker.wait_for(10s), std::future_status::ready);
  talker.get();
}

}  // namespace
}  // namespace pyrelle
