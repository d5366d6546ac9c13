/*
 * Checks how the simulator's command line becomes a SimOptions value, and which message a refused
 * one gives. An accepted command line is parsed and then flattened by the describe overloads, so
 * one string comparison covers the settings, the actions and the order of the actions. A refused
 * one is compared by the exact text parseSimOptions returns, where an empty string means success.
 * Two further tests hold the help text against the list of option names and check the escaping
 * that describe relies on to show raw bytes.
 */
#include "devicesim/devicesim_options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pyrelle::sim {
namespace {

// The two special places share the unsigned type with ordinary record numbers, so they are tested
// before the value is printed as a number.
std::string place(unsigned at) {
  if (at == kEndRecord) return "end";
  if (at == kProgramRequest) return "pgm";
  return std::to_string(at);
}

// Everything an action holds, as one text.
std::string describe(const RecordAction& a) {
  // The place is written unconditionally. The other fields appear only when set, so an expected
  // text names just what an option changed, and a field set by mistake shows up as extra words.
  std::string text = "at=" + place(a.at);
  if (a.upload != 0) text += " upload=" + std::to_string(a.upload);
  if (a.resends != 0) text += " resends=" + std::to_string(a.resends);
  for (const auto& reply : a.before) text += " before=\"" + printableText(reply) + "\"";
  if (a.babble != 0) text += " babble=" + std::to_string(a.babble);
  if (a.delay.count() != 0) text += " delay=" + std::to_string(a.delay.count()) + "ms";
  if (a.byteInterval.count() != 0)
    text += " interval=" + std::to_string(a.byteInterval.count()) + "ms";
  // Tests whether an answer is present, not whether it has text: an empty one would still show as
  // answer="".
  if (a.answer) text += " answer=\"" + printableText(*a.answer) + "\"";
  if (a.silent) text += " silent";
  if (a.hangUp) text += " hang-up";
  // The blind count is written even when it is zero, so "3:50" gives blind=50 and a plain "end"
  // gives blind=0.
  if (a.stopReading) text += " stop-reading blind=" + std::to_string(a.blindReadyTx);
  return text;
}

// Writes the settings that exist once on the first line, then one line per action through the
// other overload. Actions keep their stored order, so the tests also pin the order in which the
// parser adds them.
std::string describe(const SimOptions& o) {
  const DeviceBehaviour& b = o.behaviour;
  // Indexed by the numeric value of the program mode, so the words must follow the order of the
  // enumerators. A mode added without a word here would read past the end of the array.
  static const char* const modes[] = {"accept", "deny", "not-supported", "silent", "partial"};
  std::string text = "mode=" + std::string(modes[static_cast<int>(b.programMode)]) +
                     " partial=\"" + printableText(b.partialAnswer) + "\"" +
                     (b.instant ? " instant" : " paced") + " baud=" + std::to_string(b.baudRate) +
                     (b.upperCase ? " upper-case" : "") +
                     " noise=\"" +
                     printableText(b.noise) + "\" seed=" + std::to_string(b.babbleSeed) +
                     " record-file=\"" + b.recordFile + "\" port-dir=\"" + o.portDir +
                     "\" com=" + std::to_string(o.comNumber);
  if (o.help) text += " help";
  if (o.version) text += " version";
  for (const auto& a : b.actions) text += "\n" + describe(a);
  return text;
}

// The text for an empty command line. It has no line break at its end, because each action line
// appended to it brings its own in front.
const std::string kDefaults =
    "mode=accept partial=\"~pg\" paced baud=9600 noise=\"\" seed=1 record-file=\"\" port-dir=\"\" com=1";

struct ParseCase {
  std::vector<std::string> args;
  std::string expected;
};

// GoogleTest finds this overload through the namespace of its argument and shows a failing case by
// its command line instead of by the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class ParseOptions : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptions, FillsTheBehaviour) {
  SimOptions options;
  // A refused command line stops the case here and shows its message, before the options are
  // compared.
  ASSERT_EQ(parseSimOptions(GetParam().args, options), "");
  EXPECT_EQ(describe(options), GetParam().expected);
}

