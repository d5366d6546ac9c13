#include "cli/line_prefixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyrelle::cli {
namespace {

// Each piece handed over must be whole lines, each led by the prefix.
TEST(LinePrefixerTest, HandsOverWholePrefixedLinesOnlyAndEndsAnOpenLineAtFinish) {
  std::vector<std::string> pieces;
  LinePrefixer prefixer("COM3: ", [&](std::string_view text) { pieces.emplace_back(text); });

  prefixer.append("Opening: /a.s19\nPort: CO");
  prefixer.append("M3.\n");
  prefixer.append("\nSent:    Initiate");
  prefixer.append(" program upload\nRecieved: ACK\n");
  prefixer.append("Transfer");
  EXPECT_EQ(pieces, (std::vector<std::string>{
                        "COM3: Opening: /a.s19\n",
                        "COM3: Port: COM3.\n",
                        "COM3: \n",
                        "COM3: Sent:    Initiate program upload\nCOM3: Recieved: ACK\n"}));
  prefixer.finish();
  EXPECT_EQ(pieces.back(), "COM3: Transfer\n");
  prefixer.finish();  // nothing more to end
  EXPECT_EQ(pieces.size(), 5U);
}

}  // namespace
}  // namespace pyrelle::cli
