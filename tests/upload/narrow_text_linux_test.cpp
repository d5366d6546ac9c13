// Narrow device and record text entering the UTF-8 log.

#include "upload/narrow_text.h"

#include <ostream>
#include <gtest/gtest.h>

#include <string>

namespace pyrelle {
namespace {

// Runs byte strings through appendNarrowText and compares the resulting log. Each table row pairs
// input bytes with the text they should add, and one parameterised test takes every row.
struct NarrowCase {
  const char* name;
  std::string narrow;
  std::string log;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }

const std::string kFffd = "\xEF\xBF\xBD";

// Each rejected byte gets its own U+FFFD, not each broken sequence: the cut-off E2 82 gives two
// and the surrogate ED A0 80 gives three. ControlBytesKept passes the length 7 because the
// embedded NUL would otherwise end the string after "a".
const NarrowCase kCases[] = {
    {"Ascii", "/* ready */", "/* ready */"},
    {"ControlBytesKept", std::string("a\0b\x1b[2J", 7), std::string("a\0b\x1b[2J", 7)},
    {"WellFormedUtf8Kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"Latin1ByteReplaced", "caf\xE9!", "caf" + kFffd + "!"},
    {"LoneContinuationReplaced", "\x80x", kFffd + "x"},
    {"TruncatedAtEndReplaced", "ok\xE2\x82", "ok" + kFffd + kFffd},
    {"OverlongReplaced", "\xC0\xAF", kFffd + kFffd},
    {"OverlongThreeBytesReplaced", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
    {"SurrogateReplaced", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    {"AboveUnicodeReplaced", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"HighestCodePointKept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"FfByteReplaced", "\xFF", kFffd},
    {"Empty", "", ""},
};

class AppendNarrowText : public testing::TestWithParam<NarrowCase> {};

TEST_P(AppendNarrowText, AppendsValidUtf8AfterWhatIsThere) {
  // The log starts non-empty so that overwriting it would fail; for the Empty case this text must
  // stay unchanged.
  std::string log = "Recieved: ";
  appendNarrowText(log, GetParam().narrow);
  EXPECT_EQ(log, "Recieved: " + GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Bytes, AppendNarrowText, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle
