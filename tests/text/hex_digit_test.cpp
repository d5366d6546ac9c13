// Hexadecimal digits of either case, and the characters around them that are none.

#include "text/hex_digit.h"

#include <gtest/gtest.h>

namespace pyrelle {
namespace {

TEST(HexDigit, ValuesOfBothCases) {
  const char* const digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
  for (const char* set : digits) {
    for (int value = 0; value < 16; ++value) {
      EXPECT_EQ(hexDigitValue(set[value]), value) << set[value];
      EXPECT_TRUE(isHexDigit(set[value])) << set[value];
    }
  }
}

TEST(HexDigit, NeighboursAreNone) {
  for (const char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', 'x', '\xC3'}) {
    EXPECT_EQ(hexDigitValue(c), -1) << static_cast<int>(c);
    EXPECT_FALSE(isHexDigit(c)) << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace pyrelle
