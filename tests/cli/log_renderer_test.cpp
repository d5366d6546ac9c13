/*
 * Scripts sequences of window-log operations against a LogRenderer whose sink appends to a string,
 * and compares that string after each step. The steps of a case run in order on one renderer, so
 * the outcome of a step depends on those before it. Setting a log writes just the part not yet
 * written. A progress line is held back until a finish or an append makes it final, and a later
 * log replaces it unseen. A log that does not continue what was written follows it in full.
 */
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
  // Everything the sink has received since the case began, not this step's share, so lost or
  // repeated text shows up as a mismatch.
  std::string writtenSoFar;
  std::string progressLine = "";  // Set only: the progress line shown below `text`
};

struct RenderCase {
  const char* name;
  std::vector<Step> steps;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

const std::string kOpening = "Opening: /srv/img/app.s19\n";
// Repeats kOpening word for word at its start, and kReady and kWarning build on this text in turn.
// The cases rely on these prefixes: if one stopped matching, a continuation would become a new
// log.
const std::string kHandshake =
    "Opening: /srv/img/app.s19\nPort: COM3.\nSent:    Initiate program upload\n"
    "Recieved: ACK\nSent:    File header information (S0)\n";
const std::string kReady = kHandshake + "Recieved: READY_TX\n";
const std::string kWarning = kReady + "WARNING: Bad checksum on record 2.\n";
// The leading newline belongs to the progress text, so it is expected in the output too once the
// line becomes final.
const std::string kRecord2 = "\nSending file... record 2/3(bytes 24/40)\n";
const std::string kRecord3 = "\nSending file... record 3/3(bytes 40/40)\n";

class LogRendererTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(LogRendererTest, WritesEachFinalPartOnceAndAtOnce) {
  std::string written;
  // The sink holds `written` by reference, so the string is declared first and outlives the
  // renderer.
  LogRenderer renderer([&written](std::string_view text) { written += text; });
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    switch (step.kind) {
      case Step::Set: renderer.setLog(step.text, step.progressLine); break;
      case Step::Append: renderer.appendLog(step.text); break;
      case Step::Finish: renderer.finish(); break;
    }
    EXPECT_EQ(written, step.writtenSoFar) << "after step " << i;
  }
}

// In the last case the log shrinks from kReady to kHandshake. Written text cannot be taken back,
// so the shorter log is expected whole behind the longer one: kReady + kHandshake.
INSTANTIATE_TEST_SUITE_P(
    Uploads, LogRendererTest,
    ::testing::Values(
        RenderCase{"NormalModeHoldsBackTheProgressLine",
                   {{Step::Set, kOpening, kOpening},
                    {Step::Set, kHandshake, kHandshake},
                    {Step::Set, kReady, kReady},
                    {Step::Set, kReady, kReady, kRecord2},
                    {Step::Set, kWarning, kWarning, kRecord2},
                    {Step::Set, kWarning, kWarning, kRecord3},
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
                   {{Step::Set, kReady, kReady, kRecord2},
                    {Step::Finish, "", kReady + kRecord2}}},
        RenderCase{"TextAppendedAfterAProgressLineKeepsIt",
                   {{Step::Set, kReady, kReady, kRecord2},
                    {Step::Append, "Transfer successful.\n",
                     kReady + kRecord2 + "Transfer successful.\n"}}},
        // Only the line given as progress waits: the log's wording is never parsed.
        RenderCase{"TextThatReadsLikeAProgressLineIsFinal",
                   {{Step::Set, kReady + kRecord2, kReady + kRecord2},
                    {Step::Set, kReady + kRecord2 + "WARNING: x\n",
                     kReady + kRecord2 + "WARNING: x\n"}}},
        RenderCase{"AReplacementThatDoesNotContinueIsANewLog",
                   {{Step::Set, kHandshake, kHandshake},
                    {Step::Set, kOpening, kHandshake + kOpening},
                    {Step::Set, kOpening + "Port: COM3.\n",
                     kHandshake + kOpening + "Port: COM3.\n"}}},
        RenderCase{"ALogCutBackBelowWhatWasWrittenIsANewLog",
                   {{Step::Set, kReady, kReady},
                    {Step::Set, kHandshake, kReady + kHandshake}}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle::cli