// Values may follow as the next argument or after "=". Delays are given in seconds and held in
// milliseconds: "5:6" becomes 6000ms and "pgm:0.5" becomes 500ms. "--resend end" without a count
// means one resend. "--error" puts an "e" before its code, while "--reply" keeps its text as
// given. In the last case "--upload 2" also marks the "--silent 3" that stands before it, so its
// position does not limit it to later actions.
INSTANTIATE_TEST_SUITE_P(
    Args, ParseOptions,
    ::testing::Values(
        ParseCase{{}, kDefaults},
        ParseCase{{"--port-dir", "/tmp/p", "--com=12", "--instant", "--record-file", "r.s19",
                   "--seed", "7", "--noise", "\\r\\n \\x01"},
                  "mode=accept partial=\"~pg\" instant baud=9600 noise=\"\\r\\n \\x01\" seed=7 "
                  "record-file=\"r.s19\" port-dir=\"/tmp/p\" com=12"},
        ParseCase{{"--baud", "115200"},
                  "mode=accept partial=\"~pg\" paced baud=115200 noise=\"\" seed=1 "
                  "record-file=\"\" port-dir=\"\" com=1"},
        ParseCase{{"--upper-case"},
                  "mode=accept partial=\"~pg\" paced baud=9600 upper-case noise=\"\" seed=1 "
                  "record-file=\"\" port-dir=\"\" com=1"},
        ParseCase{{"--program-mode", "partial", "--partial-answer", "~pgm"},
                  "mode=partial partial=\"~pgm\" paced baud=9600 noise=\"\" seed=1 record-file=\"\" "
                  "port-dir=\"\" com=1"},
        ParseCase{{"--program-mode=not-supported", "--help", "--version"},
                  "mode=not-supported partial=\"~pg\" paced baud=9600 noise=\"\" seed=1 record-file=\"\" "
                  "port-dir=\"\" com=1 help version"},
        ParseCase{{"--resend", "4:1000", "--resend", "end", "--ack-wait", "5:007",
                   "--warning", "2:FE0000", "--comment", "3: <b>ready</b> ", "--send",
                   "pgm:\\r\\nN", "--babble", "pgm:100"},
                  kDefaults +
                      "\nat=4 resends=1000\nat=end resends=1\nat=5 before=\"t007\""
                      "\nat=2 before=\"wFE0000\"\nat=3 before=\"/* <b>ready</b> */\""
                      "\nat=pgm before=\"\\r\\nN\"\nat=pgm babble=100"},
        ParseCase{{"--delay", "5:6", "--slow", "pgm:0.5", "--error", "end:001001", "--reply",
                   "2:E00100a", "--ready-at-end", "--silent", "7", "--hang-up", "pgm",
                   "--stop-reading", "3:50", "--stop-reading", "end"},
                  kDefaults +
                      "\nat=5 delay=6000ms\nat=pgm interval=500ms"
                      "\nat=end answer=\"e001001\"\nat=2 answer=\"E00100a\""
                      "\nat=end answer=\"n\"\nat=7 silent\nat=pgm hang-up"
                      "\nat=3 stop-reading blind=50\nat=end stop-reading blind=0"},
        ParseCase{{"--silent", "3", "--upload", "2", "--error", "1:001005"},
                  kDefaults + "\nat=3 upload=2 silent\nat=1 upload=2 answer=\"e001005\""}));

struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class BadOptions : public ::testing::TestWithParam<ErrorCase> {};

// Only the returned message is checked. What a refused command line leaves in the options is not
// pinned here.
TEST_P(BadOptions, AreRefusedWithAMessage) {
  SimOptions options;
  EXPECT_EQ(parseSimOptions(GetParam().args, options), GetParam().message);
}

