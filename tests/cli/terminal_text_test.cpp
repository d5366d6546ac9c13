#include "cli/terminal_text.h"

#include <ostream>
#include <gtest/gtest.h>

#include <string>

namespace pyrelle::cli {
namespace {

struct VisibleCase {
  std::string text;
  std::string shown;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VisibleCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class VisibleTextTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTextTest, ShowsControlCharactersInsteadOfSendingThem) {
  EXPECT_EQ(visibleText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleTextTest,
    ::testing::Values(
        // Plain text, line ends and tabs pass.
        VisibleCase{"Recieved: ACK\n", "Recieved: ACK\n"},
        VisibleCase{"a\tb\n", "a\tb\n"},
        // An escape sequence that would clear the screen, CR, BEL, NUL, DEL.
        VisibleCase{"/* \x1b[2J */", "/* ^[[2J */"},
        VisibleCase{"over\rwrite\a", "over^Mwrite^G"},
        VisibleCase{std::string("a\0b", 3), "a^@b"},
        VisibleCase{"x\x7fy", "x^?y"},
        // UTF-8 text stays; the C1 control CSI (U+009B) does not.
        VisibleCase{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c",
                    "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c"},
        VisibleCase{"\xc2\x9b" "2J", "\\u009b2J"},
        VisibleCase{"\xc2\xa0", "\xc2\xa0"},
        // Bytes that are not UTF-8: a bare CSI byte, a cut sequence, an overlong form, a surrogate.
        VisibleCase{"\x9b" "2J", "\\x9b2J"},
        VisibleCase{"\xe2\x82", "\\xe2\\x82"},
        VisibleCase{"\xc0\xaf", "\\xc0\\xaf"},
        VisibleCase{"\xed\xa0\x80", "\\xed\\xa0\\x80"}));

}  // namespace
}  // namespace pyrelle::cli
