/*
 * Holds the record framer and the record check to sample S-records. The framer takes one character
 * at a time and tells from the count field when a record ends; checkRecord then judges the
 * finished text, so a record with a wrong checksum still frames as complete. Further tests cover a
 * byte that cannot belong, reuse after a reset and the recognition of end records.
 */
#include "devicesim/record_framer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pyrelle::sim {
namespace {

struct FramingCase {
  const char* record;
  RecordCheck check;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.record; }

class RecordFraming : public ::testing::TestWithParam<FramingCase> {};

// Fed byte by byte, a record is complete exactly at its last byte, as its count says.
TEST_P(RecordFraming, CompleteAtTheLastByteAndChecked) {
  const std::string record = GetParam().record;
  RecordFramer framer;
  for (std::size_t i = 0; i + 1 < record.size(); ++i)
    ASSERT_EQ(framer.feed(record[i]), FrameState::NeedMore) << "byte " << i;
  ASSERT_EQ(framer.feed(record.back()), FrameState::Complete);
  // The text is kept as it was fed, so the lower-case sample stays lower case.
  EXPECT_EQ(framer.text(), record);
  EXPECT_EQ(checkRecord(framer.text()), GetParam().check);
}

// The checksum is the complement of the low byte of the sum. For S104001000 that is 04+00+10+00 =
// 14, complement EB, so the sample ending in EA is bad. S704 counts four bytes where a 4-byte
// address and a checksum need five. S4 is unrecognised although its checksum fits. The records
// also serve as test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordFraming,
    ::testing::Values(FramingCase{"S005000048446E", RecordCheck::Good},
                      FramingCase{"S1130000A04F99AA9AD40FFC5892C9514C252BEFB2", RecordCheck::Good},
                      FramingCase{"S20801000001020304EC", RecordCheck::Good},
                      FramingCase{"S30900010000DEADBEEFBD", RecordCheck::Good},
                      FramingCase{"S5030003F9", RecordCheck::Good},
                      FramingCase{"S70500000000FA", RecordCheck::Good},
                      FramingCase{"S804000000FB", RecordCheck::Good},
                      FramingCase{"s9030000fc", RecordCheck::Good},
                      FramingCase{"S1130000A04F99AA9AD40FFC5892C9514C252BEFB3",
                                  RecordCheck::BadChecksum},
                      FramingCase{"S104001000EA", RecordCheck::BadChecksum},
                      // Too short for a 2-byte address and a checksum.
                      FramingCase{"S1020000", RecordCheck::Unrecognised},
                      FramingCase{"S70400000000", RecordCheck::Unrecognised},
                      FramingCase{"S4030000FC", RecordCheck::Unrecognised}),
    [](const auto& info) { return std::string(info.param.record); });

struct MalformedCase {
  const char* bytes;  // the last byte is the one refused
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.bytes)); }

class MalformedRecord : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedRecord, RefusesTheByteThatCannotBelong) {
  const std::string bytes = GetParam().bytes;
  RecordFramer framer;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    ASSERT_EQ(framer.feed(bytes[i]), FrameState::NeedMore) << "byte " << i;
  EXPECT_EQ(framer.feed(bytes.back()), FrameState::Malformed);
  // The refused byte is not added: the text still ends with the last accepted one.
  EXPECT_EQ(framer.text(), bytes.substr(0, bytes.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(Bytes, MalformedRecord,
                         ::testing::Values(MalformedCase{"X"}, MalformedCase{"SX"},
                                           MalformedCase{"S1G"}, MalformedCase{"S1130000A04\r"},
                                           MalformedCase{"S103~"}));

TEST(RecordFramer, ResetStartsANewRecord) {
  RecordFramer framer;
  // Stops in the middle of a record whose count is hexadecimal 13. The reset must drop that length
  // along with the text, or the short record below would not end at its own last digit.
  for (char c : std::string("S1130000")) framer.feed(c);
  framer.reset();
  EXPECT_TRUE(framer.empty());
  for (char c : std::string("S5030003F")) ASSERT_EQ(framer.feed(c), FrameState::NeedMore);
  EXPECT_EQ(framer.feed('9'), FrameState::Complete);
  EXPECT_EQ(framer.text(), "S5030003F9");
}

TEST(RecordFramer, EndRecordsAreTheTypesSevenToNine) {
  EXPECT_TRUE(isEndRecord("S70500000000FA"));
  EXPECT_TRUE(isEndRecord("S804000000FB"));
  EXPECT_TRUE(isEndRecord("s9030000fc"));
  EXPECT_FALSE(isEndRecord("S5030003F9"));
  EXPECT_FALSE(isEndRecord("S005000048446E"));
}

}  // namespace
}  // namespace pyrelle::sim
