/*
 * Checks the functions that judge a single record line, with no file or scan around them:
 * trimming, kind, byte count, comment close and header identifiers. Each test walks a table of
 * lines and expected results and puts the line into the trace, so a failure names its row. The
 * functions fit together: the kind decides whether a line can carry identifiers, and an opening
 * comment line may also hold its own close.
 */
#include "image/record_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace pyrelle {
namespace {

using namespace std::string_view_literals;

// The six are space, tab, CR, LF, vertical tab and form feed. Blanks between other characters
// stay, and a line of nothing but blanks becomes empty.
TEST(TrimRecordLine, RemovesTheSixBlankCharactersAtBothEndsOnly) {
  struct Case {
    std::string_view line;
    std::string_view trimmed;
  };
  // The sv suffix keeps the full length of literals that hold a NUL; built from a plain pointer,
  // the view would end at the first NUL and the row would test an empty line.
  const Case cases[] = {
      {"S1130000", "S1130000"},
      {"  \tS1130000 \r\n", "S1130000"},
      {"\v\fS9031000EC\f\v", "S9031000EC"},
      {"S1 13 /* note */  ", "S1 13 /* note */"},
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"x", "x"},
      // A NUL byte is text, not a blank.
      {"\0S1\0"sv, "\0S1\0"sv},
      {"\bS1\b", "\bS1\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const std::string_view trimmed = trimRecordLine(c.line);
    EXPECT_EQ(trimmed, c.trimmed);
    // The result views the caller's characters; nothing is copied.
    if (!trimmed.empty()) {
      // Start and end must both lie within the input line. An empty result is left out, since its
      // position says nothing.
      EXPECT_GE(trimmed.data(), c.line.data());
      EXPECT_LE(trimmed.data() + trimmed.size(), c.line.data() + c.line.size());
    }
  }
}

TEST(ClassifyRecordLine, TheFirstTwoCharactersDecide) {
  struct Case {
    std::string_view line;
    RecordKind kind;
  };
  // Digits 1, 2 and 3 are data and 7, 8 and 9 end the block, in either letter case of the S; 4 and
  // 6 have no kind of their own. Two characters are enough, so a bare "S0" is a header while a
  // lone "S" is Other. There is no trimming here: a line that starts with another character, even
  // a NUL, is Other.
  const Case cases[] = {
      {"S00F0000000000030000100244454D4FB6", RecordKind::Header},
      {"s00f0000", RecordKind::Header},
      {"S0", RecordKind::Header},
      {"S1131000", RecordKind::Data},
      {"s1131000", RecordKind::Data},
      {"S2140120", RecordKind::Data},
      {"s2140120", RecordKind::Data},
      {"S3150008", RecordKind::Data},
      {"s3150008", RecordKind::Data},
      {"S5030003F9", RecordKind::RecordCount},
      {"s5030003f9", RecordKind::RecordCount},
      {"S70500080000F2", RecordKind::EndBlock},
      {"s70500080000f2", RecordKind::EndBlock},
      {"S804012000DA", RecordKind::EndBlock},
      {"s804012000da", RecordKind::EndBlock},
      {"S9031000EC", RecordKind::EndBlock},
      {"s9030000FC", RecordKind::EndBlock},
      {"/* note */", RecordKind::CommentOpen},
      {"/*", RecordKind::CommentOpen},
      {"/*/", RecordKind::CommentOpen},
      {"S4031000EC", RecordKind::Other},
      {"S6031000EC", RecordKind::Other},
      {"SA", RecordKind::Other},
      {"SS1", RecordKind::Other},
      {"S", RecordKind::Other},
      {"s", RecordKind::Other},
      {"/", RecordKind::Other},
      {"", RecordKind::Other},
      {"*/", RecordKind::Other},
      {"/ *", RecordKind::Other},
      {"X1131000", RecordKind::Other},
      {"1S131000", RecordKind::Other},
      {"Release notes", RecordKind::Other},
      {"\0S1"sv, RecordKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(classifyRecordLine(c.line), c.kind);
  }
}

TEST(RecordByteCount, ReadsTheLeadingHexDigitsOfTheCountField) {
  struct Case {
    std::string_view line;
    std::int32_t count;
  };
  // Reading starts at the third character and stops at the first one that is no hex digit: "S11F"
  // gives 16 + 15 = 31, "S11Z" gives 1, and "S1Z1" gives 0 because the run is empty. A missing
  // field also gives 0, so a damaged record adds little or nothing to a total but raises no error.
  const Case cases[] = {
      {"S1131000000102030405060708090A0B0C0D0E0F64", 0x13},
      {"S00F0000000000030000100244454D4FB6", 15},
      {"S9031000EC", 3},
      {"S11F", 31},
      {"S11f", 31},
      {"S1FF", 255},
      {"s1ff00", 255},
      {"S100", 0},
      {"S11Z", 1},
      {"S1Z1", 0},
      {"S1ZZ10GG", 0},
      {"S1", 0},
      {"S", 0},
      {"", 0},
      {"S1A", 10},
      // Signs, blanks and a written "0x" are no hex digits.
      {"S1+1", 0},
      {"S1-1", 0},
      {"S1 1", 0},
      {"S1x1", 0},
      {"S10x", 0},
      // Only the two characters of the field are read.
      {"S1123456", 0x12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(recordByteCount(c.line), c.count);
  }
}

TEST(ContainsCommentClose, FindsTheCloseAnywhereIncludingInsideTheOpening) {
  struct Case {
    std::string_view line;
    bool closes;
  };
  const Case cases[] = {
      {"*/", true},        {"/*/", true},     {"/* note */", true},    {"*/ S9031000EC", true},
      {"text */ more", true}, {"/*", false}, {"/* note", false},      {"* /", false},
      {"*", false},        {"/", false},      {"", false},             {"/**", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(containsCommentClose(c.line), c.closes);
  }
}

// A 34-character header: count, address 0000, the two identifiers, "DEMO" and a checksum.
std::string headerWith(std::string_view target, std::string_view subDevice) {
  // Both identifiers must be 8 characters long to fill their fields: 8 + 8 + 8 + 10 = 34. The
  // checksum text stays the same for every pair, so the cases hold only as long as decoding does
  // not verify it.
  return "S00F0000" + std::string(target) + std::string(subDevice) + "44454D4FB6";
}

TEST(DecodeHeaderIds, AppendsTheKindOfEachIdentifier) {
  struct Case {
    std::string_view target;
    std::string_view subDevice;
    std::string_view targetText;
    std::string_view subDeviceText;
  };
  // The result is "0x", the 8 characters as written, and the kind in brackets. Target bytes 1 to 4
  // are known, and sub-devices 1001 to 1003 and 2001. For target 0000AB02 the lowest byte is 02,
  // so it is Analog RX; for "0x000003" the hex run is just "0", so the device is unknown. 7FFFFF01
  // still lies in the signed range and is decoded, 80000003 does not.
  const Case cases[] = {
      {"00000003", "00001002", "0x00000003 (Digital TX)", "0x00001002 (PIC)"},
      {"00000001", "00001001", "0x00000001 (Analog TX)", "0x00001001 (PIC)"},
      {"00000002", "00001003", "0x00000002 (Analog RX)", "0x00001003 (PIC)"},
      {"00000004", "00002001", "0x00000004 (Digital RX)", "0x00002001 (FPGA)"},
      {"00000005", "00001000", "0x00000005 (Unknown Device)", "0x00001000 (Unknown Device)"},
      {"000000FF", "00001004", "0x000000FF (Unknown Device)", "0x00001004 (Unknown Device)"},
      {"00000000", "00000000", "0x00000000 (Unknown Device)", "0x00000000 (Unknown Device)"},
      {"00002002", "00002002", "0x00002002 (Analog RX)", "0x00002002 (Unknown Device)"},
      // Only the lowest byte of the target counts; the whole sub-device value counts.
      {"0000AB02", "00011001", "0x0000AB02 (Analog RX)", "0x00011001 (Unknown Device)"},
      {"00000101", "01002001", "0x00000101 (Analog TX)", "0x01002001 (Unknown Device)"},
      // Letter case stands as written.
      {"0000ab04", "00002001", "0x0000ab04 (Digital RX)", "0x00002001 (FPGA)"},
      {"0000aB03", "0000100a", "0x0000aB03 (Digital TX)", "0x0000100a (Unknown Device)"},
      // The hex run at the start of the field is the value.
      {"3ZZZZZZZ", "1002-XYZ", "0x3ZZZZZZZ (Digital TX)", "0x1002-XYZ (PIC)"},
      {"0x000003", "0x001002", "0x0x000003 (Unknown Device)", "0x0x001002 (Unknown Device)"},
      // No leading hex digit: no value, no known device.
      {"Z0000003", "G0001002", "0xZ0000003 (Unknown Device)", "0xG0001002 (Unknown Device)"},
      {" 0000003", "+0001002", "0x 0000003 (Unknown Device)", "0x+0001002 (Unknown Device)"},
      // Beyond the signed 32-bit range: no known device, whatever the lowest byte says.
      {"80000003", "80001002", "0x80000003 (Unknown Device)", "0x80001002 (Unknown Device)"},
      {"FFFFFF01", "FFFFFFFF", "0xFFFFFF01 (Unknown Device)", "0xFFFFFFFF (Unknown Device)"},
      {"7FFFFF01", "7FFFFFFF", "0x7FFFFF01 (Analog TX)", "0x7FFFFFFF (Unknown Device)"},
  };
  for (const Case& c : cases) {
    const std::string line = headerWith(c.target, c.subDevice);
    SCOPED_TRACE(line);
    const std::optional<HeaderIds> ids = decodeHeaderIds(line);
    // Fatal, because the next lines dereference the optional.
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->targetHwId, c.targetText);
    EXPECT_EQ(ids->subDeviceId, c.subDeviceText);
  }
}

TEST(DecodeHeaderIds, NeedsAHeaderOfAtLeastThirtyCharacters) {
  struct Case {
    std::string_view line;
    bool decoded;
  };
  const Case cases[] = {
      {"S00B0000000000030000100201F", false},  // 27
      {"S00C0000000000030000100201DD", false},  // 28
      {"S00C0000000000030000100201DDF", false},  // 29
      {"S00C0000000000030000100201DDFF", true},  // 30
      {"S00F0000000000030000100244454D4FB6", true},
      {"s00f0000000000030000100244454d4fb6", true},
      // Only a header carries the identifiers.
      {"S1131000000000030000100244454D4FB6", false},
      {"/*0F0000000000030000100244454D4FB6", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const std::optional<HeaderIds> ids = decodeHeaderIds(c.line);
    EXPECT_EQ(ids.has_value(), c.decoded);
    // Lines that decode carry the same two identifiers, so one pair of texts serves them all. The
    // check also avoids reading an empty optional after a failed expectation.
    if (ids) {
      EXPECT_EQ(ids->targetHwId, "0x00000003 (Digital TX)");
      EXPECT_EQ(ids->subDeviceId, "0x00001002 (PIC)");
    }
  }
}

}  // namespace
}  // namespace pyrelle
