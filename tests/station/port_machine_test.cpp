// The station's rule, port by port, without threads, ports or a clock.

#include "station/port_machine.h"

#include <gtest/gtest.h>

#include <optional>

namespace pyrelle::station {
namespace {

using cli::PortResult;
using namespace std::chrono_literals;

// The machine is handed the time in its calls, so the tests compute instants from this origin and
// never sleep.
const Clock::time_point t0{};
constexpr auto kDelay = 2s;

// Returns a port that has just appeared and is due at t0. Without rearmAfter a finished port never
// becomes due for re-arming by itself.
PortMachine armedMachine(int attempts = 1, std::optional<Clock::duration> rearmAfter = {}) {
  PortMachine machine(PortRules{attempts, kDelay, rearmAfter});
  machine.appeared(t0);
  return machine;
}

// One try from start to end: true when a device answered before the end (progress went out).
void runTry(PortMachine& machine, TryEnding ending, Clock::time_point end, bool answeredEarly) {
  machine.tryStarted();
  // Separate from the second field of the ending, which also says whether a device answered: a
  // test can report an answer through the ending alone.
  if (answeredEarly) machine.answered();
  machine.tryEnded(ending, end);
}

// One row of the table below. The field attempts is the limit per board; attemptAfter is the
// number the machine shows once the try has ended, 0 when no board is under way.
struct EndingCase {
  const char* name;
  int attempts;
  TryEnding ending;
  TryVerdict verdict;
  PortPhase phaseAfter;
  std::optional<Clock::duration> wakeAfter;  // from the try's end
  int attemptAfter;
};

class TryEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(TryEndingTest, ATryOnAnArmedPortIsJudgedAndTheMachineMovesOn) {
  const EndingCase& c = GetParam();
  PortMachine machine = armedMachine(c.attempts);
  ASSERT_TRUE(machine.due(t0));
  machine.tryStarted();
  EXPECT_EQ(machine.phase(), PortPhase::Trying);
  EXPECT_EQ(machine.tries(), 1);

  // Judged before tryEnded, which moves the machine on: after a retried first attempt, attempt()
  // is already 2 while the verdict must still say 1.
  const TryVerdict verdict = machine.judge(c.ending);
  EXPECT_EQ(verdict.row, c.verdict.row);
  EXPECT_EQ(verdict.attempt, c.verdict.attempt);
  EXPECT_EQ(verdict.final, c.verdict.final);

