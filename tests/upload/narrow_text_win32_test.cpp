// Narrow device and record text entering the UTF-8 log on Windows: every byte is read in the
// system's ANSI code page. Run with an English locale (see CMakeLists.txt): code page 1252.

#include "upload/narrow_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pyrelle {
namespace {

struct NarrowCase {
  const char* name;
  std::string narrow;
  std::string log;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }

const NarrowCase kCases[] = {
    {"Ascii", "/* ready */", "/* ready */"},
    {"ControlBytesKept", std::string("a\0b\x1b[2J", 7), std::string("a\0b\x1b[2J", 7)},
    {"DegreeSign", "25\xB0" "C", "25\xC2\xB0" "C"},
    {"EuroSign", "\x80", "\xE2\x82\xAC"},
    {"LatinLetter", "caf\xE9!", "caf\xC3\xA9!"},
    {"Utf8BytesAreTwoCharacters", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
    {"FfByte", "\xFF", "\xC3\xBF"},
    {"Empty", "", ""},
};

class AppendNarrowText : public testing::TestWithParam<NarrowCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 1252u) << "run with an English locale (LC_ALL=en_US.UTF-8)";
  }
};

TEST_P(AppendNarrowText, AppendsTheAnsiTextAsUtf8AfterWhatIsThere) {
  std::string log = "Recieved: ";
  appendNarrowText(log, GetParam().narrow);
  EXPECT_EQ(log, "Recieved: " + GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(CodePage1252, AppendNarrowText, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle
