// The loader core built for the host from the boards' sources, fed byte streams as the host
// sends them (records without line ends), with the replies it must give.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_board.h"
#include "srec_text.h"

extern "C" {
#include "loader.h"
}

namespace pyrelle::loader_test {
namespace {

constexpr int kGapTicks = LOADER_GAP_MS / LOADER_TICK_MS;
const std::string kVersion = "/* test loader */";
const std::string kHeader = header(kTargetId, kSubdeviceId);

// The loader on the fake board; restart() is a reset with memory kept (a power cycle).
class Device {
 public:
  Device() { loader_init(&loader_); }
  std::string feed(const std::string& bytes) {
    for (char c : bytes) loader_receive(&loader_, static_cast<std::uint8_t>(c));
    return board.takeSent();
  }
  std::string tick(int count = 1) {
    for (int i = 0; i < count; i++) loader_tick(&loader_);
    return board.takeSent();
  }
  void restart() {
    loader_ = {};
    loader_init(&loader_);
  }

  FakeBoard board;

 private:
  loader loader_{};
};

// The image's bytes from the area's start: a first record of 16 bytes, then 16 more.
const std::string kData0 =
    "\x10\x20\x30\x40"
    "entry & data";
const std::string kData1 = "second record 16";
const std::string kRecord0S3 = srec(3, kImageStart, kData0);
const std::string kRecord1 = srec(3, kImageStart + 16, kData1);
const std::string kImage = kData0 + kData1;

struct Step {
  std::string send;
  std::string reply;
};

struct StreamCase {
  const char* name;
  void (*setUp)(FakeBoard&);
  std::vector<Step> steps;
};

void noSetUp(FakeBoard&) {}

void PrintTo(const StreamCase& streamCase, std::ostream* out) { *out << streamCase.name; }

// The start of an accepted upload: program mode, then the header.
std::vector<Step> started(std::vector<Step> more) {
  std::vector<Step> steps{{"~pgm!", "~pgm!V"}, {kHeader, kVersion + "n"}};
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

const std::vector<StreamCase> kStreams = {
    {"WholeUpload", noSetUp,
     started({{kRecord0S3, "n"},
              {kRecord1, "n"},
              {srec(5, 2, ""), "n"},
              {srec(7, kImageStart, ""), successReport(kImage)}})},
    {"SixteenBitAddressesAndS9", noSetUp,
     started({{srec(1, kImageStart, kData0), "n"}, {srec(9, 0, ""), successReport(kData0)}})},
    {"TwentyFourBitAddressesAndS8", noSetUp,
     started({{srec(2, kImageStart, kData0), "n"}, {srec(8, 0, ""), successReport(kData0)}})},
    {"LowerCaseHexDigits", noSetUp, started({{"S113800010203040656e747279202620646174619a", "n"}})},
    {"LowerCaseRecords", noSetUp,
     started({{"s" + kRecord0S3.substr(1), "n"}, {"s70500000000FA", successReport(kData0)}})},
    {"KnownCrc", noSetUp,
     started({{srec(3, kImageStart, "123456789"), "n"}, {srec(7, 0, ""), "sCBF43926"}})},
    {"ProgramModeRefused",
     [](FakeBoard& board) { board.mayProgram = false; },
     {{"~pgm!", "~pgm!X"}, {kHeader, ""}}},
    {"VersionCommentOnlyAfterTheHeader", noSetUp, {{"~pgm!", "~pgm!V"}, {kHeader, kVersion + "n"}}},
    {"HeaderForOtherHardware",
     noSetUp,
     {{"~pgm!", "~pgm!V"}, {header(kTargetId + 1, kSubdeviceId), "e001005"}, {kRecord0S3, ""}}},
    {"HeaderForOtherSubDevice",
     noSetUp,
     {{"~pgm!", "~pgm!V"}, {header(kTargetId, 0x2001), "eFE000F"}}},
    {"HeaderTooShortForTheIds",
     noSetUp,
     {{"~pgm!", "~pgm!V"}, {srec(0, 0, std::string("\0\0\0\3\0\0\x10", 7)), "eFE0013"}}},
    {"HeaderCountTooShortForItsAddress", noSetUp, {{"~pgm!", "~pgm!V"}, {"S00100FE", "eFE0013"}}},
    {"FirstRecordNotAHeader", noSetUp, {{"~pgm!", "~pgm!V"}, {kRecord0S3, "eFE0011"}}},
    {"SecondHeader", noSetUp, started({{kHeader, "eFE0012"}})},
    {"RecordCountWrong", noSetUp, started({{kRecord0S3, "n"}, {srec(5, 2, ""), "e001004"}})},
    {"RecordCountS6", noSetUp, started({{kRecord0S3, "n"}, {srec(6, 1, ""), "n"}})},
    {"S4NotRecognised", noSetUp, started({{srec(4, 0, "ab"), "e001008"}})},
    {"CountTooShortForTheAddress", noSetUp, started({{"S3040001000000FB", "e001008"}})},
    {"DataBelowTheImageArea", noSetUp, started({{srec(3, kImageStart - 4, "abcd"), "e001011"}})},
    {"DataFarBeyondTheImageArea", noSetUp, started({{srec(3, kMarkAddr + 4, "abcd"), "e001011"}})},
    {"DataOnTheMarkPage", noSetUp, started({{srec(3, kMarkAddr, "abcd"), "e001009"}})},
    {"DataAcrossTheAreaEnd", noSetUp, started({{srec(3, kMarkAddr - 2, "abcd"), "e001009"}})},
    {"DataEndingAtTheAreaEnd", noSetUp,
     started({{kRecord0S3, "n"}, {srec(3, kMarkAddr - 4, "abcd"), "n"}})},
    {"BadChecksumThenGood", noSetUp,
     started({{srec(3, kImageStart, kData0, 1), "w001000r"}, {kRecord0S3, "n"}})},
    {"BadChecksumThreeTimes", noSetUp,
     started({{srec(3, kImageStart, kData0, 1), "w001000r"},
              {srec(3, kImageStart, kData0, 1), "w001000r"},
              {srec(3, kImageStart, kData0, 1), "e001000"},
              {kRecord0S3, ""}})},
    {"HeaderWithBadChecksum",
     noSetUp,
     {{"~pgm!", "~pgm!V"},
      {header(kTargetId, kSubdeviceId, "app", 5), "w001000r"},
      {kHeader, kVersion + "n"}}},
    {"CommentAfterARecordWithAnSInside", noSetUp,
     started({{kRecord0S3 + " /* Stage S1: S113 is next */", "n"}, {kRecord1, "n"}})},
    {"CommentLeftOpenGivesWayToTheNextRecord", noSetUp,
     started({{kRecord0S3 + " /* note", "n"}, {kRecord1, "n"}})},
    {"RecordWithBadChecksumInsideACommentIsText", noSetUp,
     started({{"/* " + srec(3, kImageStart, kData0, 1) + " */", ""}, {kRecord0S3, "n"}})},
    {"StrayBytesBetweenRecords", noSetUp,
     started({{std::string("\r\n\t Stage x S\0\xFF\x7F*/", 18), ""}, {kRecord0S3, "n"}})},
    {"ProgramRequestInsideARecord", noSetUp,
     started({{kRecord0S3.substr(0, 20) + "~pgm!", "~pgm!V"},
              {kHeader, kVersion + "n"},
              {kRecord0S3, "n"}})},
    {"ProgramRequestRestartsAFinishedUpload", noSetUp,
     started({{kRecord0S3, "n"},
              {srec(7, 0, ""), successReport(kData0)},
              {"~pgm!", "~pgm!V"},
              {kHeader, kVersion + "n"}})},
    {"RecordsOutsideProgramModeAreIgnored", noSetUp, {{kHeader + kRecord0S3, ""}}},
    {"EmptyImage", noSetUp, started({{srec(7, 0, ""), "eFE0019"}})},
    {"ImageWithoutEntryAtTheAreaStart", noSetUp,
     started({{kRecord1, "n"}, {srec(7, 0, ""), "eFE0019"}})},
    {"FlashTakesAWrongBit", [](FakeBoard& board) { board.flipBitOnProgram = true; },
     started({{kRecord0S3, "eFE0019"}})},
    {"FlashFailsToProgram", [](FakeBoard& board) { board.failProgram = true; },
     started({{kRecord0S3, "eFE000B"}})},
    {"FlashFailsToErase",
     [](FakeBoard& board) { board.failErase = true; },
     {{"~pgm!", "~pgm!V"}, {kHeader, kVersion + "eFE000B"}}},
    {"OverlappingRecordsThatDiffer", noSetUp,
     started({{kRecord0S3, "n"}, {srec(3, kImageStart + 8, "different bytes!"), "eFE0019"}})},
    // 17 pages (16 and the mark's) of 118 ms: 2006 ms, over 2 s: 3 s of erase and 5 s.
    {"SlowEraseAnnouncedWithAckWait",
     [](FakeBoard&) { board_description.page_erase_ms = 118; },
     {{"~pgm!", "~pgm!V"}, {kHeader, kVersion + "t008n"}}},
    {"EraseUnderTwoSecondsNotAnnounced",
     [](FakeBoard&) { board_description.page_erase_ms = 117; },
     {{"~pgm!", "~pgm!V"}, {kHeader, kVersion + "n"}}},
};

class ByteStream : public testing::TestWithParam<StreamCase> {};

TEST_P(ByteStream, RepliesAsExpected) {
  Device device;
  GetParam().setUp(device.board);
  int step = 1;
  for (const Step& s : GetParam().steps) {
    EXPECT_EQ(device.feed(s.send), s.reply) << "step " << step << ": " << s.send;
    step++;
  }
  EXPECT_TRUE(device.board.violations.empty()) << device.board.violations.front();
}

INSTANTIATE_TEST_SUITE_P(Loader, ByteStream, testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderImage, SuccessWritesTheImageAndAValidMark) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3 + kRecord1 + srec(7, 0, ""));
  EXPECT_EQ(device.board.bytesAt(kImageStart, 33), kImage + "\xFF");
  // Length, CRC-32 and the magic, as little-endian words (the host is little-endian).
  const std::string mark = device.board.bytesAt(kMarkAddr, 12);
  EXPECT_EQ(mark.substr(0, 4), std::string("\x20\0\0\0", 4));
  EXPECT_EQ(mark.substr(8), "Pyrl");
  EXPECT_EQ(device.board.overwrites, 0);
}

TEST(LoaderImage, ErasesTheWholeAreaAndTheMarkBeforeWriting) {
  Device device;
  device.feed("~pgm!" + kHeader);
  EXPECT_EQ(device.board.erases, 17);
  EXPECT_EQ(device.board.bytesAt(kImageStart, kImageSize + 12),
            std::string(kImageSize + 12, '\xFF'));
}

// The gap: silence inside a record, or after a record start that broke.
TEST(LoaderGap, AnIncompleteRecordIsAskedForAgainAfterTwoSeconds) {
  Device device;
  EXPECT_EQ(device.feed("~pgm!" + kHeader), "~pgm!V" + kVersion + "n");
  EXPECT_EQ(device.feed(kRecord0S3.substr(0, 30)), "");
  EXPECT_EQ(device.tick(kGapTicks - 1), "");
  EXPECT_EQ(device.tick(), "r");
  EXPECT_EQ(device.feed(kRecord0S3), "n");
}

TEST(LoaderGap, AByteResetsTheSilence) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3.substr(0, 10));
  EXPECT_EQ(device.tick(kGapTicks - 1), "");
  EXPECT_EQ(device.feed(kRecord0S3.substr(10, 4)), "");
  EXPECT_EQ(device.tick(kGapTicks - 1), "");
  EXPECT_EQ(device.tick(), "r");
}

TEST(LoaderGap, ARecordThatStaysIncompleteEndsTheUpload) {
  Device device;
  device.feed("~pgm!" + kHeader);
  for (const char* reply : {"r", "r", "eFE000C"}) {
    device.feed(kRecord0S3.substr(0, 30));
    EXPECT_EQ(device.tick(kGapTicks), reply);
  }
  EXPECT_EQ(device.feed(kRecord0S3), "");
}

TEST(LoaderGap, ARecordBrokenByAStrayByteIsAskedForAgain) {
  Device device;
  device.feed("~pgm!" + kHeader);
  for (const char* reply : {"r", "r", "e001008"}) {
    device.feed(kRecord0S3.substr(0, 20) + "G" + kRecord0S3.substr(21));
    EXPECT_EQ(device.tick(kGapTicks), reply);
  }
}

TEST(LoaderGap, NoRequestWhileNothingIsExpected) {
  Device device;
  EXPECT_EQ(device.feed(kRecord0S3.substr(0, 30)), "");
  EXPECT_EQ(device.tick(5 * kGapTicks), "");
  device.feed("~pgm!" + kHeader + kRecord0S3 + " /* S1 left open");
  EXPECT_EQ(device.tick(5 * kGapTicks), "");
}

// Text after a record that looks like a broken record, and a host slow to send the next one:
// the loader asks for a resend it did not need. The host sends the record twice; the second
// copy is dropped, and the upload goes on in step.
TEST(LoaderGap, AResendThatCrossesTheOriginalIsDropped) {
  Device device;
  device.feed("~pgm!" + kHeader);
  EXPECT_EQ(device.feed(kRecord0S3 + " S1 is next"), "n");
  EXPECT_EQ(device.tick(kGapTicks), "r");
  EXPECT_EQ(device.feed(kRecord1), "n");
  EXPECT_EQ(device.feed(kRecord1), "");
  EXPECT_EQ(device.feed(srec(5, 2, "")), "n");
  EXPECT_EQ(device.feed(srec(7, 0, "")), successReport(kImage));
}