  const Clock::time_point end = t0 + 7s;
  machine.tryEnded(c.ending, end);
  EXPECT_EQ(machine.phase(), c.phaseAfter);
  EXPECT_EQ(machine.attempt(), c.attemptAfter);
  if (c.wakeAfter) {
    // The delay counts from the end of the try, not its start: ending at 7 s with a 2 s delay, the
    // port is not due at 8.999 s but is at 9 s.
    EXPECT_EQ(machine.wakeAt(), end + *c.wakeAfter);
    EXPECT_FALSE(machine.due(end + *c.wakeAfter - 1ms));
    EXPECT_TRUE(machine.due(end + *c.wakeAfter));
  } else {
    // A finished port has no wake time here, since these machines have no re-arm time.
    EXPECT_EQ(machine.wakeAt(), std::nullopt);
    EXPECT_FALSE(machine.due(end + 24h));
  }
}

// Without an answer there is no row and no attempt is used, whatever the result. After an answer,
// only NoAnswer and PortError are retried, and only while attempts remain: NoAnswer is final with
// a limit of 1, but with 3 it leads to attempt 2. The names become part of the test names, so they
// must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Endings, TryEndingTest,
    ::testing::Values(
        EndingCase{"SilenceIsNoBoard", 3, {PortResult::NoAnswer, false}, {false, 0, false},
                   PortPhase::Waiting, kDelay, 0},
        EndingCase{"PortErrorIsNoBoard", 3, {PortResult::PortError, false}, {false, 0, false},
                   PortPhase::Waiting, kDelay, 0},
        EndingCase{"StopWithoutBoardIsNoRow", 1, {PortResult::Interrupted, false},
                   {false, 0, false}, PortPhase::Waiting, kDelay, 0},
        EndingCase{"Success", 3, {PortResult::Success, true}, {true, 1, true},
                   PortPhase::Finished, std::nullopt, 0},
        EndingCase{"DeviceErrorIsNeverRetried", 3, {PortResult::DeviceError, true},
                   {true, 1, true}, PortPhase::Finished, std::nullopt, 0},
        EndingCase{"NoAnswerAfterAnAnswerWithOneAttempt", 1, {PortResult::NoAnswer, true},
                   {true, 1, true}, PortPhase::Finished, std::nullopt, 0},
        EndingCase{"NoAnswerAfterAnAnswerIsRetried", 3, {PortResult::NoAnswer, true},
                   {true, 1, false}, PortPhase::Waiting, kDelay, 2},
        EndingCase{"PortErrorAfterAnAnswerIsRetried", 2, {PortResult::PortError, true},
                   {true, 1, false}, PortPhase::Waiting, kDelay, 2},
        EndingCase{"InterruptedBoard", 3, {PortResult::Interrupted, true}, {true, 1, true},
                   PortPhase::Finished, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortMachineTest, ABoardThatAnswersOnItsThirdTryIsOneBoardWithOneAttempt) {
  // A limit of one attempt, yet three tries are made: silent tries do not use up attempts.
  PortMachine machine = armedMachine(1);
  Clock::time_point now = t0;
  for (int silent = 1; silent <= 2; ++silent) {
    ASSERT_TRUE(machine.due(now));
    runTry(machine, {PortResult::NoAnswer, false}, now + 5s, false);
    EXPECT_EQ(machine.tries(), silent);
    EXPECT_FALSE(machine.boardBegun());
    // The tries start at 0 s, 7 s and 14 s: each silent one lasts 5 s and is followed by the 2 s
    // delay.
    now += 5s + kDelay;
  }
  ASSERT_TRUE(machine.due(now));
  machine.tryStarted();
  EXPECT_EQ(machine.tries(), 3);
  // The answer is what begins the board: the phase turns from Trying to Uploading and the attempt
  // becomes 1.
  machine.answered();
  EXPECT_EQ(machine.phase(), PortPhase::Uploading);
  EXPECT_EQ(machine.attempt(), 1);
  const TryEnding success{PortResult::Success, true};
  const TryVerdict verdict = machine.judge(success);
  EXPECT_TRUE(verdict.row && verdict.final);
  EXPECT_EQ(verdict.attempt, 1);
  machine.tryEnded(success, now + 1s);
  EXPECT_EQ(machine.phase(), PortPhase::Finished);
}

TEST(PortMachineTest, EveryAttemptAtABoardCountsEvenOneOnWhichNothingAnswered) {
  PortMachine machine = armedMachine(3);
  // Attempt 1 gets an answer and then fails, so the board stays begun and the next try is attempt
  // 2.
  runTry(machine, {PortResult::NoAnswer, true}, t0 + 1s, true);
  ASSERT_EQ(machine.attempt(), 2);
  machine.tryStarted();
  const TryEnding silent{PortResult::NoAnswer, false};
  // Silence gives a row here, unlike on a port where no board has begun. Repeated calls give the
  // same verdict, because judge leaves the machine where it is.
  EXPECT_EQ(machine.judge(silent).row, true);
  EXPECT_EQ(machine.judge(silent).attempt, 2);
  EXPECT_FALSE(machine.judge(silent).final);
  machine.tryEnded(silent, t0 + 10s);
  machine.tryStarted();
  EXPECT_EQ(machine.tries(), 1) << "tries count only while no board answered";
  const TryEnding last{PortResult::NoAnswer, false};
  EXPECT_EQ(machine.judge(last).attempt, 3);
  EXPECT_TRUE(machine.judge(last).final) << "the third of three attempts";
  machine.tryEnded(last, t0 + 20s);
  EXPECT_EQ(machine.phase(), PortPhase::Finished);
  // The last attempt closes the board even though nothing answered on it.
  EXPECT_FALSE(machine.boardBegun());
}

TEST(PortMachineTest, AFinishedPortWaitsForUnplugOrRearmAndNeverTriesByItself) {
  PortMachine machine = armedMachine();
  runTry(machine, {PortResult::Success, true}, t0 + 1s, true);
  ASSERT_EQ(machine.phase(), PortPhase::Finished);
  EXPECT_FALSE(machine.due(t0 + 1000h));
  // False however late, since this machine was given no re-arm time.
  EXPECT_FALSE(machine.rearmDue(t0 + 1000h));
  // Seen again while it never went away: still the same board.
  machine.appeared(t0 + 2s);
  EXPECT_EQ(machine.phase(), PortPhase::Finished);

  EXPECT_TRUE(machine.rearm(t0 + 3s));
  EXPECT_TRUE(machine.due(t0 + 3s));
  EXPECT_FALSE(machine.rearm(t0 + 3s)) << "only a finished port is re-armed";

  // No answered() call this time: the ending alone says that a device answered, and that is enough
  // to finish the port.
  runTry(machine, {PortResult::DeviceError, true}, t0 + 4s, false);
  ASSERT_EQ(machine.phase(), PortPhase::Finished);
  // False because no try is running that would have to be called off.
  EXPECT_FALSE(machine.vanished());
  EXPECT_EQ(machine.phase(), PortPhase::Absent);
  EXPECT_FALSE(machine.rearm(t0 + 5s)) << "an unplugged port is not re-armed";
  machine.appeared(t0 + 6s);
  EXPECT_EQ(machine.phase(), PortPhase::Waiting);
  EXPECT_TRUE(machine.due(t0 + 6s)) << "plugged in again: tried at once";
}

TEST(PortMachineTest, RearmAfterRearmsAFinishedPortByItselfNotBefore) {
  PortMachine machine = armedMachine(1, 30s);
  runTry(machine, {PortResult::Success, true}, t0 + 1s, true);
  // Counted from the end of the try: 1 s plus 30 s gives 31 s, not 30 s from when the port
  // appeared.
  EXPECT_EQ(machine.wakeAt(), t0 + 31s);
  EXPECT_FALSE(machine.rearmDue(t0 + 31s - 1ms));
  EXPECT_TRUE(machine.rearmDue(t0 + 31s));
  EXPECT_TRUE(machine.rearm(t0 + 31s));
  EXPECT_FALSE(machine.rearmDue(t0 + 100s)) << "armed now, not finished";
}

TEST(PortMachineTest, APortThatVanishesMidUploadEndsItsBoardAndIsArmedWhenBack) {
  PortMachine machine = armedMachine(3);
  machine.tryStarted();
  machine.answered();
  // True tells the caller to stop the running try. The phase stays Uploading until tryEnded
  // reports that it has stopped.
  EXPECT_TRUE(machine.vanished()) << "the running try is called off";
  EXPECT_EQ(machine.phase(), PortPhase::Uploading) << "until it ends";
  // With three attempts this same ending would normally be retried; the unplugging makes it final.
  const TryEnding cut{PortResult::NoAnswer, true};
  const TryVerdict verdict = machine.judge(cut);
  EXPECT_TRUE(verdict.row);
  EXPECT_TRUE(verdict.final) << "no other attempt on a port that is gone";
  machine.tryEnded(cut, t0 + 1s);
  EXPECT_EQ(machine.phase(), PortPhase::Absent);
  EXPECT_FALSE(machine.boardBegun());
  machine.appeared(t0 + 5s);
  // A port that comes back is due at once, without the 2 s delay that follows a failed try.
  EXPECT_TRUE(machine.due(t0 + 5s));
}

TEST(PortMachineTest, UnpluggedAndBackDuringATryArmsTheNextBoardAtOnce) {
  PortMachine machine = armedMachine(3);
  machine.tryStarted();
  machine.answered();
  EXPECT_TRUE(machine.vanished());
  // The port returns while the old try is still running, so the machine must remember both events
  // until tryEnded settles them.
  machine.appeared(t0 + 1s);
  EXPECT_EQ(machine.phase(), PortPhase::Uploading);
  machine.tryEnded({PortResult::NoAnswer, true}, t0 + 2s);
  EXPECT_EQ(machine.phase(), PortPhase::Waiting);
  EXPECT_FALSE(machine.boardBegun()) << "a new board, not attempt 2 at the old one";
  // Due at 2 s, when the old try ends. A retry of the same board would have waited until 4 s.
  EXPECT_TRUE(machine.due(t0 + 2s));
}

TEST(PortMachineTest, ABoardWaitingForItsNextAttemptIsGivenUpWhenUnplugged) {
  PortMachine machine = armedMachine(3);
  runTry(machine, {PortResult::NoAnswer, true}, t0 + 1s, true);
  // Between attempts the board stays begun although no try is running.
  ASSERT_TRUE(machine.boardBegun());
  EXPECT_FALSE(machine.vanished()) << "nothing on the line to call off";
  EXPECT_EQ(machine.phase(), PortPhase::Absent);
  EXPECT_FALSE(machine.boardBegun());
  // The second attempt, which would have been due at 3 s, is dropped with the board.
  EXPECT_FALSE(machine.due(t0 + 1h));
}

}  // namespace
}  // namespace pyrelle::station
