/*
 * Drives the simulated device through a pseudo-terminal as an uploading host would, and compares
 * what the host reads with what the device logged. A conversation opens with a program request,
 * goes on with records that are each answered, and ends with a report that counts them. Behaviour
 * variants are table data: a DeviceBehaviour with its RecordActions, the Steps the host takes, and
 * the outcomes of the uploads that ended. The device runs alongside the test, so tests wait for a
 * logged state before they rely on observations or uploads.
 */
#include "devicesim/device_simulator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "pty_client.h"

namespace pyrelle::sim {
namespace {

using testing::PtyClient;
using namespace std::chrono_literals;

const std::string kHeader = "S005000048446E";
// Count 13 in hex is 19 bytes: 2 of address, 16 of data and 1 of checksum. With type and count in
// front that makes 4 + 38 = 42 characters, which is how the end of a record is found without a
// line end.
const std::string kData = "S1130000A04F99AA9AD40FFC5892C9514C252BEFB2";
const std::string kShortData = "S104001000EB";
const std::string kEnd = "S9030000FC";

DeviceBehaviour instant() {
  DeviceBehaviour b;
  b.instant = true;
  return b;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records arrive without line ends; the device frames them by their count, also when one
// arrives in pieces or two arrive in one write.
TEST(DeviceSimulator, FramesRecordsWithoutLineEnds) {
  DeviceSimulator device(instant());
  device.start();
  PtyClient host(device.devicePath());
  ASSERT_TRUE(host.isOpen());

  ASSERT_TRUE(host.write("~pgm!"));
  EXPECT_EQ(host.read(6), "~pgm!V");
  // Splits the header after S0050, inside its address: the count is already known, but the partial
  // record has to be kept until the other 9 characters come.
  ASSERT_TRUE(host.write(kHeader.substr(0, 5)));
  ASSERT_TRUE(host.write(kHeader.substr(5)));
  EXPECT_EQ(host.read(1), "n");
  // One write carries 42 + 12 characters. Two n replies show that the second record is not lost
  // behind the first.
  ASSERT_TRUE(host.write(kData + kShortData));
  EXPECT_EQ(host.read(2), "nn");
  ASSERT_TRUE(host.write(kEnd));
  EXPECT_EQ(host.read(9), "s00000004");
  ASSERT_TRUE(host.write("b"));
  // The test expects no reply to b, so it waits on the device itself before taking the
  // observation.
  ASSERT_TRUE(device.waitForReboot(5s));

  const DeviceObservation seen = device.observation();
  EXPECT_EQ(seen.records, (std::vector<std::string>{kHeader, kData, kShortData, kEnd}));
  EXPECT_EQ(seen.received, "~pgm!" + kHeader + kData + kShortData + kEnd + "b");
  EXPECT_EQ(seen.sent, "~pgm!Vnnns00000004");
  EXPECT_EQ(seen.programRequests, 1u);
  EXPECT_EQ(seen.completedUploads, 1u);
  EXPECT_EQ(seen.rebootRequests, 1u);
  EXPECT_TRUE(seen.rebootLast);
  ASSERT_EQ(seen.uploads.size(), 1u);
  EXPECT_EQ(seen.uploads[0].outcome, UploadOutcome::Success);
  EXPECT_EQ(seen.uploads[0].records, 4u);
  EXPECT_EQ(seen.uploads[0].lastReply, "s00000004");
}

struct RejectCase {
  const char* name;
  std::string record;
  std::string reply;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.record; }

class RejectedRecord : public ::testing::TestWithParam<RejectCase> {};

// The device checks every record as a loader would; the upload ends with the error report,
// and the device serves the next upload, also through a newly opened slave.
TEST_P(RejectedRecord, IsAnsweredWithAnErrorReport) {
  DeviceSimulator device(instant());
  device.start();
  {
    PtyClient host(device.devicePath());
    ASSERT_TRUE(host.write("~pgm!"));
    ASSERT_EQ(host.read(6), "~pgm!V");
    ASSERT_TRUE(host.write(kHeader));
    ASSERT_EQ(host.read(1), "n");
    ASSERT_TRUE(host.write(GetParam().record));
    EXPECT_EQ(host.read(7), GetParam().reply);
    // The failed upload must have ended before the host closes the port, so that its outcome comes
    // from the bad record and not from the closing.
    ASSERT_TRUE(device.waitForEndedUploads(1, 5s));
  }
  PtyClient again(device.devicePath());
  ASSERT_TRUE(again.write("~pgm!"));
  EXPECT_EQ(again.read(6), "~pgm!V");

  const std::string sent = "~pgm!Vn" + GetParam().reply + "~pgm!V";
  // The host may have the bytes before the device has logged them, so this waits for the log to
  // match instead of comparing it once.
  EXPECT_TRUE(device.waitUntil([&](const DeviceObservation& o) { return o.sent == sent; }, 5s))
      << device.rawSent();
  const auto uploads = device.uploads();
  // The second request has opened an upload that has not ended, so it is not listed. The record
  // count of 2 below includes the rejected record.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].outcome, UploadOutcome::Failed);
  EXPECT_EQ(uploads[0].records, 2u);
  EXPECT_EQ(uploads[0].lastReply, GetParam().reply);
}

// S104001001EB carries the checksum for data byte 00: with 01 the sum in hex is 04 + 10 + 01 = 15
// and its complement EA, not EB. A count of 02 is used up by the address and leaves no checksum.
// The record with G stops far short of its 19 bytes, so it has to be refused at the bad digit;
// waiting for the rest would give no reply.
INSTANTIATE_TEST_SUITE_P(
    Records, RejectedRecord,
    ::testing::Values(
        RejectCase{"BadChecksum", "S1130000A04F99AA9AD40FFC5892C9514C252BEFB3", "e001000"},
        RejectCase{"ChecksumOfTheWrongBytes", "S104001001EB", "e001000"},
        RejectCase{"CountTooSmall", "S1020000", "e001008"},
        RejectCase{"NotHexadecimal", "S1130000A0G", "e001008"}),
    [](const auto& info) { return std::string(info.param.name); });

// A scripted conversation: what the host writes, what it then reads, and what it waits for.
struct Step {
  // Expect reads as many bytes as it compares, so a surplus byte shows up at the next Expect. The
  // Wait kinds serve reactions that send nothing the host could read.
  enum Kind { Write, Expect, WaitEnded, WaitHungUp, WaitStopped } kind;
  std::string bytes;
  unsigned count = 0;
};
Step W(std::string bytes) { return {Step::Write, std::move(bytes)}; }
Step X(std::string bytes) { return {Step::Expect, std::move(bytes)}; }
Step Ended(unsigned n) { return {Step::WaitEnded, {}, n}; }
Step HungUp() { return {Step::WaitHungUp, {}, 0}; }
Step Stopped() { return {Step::WaitStopped, {}, 0}; }

// Places count records from 1, the header, so place 2 is the first data record in these uploads.
// kProgramRequest and kEndRecord select their place without a record number.
RecordAction at(unsigned place) {
  RecordAction a;
  a.at = place;
  return a;
}

struct BehaviourCase {
  const char* name;
  DeviceBehaviour behaviour;
  std::vector<Step> steps;
  // Holds ended uploads in order. One still open when the steps run out is absent, which is why
  // SlowHandshake expects an empty list.
  std::vector<UploadOutcome> outcomes;
};

void PrintTo(const BehaviourCase& c, std::ostream* os) { *os << c.name; }

class Behaviour : public ::testing::TestWithParam<BehaviourCase> {};

TEST_P(Behaviour, ProducesItsReplies) {
  const BehaviourCase& c = GetParam();
  DeviceSimulator device(c.behaviour);
  device.start();
  PtyClient host(device.devicePath());
  ASSERT_TRUE(host.isOpen());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.kind) {
      case Step::Write: ASSERT_TRUE(host.write(step.bytes)); break;
      case Step::Expect: ASSERT_EQ(host.read(step.bytes.size()), step.bytes); break;
      case Step::WaitEnded: ASSERT_TRUE(device.waitForEndedUploads(step.count, 5s)); break;
      case Step::WaitHungUp:
        ASSERT_TRUE(device.waitUntil([](const DeviceObservation& o) { return o.hungUp; }, 5s));
        break;
      case Step::WaitStopped:
        ASSERT_TRUE(
            device.waitUntil([](const DeviceObservation& o) { return o.readingStopped; }, 5s));
        break;
    }
  }
  // Waits for the number of ended uploads, then compares the whole list, so a surplus upload
  // already logged fails the case too.
  ASSERT_TRUE(device.waitForEndedUploads(static_cast<unsigned>(c.outcomes.size()), 5s));
  std::vector<UploadOutcome> outcomes;
  for (const auto& u : device.uploads()) outcomes.push_back(u.outcome);
  EXPECT_EQ(outcomes, c.outcomes);
}

DeviceBehaviour with(std::vector<RecordAction> actions, DeviceBehaviour b = instant()) {
  b.actions = std::move(actions);
  return b;
}

DeviceBehaviour programMode(ProgramMode mode) {
  DeviceBehaviour b = instant();
  b.programMode = mode;
  return b;
}

std::vector<BehaviourCase> behaviourCases() {
  using O = UploadOutcome;
  std::vector<BehaviourCase> cases;
  const std::vector<Step> handshake = {W("~pgm!"), X("~pgm!V")};
  auto upload = [&](std::vector<Step> rest) {
    std::vector<Step> steps = handshake;
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
  };

  cases.push_back({"WellBehaved", instant(),
                   upload({W(kHeader), X("n"), W(kData), X("n"), W(kEnd), X("s00000003")}),
                   {O::Success}});
  // Each refused request counts as an upload that ended, so two requests give two Failed outcomes.
  cases.push_back({"Deny", programMode(ProgramMode::Deny),
                   {W("~pgm!"), X("~pgm!X"), W("~pgm!"), X("~pgm!X")},
                   {O::Failed, O::Failed}});
  cases.push_back({"NotSupported", programMode(ProgramMode::NotSupported),
                   {W("~pgm!"), X("~pgm!?")},
                   {O::Failed}});
  cases.push_back({"Partial", programMode(ProgramMode::Partial), {W("~pgm!"), X("~pg")},
                   {O::Failed}});
  cases.push_back({"SilentHandshake", programMode(ProgramMode::Silent),
                   {W("~pgm!"), Ended(1)},
                   {O::Silent}});
  {
    RecordAction a = at(2);
    // The data record is asked for again twice and so goes out three times. The report still says
    // 3, since a resend does not count as a new record.
    a.resends = 2;
    cases.push_back({"Resend", with({a}),
                     upload({W(kHeader), X("n"), W(kData), X("r"), W(kData), X("r"), W(kData),
                             X("n"), W(kEnd), X("s00000003")}),
                     {O::Success}});
  }
  {
    RecordAction a = at(2);
    a.resends = 1;
    DeviceBehaviour b = with({a});
    b.upperCase = true;
    cases.push_back({"UpperCase", b,
                     upload({W(kHeader), X("N"), W(kData), X("R"), W(kData), X("N"), W(kEnd),
                             X("S00000003")}),
                     {O::Success}});
  }
  {
    RecordAction a = at(kEndRecord);
    a.before = {"t005", "w001000", "/* <b>ok</b> */"};
    cases.push_back({"RepliesBeforeTheSuccess", with({a}),
                     upload({W(kHeader), X("n"), W(kData), X("n"), W(kEnd),
                             X("t005w001000/* <b>ok</b> */s00000003")}),
                     {O::Success}});
  }
  {
    RecordAction a = at(2);
    a.answer = "efe000c";
    cases.push_back({"ErrorAtARecord", with({a}),
                     upload({W(kHeader), X("n"), W(kData), X("efe000c"), Ended(1), W("~pgm!"),
                             X("~pgm!V")}),
                     {O::Failed}});
  }
  {
    RecordAction a = at(kEndRecord);
    // Takes the place of the success report, so the upload ends as Failed although the host has
    // sent its end record.
    a.answer = "n";
    cases.push_back({"ReadyTxAfterTheEndRecord", with({a}),
                     upload({W(kHeader), X("n"), W(kEnd), X("n")}),
                     {O::Failed}});
  }
  {
    DeviceBehaviour b = instant();
    b.noise = "\r\n ";
    cases.push_back({"Noise", b,
                     {W("~pgm!"), X("\r\n ~pgm!V"), W(kHeader), X("\r\n n"), W(kEnd),
                      X("\r\n s00000002")},
                     {O::Success}});
  }
  {
    RecordAction a = at(kProgramRequest);
    a.before = {"/* hello */"};
    a.byteInterval = 1ms;
    cases.push_back({"SlowHandshake", with({a}), {W("~pgm!"), X("/* hello */~pgm!V")}, {}});
  }
  {
    RecordAction a = at(2);
    a.silent = true;
    cases.push_back({"SilentAtARecord", with({a}),
                     upload({W(kHeader), X("n"), W(kData), Ended(1), W("~pgm!"), X("~pgm!V")}),
                     {O::Silent}});
  }
  {
    RecordAction a = at(2);
    a.hangUp = true;
    cases.push_back({"HangUp", with({a}), upload({W(kHeader), X("n"), W(kData), HungUp()}),
                     {O::HungUp}});
  }
  {
    RecordAction a = at(1);
    a.stopReading = true;
    // After the one header the host reads two n in all, and then the device takes no more input.
    a.blindReadyTx = 2;
    cases.push_back({"StopReading", with({a}), upload({W(kHeader), X("nn"), Stopped()}),
                     {O::StoppedReading}});
  }
  {
    RecordAction a = at(1);
    a.answer = "e001005";
    a.upload = 2;
    cases.push_back({"OnlyInTheSecondUpload", with({a}),
                     upload({W(kHeader), X("n"), W(kEnd), X("s00000002"), W("~pgm!"),
                             X("~pgm!V"), W(kHeader), X("e001005")}),
                     {O::Success, O::Failed}});
  }
  {
    RecordAction a = at(2);
    a.answer = "e001001";
    RecordAction b = at(2);
    // Both actions hit record 2. The before text of this one is still sent, ahead of the answer,
    // but its n loses to the e001001 of the first action.
    b.before = {"W00E100"};
    b.answer = "n";
    cases.push_back({"FirstEndingWins", with({a, b}),
                     upload({W(kHeader), X("n"), W(kData), X("W00E100e001001")}),
                     {O::Failed}});
  }
  // S1130000 is 8 of 42 characters, so the request arrives inside a record. Although ~ is no hex
  // digit, it opens a new request, and the unfinished upload ends as Abandoned, not Failed.
  cases.push_back({"NewRequestAbandonsTheUpload", instant(),
                   upload({W(kHeader), X("n"), W("S1130000"), W("~pgm!"), X("~pgm!V")}),
                   {O::Abandoned}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Behaviour, ::testing::ValuesIn(behaviourCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceSimulator, BabbleSendsSeededRandomBytes) {
  RecordAction a = at(kProgramRequest);
  a.babble = 64;
  std::string first;
  for (int run = 0; run < 2; ++run) {
    // A new simulator for each run starts the random sequence over, so both runs must match. The
    // 64 babble bytes and the 6 of the answer make the 70 that are read.
    DeviceSimulator device(with({a}));
    device.start();
    PtyClient host(device.devicePath());
    ASSERT_TRUE(host.write("~pgm!"));
    const std::string got = host.read(70);
    ASSERT_EQ(got.size(), 70u);
    EXPECT_EQ(got.substr(64), "~pgm!V");
    if (run == 0) {
      first = got;
    } else {
      EXPECT_EQ(got, first);
    }
  }
}

TEST(DeviceSimulator, TimesEachTurnaroundFromReadyToTheNextRecord) {
  DeviceSimulator device(instant());
  device.start();
  PtyClient host(device.devicePath());
  ASSERT_TRUE(host.write("~pgm!"));
  ASSERT_EQ(host.read(6), "~pgm!V");
  for (const std::string& record : {kHeader, kData}) {
    ASSERT_TRUE(host.write(record));
    ASSERT_EQ(host.read(1), "n");
  }
  ASSERT_TRUE(host.write(kEnd));
  ASSERT_EQ(host.read(9), "s00000003");
  ASSERT_TRUE(device.waitForUploads(1, 5s));

  const auto turns = device.turnarounds();
  // Three records give three turnarounds, because the V of the handshake is the ready signal for
  // record 1. The checks below allow equal times, since two stamps taken close together may
  // coincide.
  ASSERT_EQ(turns.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(turns[i].record, i + 1);
    EXPECT_LE(turns[i].readySent, turns[i].recordStarted);
    if (i > 0) {
      EXPECT_LE(turns[i - 1].recordStarted, turns[i].readySent);
    }
  }
}

TEST(DeviceSimulator, WritesTheRecordsOfTheLatestUploadToTheRecordFile) {
  const std::string dir = ::testing::TempDir() + "devicesim-records-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  DeviceBehaviour b = instant();
  b.recordFile = dir + "/received.s19";
  RecordAction resend = at(2);
  resend.resends = 1;
  // Ties the resend to the second upload, where the host sends kData twice. The file must then
  // hold kData once and nothing of the first upload's kShortData.
  resend.upload = 2;
  b.actions = {resend};
  DeviceSimulator device(b);
  device.start();
  PtyClient host(device.devicePath());
  for (const std::string& data : {kShortData, kData}) {
    ASSERT_TRUE(host.write("~pgm!"));
    ASSERT_EQ(host.read(6), "~pgm!V");
    ASSERT_TRUE(host.write(kHeader));
    ASSERT_EQ(host.read(1), "n");
    ASSERT_TRUE(host.write(data));
    if (data == kData) {
      ASSERT_EQ(host.read(1), "r");
      ASSERT_TRUE(host.write(data));
    }
    ASSERT_EQ(host.read(1), "n");
    ASSERT_TRUE(host.write(kEnd));
    ASSERT_EQ(host.read(9), "s00000003");
  }
  ASSERT_TRUE(device.waitForUploads(2, 5s));
  EXPECT_EQ(readFile(b.recordFile), kHeader + "\n" + kData + "\n" + kEnd + "\n");
  EXPECT_EQ(device.uploads().back().resentRecords, 1u);
  std::filesystem::remove_all(dir);
}

TEST(DeviceSimulator, LinksAComPortToItsDeviceAndRemovesTheLink) {
  const std::string dir = ::testing::TempDir() + "devicesim-ports-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // A stale link that points nowhere. linkAs has to replace it, while simply creating a symlink
  // fails on a name that is taken.
  std::filesystem::create_symlink("/nonexistent", dir + "/COM4");
  {
    DeviceSimulator device(instant());
    EXPECT_EQ(device.linkAs(dir, 4), dir + "/COM4");
    EXPECT_EQ(std::filesystem::read_symlink(dir + "/COM4"), device.devicePath());
    device.start();
    PtyClient host(dir + "/COM4");
    ASSERT_TRUE(host.write("~pgm!"));
    EXPECT_EQ(host.read(6), "~pgm!V");
  }
  // is_symlink looks at the link itself; exists would follow it and also give false for a link
  // left behind to a vanished device.
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "/COM4"));
  std::filesystem::remove_all(dir);
}

// Stopping in the middle of an upload returns, and a restarted device serves a new one.
TEST(DeviceSimulator, StopsInTheMiddleOfAnUploadAndStartsAgain) {
  DeviceSimulator device(instant());
  PtyClient host(device.devicePath());
  device.start();
  ASSERT_TRUE(host.write("~pgm!"));
  ASSERT_EQ(host.read(6), "~pgm!V");
  ASSERT_TRUE(host.write(kHeader.substr(0, 6)));
  // The 5 bytes of the request and 6 of the header make 11. Waiting for them puts the stop inside
  // a record whose rest never comes, and the restarted device must not take the next request as
  // part of it.
  ASSERT_TRUE(device.waitUntil(
      [](const DeviceObservation& o) { return o.received.size() == 11; }, 5s));
  device.stop();
  device.start();
  ASSERT_TRUE(host.write("~pgm!"));
  EXPECT_EQ(host.read(6), "~pgm!V");
}

TEST(DeviceSimulator, SuccessReportCarriesTheRecordCountInEightHexDigits) {
  // 300 is 12C in hex, padded to eight digits. The flag changes the case of the leading letter;
  // the hex digits are upper case either way.
  EXPECT_EQ(successReport(3), "s00000003");
  EXPECT_EQ(successReport(300), "s0000012C");
  EXPECT_EQ(successReport(0xFFFFFFFFu), "sFFFFFFFF");
  EXPECT_EQ(successReport(26, true), "S0000001A");
}

}  // namespace
}  // namespace pyrelle::sim