// The valid mark: "b" and the start after reset only for a whole image.
TEST(LoaderMark, RebootRequestStartsAWholeImage) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3);
  EXPECT_EQ(device.feed("b"), "");
  EXPECT_EQ(device.board.starts, 0);
  device.feed(srec(7, 0, ""));
  device.feed("b");
  EXPECT_EQ(device.board.starts, 1);
}

TEST(LoaderMark, AWholeImageStartsByItselfAfterResetUnlessProgramModeIsAsked) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3 + srec(7, 0, ""));
  device.restart();
  device.tick(10);
  EXPECT_EQ(device.board.starts, 0);
  device.tick();
  EXPECT_EQ(device.board.starts, 1);

  device.restart();
  device.tick(5);
  EXPECT_EQ(device.feed("~pgm!"), "~pgm!V");
  device.tick(20);
  EXPECT_EQ(device.board.starts, 1);
}

TEST(LoaderMark, PowerLossDuringTheUploadLeavesNoImageToStart) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3 + srec(7, 0, ""));
  device.feed("~pgm!" + kHeader + kRecord0S3.substr(0, 40));
  device.restart();
  device.tick(50);
  device.feed("b");
  EXPECT_EQ(device.board.starts, 0);
  EXPECT_EQ(device.feed("~pgm!" + kHeader + kRecord0S3 + srec(7, 0, "")),
            "~pgm!V" + kVersion + "nn" + successReport(kData0));
}

