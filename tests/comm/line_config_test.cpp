#include "comm/line_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pyrelle {
namespace {

TEST(LineConfig, FormatsTheTextFromTheSettings) {
  CommSettings settings;
  settings.init(1, 1);
  EXPECT_EQ(formatLineConfig(settings), "baud=9600 parity=N data=8 stop=1");
  settings.setBaud(115200);
  settings.setParity("parity=E");
  EXPECT_EQ(formatLineConfig(settings), "baud=115200 parity=E data=8 stop=1");
}

struct ParseCase {
  const char* text;
  bool usable;
  std::int32_t baud;
  Parity parity;
  int dataBits;
  int stopBits;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

ParseCase rejected(const char* text) { return ParseCase{text, false, 0, Parity::None, 0, 0}; }

class ParseLineConfig : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseLineConfig, ReadsOrRejectsTheWholeText) {
  const ParseCase& c = GetParam();
  const std::optional<LineConfig> line = parseLineConfig(c.text);
  ASSERT_EQ(line.has_value(), c.usable) << c.text;
  if (line) {
    EXPECT_EQ(line->baudRate, c.baud);
    EXPECT_EQ(line->parity, c.parity);
    EXPECT_EQ(line->dataBits, c.dataBits);
    EXPECT_EQ(line->stopBits, c.stopBits);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LineConfig, ParseLineConfig,
    testing::Values(ParseCase{"baud=9600 parity=N data=8 stop=1", true, 9600, Parity::None, 8, 1},
                    ParseCase{"baud=19200 parity=e data=7 stop=2", true, 19200, Parity::Even, 7, 2},
                    ParseCase{"BAUD=300 Parity=O DATA=5 STOP=1", true, 300, Parity::Odd, 5, 1},
                    ParseCase{"  baud=9600   parity=N\tdata=8 stop=1 ", true, 9600, Parity::None,
                              8, 1},
                    ParseCase{"baud=9600 data=8 stop=1 data=6", true, 9600, Parity::None, 6, 1},
                    ParseCase{"baud=9600", true, 9600, Parity::None, 8, 1},
                    rejected("parity=N data=8 stop=1"),
                    rejected("baud=abc parity=N data=8 stop=1"),
                    rejected("baud=-9600 parity=N data=8 stop=1"),
                    rejected("baud=0 parity=N data=8 stop=1"),
                    rejected("baud=99999999999 parity=N data=8 stop=1"),
                    rejected("baud=9600 parity=M data=8 stop=1"),
                    rejected("baud=9600 parity= data=8 stop=1"),
                    rejected("baud=9600 parity=N data=9 stop=1"),
                    rejected("baud=9600 parity=N data=4 stop=1"),
                    rejected("baud=9600 parity=N data=8 stop=1.5"),
                    rejected("baud=9600 parity=N data=8 stop=3"),
                    rejected("baud=9600 N data=8 stop=1"),
                    rejected("baud=9600 xon=on data=8 stop=1"),
                    rejected("")));

}  // namespace
}  // namespace pyrelle