// In "--com 3 4" the 3 is taken as the value and the 4 is then refused as an option of its own.
// The places allowed differ by option: "pgm" is refused for "--resend" but offered for "--silent".
// Messages quote the value in escaped form, so the single backslash of "2:\q" comes back doubled.
INSTANTIATE_TEST_SUITE_P(
    Args, BadOptions,
    ::testing::Values(
        ErrorCase{{"--bogus"}, "unknown option '--bogus'"},
        ErrorCase{{"COM1"}, "unknown option 'COM1'"},
        ErrorCase{{"--com"}, "option --com needs a value"},
        ErrorCase{{"--com", "3", "4"}, "unknown option '4'"},
        ErrorCase{{"--port-dir", "/tmp/p", "--noise"}, "option --noise needs a value"},
        ErrorCase{{"--instant=1"}, "option --instant takes no value"},
        ErrorCase{{"--upper-case=yes"}, "option --upper-case takes no value"},
        ErrorCase{{"--com", "0"}, "invalid value '0' for --com: N is a number from 1 to 512"},
        ErrorCase{{"--baud", "14400"},
                  "invalid value '14400' for --baud: RATE is 1200, 2400, 4800, 9600, 19200, "
                  "38400, 57600, 115200, 230400, 460800 or 921600"},
        ErrorCase{{"--baud", "fast"},
                  "invalid value 'fast' for --baud: RATE is 1200, 2400, 4800, 9600, 19200, "
                  "38400, 57600, 115200, 230400, 460800 or 921600"},
        ErrorCase{{"--program-mode", "maybe"},
                  "invalid value 'maybe' for --program-mode: MODE is accept, deny, "
                  "not-supported, silent or partial"},
        ErrorCase{{"--error", "end:00100"},
                  "invalid value 'end:00100' for --error: CCCCCC is 6 hexadecimal digits"},
        ErrorCase{{"--warning", "2:00100G"},
                  "invalid value '2:00100G' for --warning: CCCCCC is 6 hexadecimal digits"},
        ErrorCase{{"--ack-wait", "3"},
                  "invalid value '3' for --ack-wait: expected PLACE:VALUE"},
        ErrorCase{{"--resend", "pgm:2"},
                  "invalid value 'pgm:2' for --resend: PLACE is a record number from 1 or "
                  "\"end\""},
        ErrorCase{{"--silent", "0"},
                  "invalid value '0' for --silent: PLACE is a record number from 1, \"end\" or "
                  "\"pgm\""},
        ErrorCase{{"--silent", "3:1"}, "invalid value '3:1' for --silent: expected PLACE alone"},
        ErrorCase{{"--send", "2:\\q"},
                  "invalid value '2:\\\\q' for --send: bad escape (use \\r \\n \\t \\\\ \\xHH)"},
        ErrorCase{{"--delay", "2:-1"},
                  "invalid value '2:-1' for --delay: SECONDS is a number from 0 to 86400"},
        ErrorCase{{"--noise", "\\x4"},
                  "invalid value '\\\\x4' for --noise: bad escape (use \\r \\n \\t \\\\ \\xHH)"}));

// Every option the parser takes is explained by --help.
TEST(SimHelp, ExplainsEveryOption) {
  const std::string help = simHelpText();
  for (const std::string& name : simOptionNames()) {
    // The line break and two spaces in front, and the space or line end behind, make the name
    // match only as an entry of its own. Without the end, "--com" would be found in the line of
    // "--comment".
    const bool listed = help.find("\n  " + name + " ") != std::string::npos ||
                        help.find("\n  " + name + "\n") != std::string::npos;
    // EXPECT lets the loop go on, so one run reports all the names that lack an entry.
    EXPECT_TRUE(listed) << name;
  }
}

TEST(PrintableText, EscapesEverythingButPrintableAscii) {
  // The length is given because the text holds a zero byte, where a plain C string would end. The
  // 15 counts that byte and the 0xFF after it, so it must change together with the text.
  EXPECT_EQ(printableText(std::string("a\"b\\c\r\n\t\x1b[31m\x00\xff", 15)),
            "a\\\"b\\\\c\\r\\n\\t\\x1B[31m\\x00\\xFF");
}

}  // namespace
}  // namespace pyrelle::sim