TEST(LoaderMark, PowerLossWhileWritingTheMarkLeavesNoImageToStart) {
  for (long long landed : {0LL, 4LL, 8LL, 11LL}) {
    Device device;
    device.feed("~pgm!" + kHeader + kRecord0S3);
    device.board.programBudget = landed;  // bytes of the mark that land before the power goes
    device.feed(srec(7, 0, ""));
    device.board.programBudget = -1;
    device.restart();
    device.tick(50);
    device.feed("b");
    EXPECT_EQ(device.board.starts, 0) << landed << " bytes of the mark";
  }
}

TEST(LoaderMark, AnImageChangedSinceItsMarkDoesNotStart) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3 + srec(7, 0, ""));
  device.board.words[2] ^= 0x100;  // a bit of the image's third word
  device.restart();
  device.tick(50);
  device.feed("b");
  EXPECT_EQ(device.board.starts, 0);
}

TEST(LoaderMark, AnUploadThatFailsAfterTheHeaderLeavesNoImage) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3 + srec(7, 0, ""));
  EXPECT_EQ(device.feed("~pgm!" + kHeader + srec(4, 0, "x")), "~pgm!V" + kVersion + "ne001008");
  device.feed("b");
  EXPECT_EQ(device.board.starts, 0);
}

TEST(LoaderMark, AnImageForOtherHardwareLeavesTheOldOneInPlace) {
  Device device;
  device.feed("~pgm!" + kHeader + kRecord0S3 + srec(7, 0, ""));
  EXPECT_EQ(device.feed("~pgm!" + header(kTargetId + 1, kSubdeviceId)), "~pgm!Ve001005");
  device.feed("b");
  EXPECT_EQ(device.board.starts, 1);
}

}  // namespace
}  // namespace pyrelle::loader_test
