#include "cli/log_renderer.h"

#include <ostream>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyrelle::cli {
namespace {

// One window-log operation and the text that must have been written once it is done.
struct Step {
  enum Kind { Set, Append, Finish } kind;
  std::string text;
  std::string writtenSoFar;
};

struct RenderCase {
  const char* name;
  std::vector<Step> steps;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

const std::string kOpening = "Opening: /srv/img/app.s19\n";
const std::string kHandshake =
    "Opening: /srv/img/app.s19\nPort: COM3.\nSent:    Initiate program upload\n"
    "Recieved: ACK\nSent:    File header information (S0)\n";
const std::string kReady = kHandshake + "Recieved: READY_TX\n";
const std::string kWarning = kReady + "WARNING: Bad checksum on record 2.\n";

class LogRendererTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(LogRendererTest, WritesEachFinalPartOnceAndAtOnce) {
  std::string written;
  LogRenderer renderer([&written](std::string_view text) { written += text; });
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    switch (step.kind) {
      case Step::Set: renderer.setLog(step.text); break;
      case Step::Append: renderer.appendLog(step.text); break;
      case Step::Finish: renderer.finish(); break;
    }
    EXPECT_EQ(written, step.writtenSoFar) << "after step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, LogRendererTest,
    ::testing::Values(
        RenderCase{"NormalModeHoldsBackTheProgressLine",
                   {{Step::Set, kOpening, kOpening},
                    {Step::Set, kHandshake, kHandshake},
                    {Step::Set, kReady, kReady},
                    {Step::Set, kReady + "\nSending file... record 2/3(bytes 24/40)\n", kReady},
                    {Step::Set, kWarning + "\nSending file... record 2/3(bytes 24/40)\n",
                     kWarning},
                    {Step::Set, kWarning + "\nSending file... record 3/3(bytes 40/40)\n",
                     kWarning},
                    {Step::Set, kWarning + "Transfer successful.\n",
                     kWarning + "Transfer successful.\n"},
                    {Step::Finish, "", kWarning + "Transfer successful.\n"}}},
        RenderCase{"VerboseAppendsAreFinalAtOnce",
                   {{Step::Set, kOpening, kOpening},
                    {Step::Set, kHandshake, kHandshake},
                    {Step::Append, "Sending: S00F000000000300001002AABBCC00\n",
                     kHandshake + "Sending: S00F000000000300001002AABBCC00\n"},
                    {Step::Append, "Recieved: n\nRecieved: READY_TX\n",
                     kHandshake + "Sending: S00F000000000300001002AABBCC00\n"
                                  "Recieved: n\nRecieved: READY_TX\n"}}},
        RenderCase{"ALogLeftEndingInAProgressLineIsFinalAtTheEnd",
                   {{Step::Set, kReady + "\nSending file... record 2/3(bytes 24/40)\n", kReady},
                    {Step::Finish, "",
                     kReady + "\nSending file... record 2/3(bytes 24/40)\n"}}},
        RenderCase{"TextAppendedAfterAProgressLineKeepsIt",
                   {{Step::Set, kReady + "\nSending file... record 2/3(bytes 24/40)\n", kReady},
                    {Step::Append, "Transfer successful.\n",
                     kReady + "\nSending file... record 2/3(bytes 24/40)\n"
                              "Transfer successful.\n"}}},
        RenderCase{"AReplacementThatDoesNotContinueIsANewLog",
                   {{Step::Set, kHandshake, kHandshake},
                    {Step::Set, kOpening, kHandshake + kOpening},
                    {Step::Set, kOpening + "Port: COM3.\n",
                     kHandshake + kOpening + "Port: COM3.\n"}}},
        RenderCase{"ALogCutBackBelowWhatWasWrittenIsANewLog",
                   {{Step::Set, kReady, kReady},
                    {Step::Set, kHandshake, kReady + kHandshake}}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

struct TailCase {
  std::string text;
  std::size_t length;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class TrailingProgressLineTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(TrailingProgressLineTest, FindsOnlyACompleteProgressLineAtTheEnd) {
  EXPECT_EQ(LogRenderer::trailingProgressLineLength(GetParam().text), GetParam().length)
      << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrailingProgressLineTest,
    ::testing::Values(
        TailCase{"A\n\nSending file... record 2/300(bytes 36/5680)\n", 45},
        TailCase{"\nSending file... record 12/12(bytes 9/9)\n", 41},
        TailCase{"A\n", 0},
        TailCase{"", 0},
        // Not the end of the log, or not the exact form: final text.
        TailCase{"\nSending file... record 2/3(bytes 24/40)\nTransfer successful.\n", 0},
        TailCase{"\nSending file... record 2/3(bytes 24/40)", 0},
        TailCase{"Sending file... record 2/3(bytes 24/40)\n", 0},
        TailCase{"\nSending file... record 2/3 (bytes 24/40)\n", 0},
        TailCase{"\nSending file... record /3(bytes 24/40)\n", 0},
        TailCase{"\nSending file... record 2/3(bytes 24/4x)\n", 0}));

}  // namespace
}  // namespace pyrelle::cli
