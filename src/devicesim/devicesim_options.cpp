/*
 * Turns the simulator's command line into a SimOptions and builds the help text. One table drives
 * the parsing: parseSimOptions registers a CLI11 option per table entry, and CLI11 calls the
 * entry's function as it meets the option, so settings and actions land in the result while
 * parsing is still under way. A value that fails its check goes to refuse, whose exception
 * parseSimOptions turns into the returned message. Actions pile up in command-line order and get
 * their upload number once parsing is over.
 */
#include "devicesim/devicesim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <CLI/CLI.hpp>

#include "comm/comm_settings.h"
#include "comm/line_config.h"
#include "comm/port_resolver.h"
#include "text/hex_digit.h"

namespace pyrelle::sim {
namespace {

// Checks the text without turning it into a number, because callers pass the digits on as typed:
// "001000" keeps its leading zeros.
bool allHex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!isHexDigit(c)) return false;
  return true;
}

// Takes plain decimal digits, so a sign, a blank or "0x" gives nullopt. Zero passes; callers that
// count from 1 refuse it themselves.
std::optional<unsigned long> parseCount(const std::string& text, unsigned long max) {
  // Ten digits reach 9,999,999,999, which a 64-bit unsigned long holds, so the sum can't wrap
  // before it is compared with max. Leading zeros count towards the length.
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> parseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtod reports a range error through errno but doesn't clear it on success, so an old error
  // would otherwise look like a new one.
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // The end check turns away trailing text such as "5s"; isfinite turns away "nan", for which both
  // range comparisons are false.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 86400)
    return std::nullopt;
  // Rounds to the nearest millisecond: "0.5" gives 500 and "0.0004" gives 0. The limit above keeps
  // the result at 86,400,000 or less.
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// Decodes in a single pass, so an escaped backslash can't start another escape: \\n gives a
// backslash and the letter n, not a line feed.
std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    // Steps onto the character after the backslash; a lone backslash at the end has none and makes
    // the whole text invalid.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'x':
        // i stands on the x, so both digits exist only if i + 2 is inside the text. For \x41, i is
        // 1 and the size is 4, so index 3 is inside, and 4 * 16 + 1 = 65 gives 'A'.
        if (i + 2 >= text.size()) return std::nullopt;
        if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
        out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
        // Moves to the second digit; the loop's own ++i then passes it.
        i += 2;
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// PLACE: a record number from 1, "end", or "pgm" when allowed.
std::optional<unsigned> parsePlace(const std::string& text, bool pgmAllowed) {
  if (text == "end") return kEndRecord;
  if (text == "pgm") return pgmAllowed ? std::optional<unsigned>(kProgramRequest) : std::nullopt;
  // The limit fits a 32-bit unsigned, so the cast below keeps the number whole.
  const auto number = parseCount(text, 4'000'000'000UL);
  if (!number || *number == 0) return std::nullopt;
  return static_cast<unsigned>(*number);
}

// A value an option refuses; the message names the value, the option and the rule.
[[noreturn]] void refuse(const std::string& option, const std::string& value, const char* why) {
  // Escaping the value keeps the message on one line even if the argument holds line breaks.
  // parseSimOptions catches the exception as a ParseError.
  throw CLI::ValidationError("invalid value '" + printableText(value) + "' for " + option + ": " +
                             why);
}

// raw is the part to decode, shown is what the message quotes: options with a PLACE pass their
// whole argument as shown, so the user sees it as typed.
std::string unescaped(const std::string& option, const std::string& raw,
                      const std::string& shown) {
  const auto value = unescape(raw);
  if (!value) refuse(option, shown, "bad escape (use \\r \\n \\t \\\\ \\xHH)");
  return *value;
}

// "PLACE[:VALUE]" split into the action's place and the value, if any.
struct Placed {
  RecordAction action;
  // An empty text and no value differ: "3:" holds an empty string, "3" holds nothing.
  std::optional<std::string> value;
};

// How placed treats the part after the colon: Needed refuses its absence, Forbidden its presence,
// and Optional leaves the caller to pick a default.
enum class PlaceValue { Needed, Optional, Forbidden };

Placed placed(const std::string& option, const std::string& arg, PlaceValue rule,
              bool pgmAllowed = true) {
  Placed result;
  const auto colon = arg.find(':');
  // Splits at the first colon, so a TEXT may hold more of them: "3:a:b" gives the place "3" and
  // the value "a:b".
  if (colon != std::string::npos) result.value = arg.substr(colon + 1);
  if (rule == PlaceValue::Needed && !result.value) refuse(option, arg, "expected PLACE:VALUE");
  // Without a colon the position is npos, and substr(0, npos) takes the whole argument as the
  // place.
  const auto at = parsePlace(arg.substr(0, colon), pgmAllowed);
  if (!at)
    refuse(option, arg,
           pgmAllowed ? "PLACE is a record number from 1, \"end\" or \"pgm\""
                      : "PLACE is a record number from 1 or \"end\"");
  if (rule == PlaceValue::Forbidden && result.value) refuse(option, arg, "expected PLACE alone");
  result.action.at = *at;
  return result;
}

// The status class and code of a report: 6 hexadecimal digits.
const std::string& statusCodeOf(const std::string& option, const std::string& arg,
                                const std::string& value) {
  // The result refers to the caller's string and lives no longer than it; the callers build a new
  // string from it in the same expression.
  if (!allHex(value, 6)) refuse(option, arg, "CCCCCC is 6 hexadecimal digits");
  return value;
}

std::chrono::milliseconds secondsOf(const std::string& option, const std::string& arg,
                                    const std::string& value) {
  const auto seconds = parseSeconds(value);
  if (!seconds) refuse(option, arg, "SECONDS is a number from 0 to 86400");
  return *seconds;
}

// What the options fill in, plus the --upload number applied to every action at the end.
struct Target {
  SimOptions& options;
  // 0 means that no --upload was given. A repeated --upload overwrites the number, so the last one
  // counts for all the actions.
  unsigned long onlyUpload = 0;
  DeviceBehaviour& device() { return options.behaviour; }
  void add(RecordAction action) { options.behaviour.actions.push_back(std::move(action)); }
};

// One option: its name, whether it takes a value, and what it does with the value (for a flag:
// nothing). The actions are added in command-line order: the first given at a place decides.
struct OptionRule {
  const char* name;
  // When false, the option is registered without an argument and an attached value other than
  // "true" is refused.
  bool takesValue;
  // A plain function pointer, so the table's lambdas can't capture anything; what they change has
  // to reach them through t.
  void (*apply)(Target& t, const std::string& option, const std::string& value);
};

const std::vector<OptionRule>& optionRules() {
  using V = const std::string&;
  // Built at the first call and kept for the rest of the run, so parseSimOptions can let its
  // callbacks hold references to the entries.
  static const std::vector<OptionRule> rules = {
      {"--port-dir", true,
       [](Target& t, V option, V value) {
         // An empty portDir stands for no link, so an empty DIR would look as if the option had
         // not been given.
         if (value.empty()) refuse(option, value, "DIR is a folder");
         t.options.portDir = value;
       }},
      {"--com", true,
       [](Target& t, V option, V value) {
         const auto n = parseCount(value, kPortCount);
         if (!n || *n == 0) refuse(option, value, "N is a number from 1 to 512");
         t.options.comNumber = static_cast<int>(*n);
       }},
      {"--instant", false, [](Target& t, V, V) { t.device().instant = true; }},
      {"--baud", true,
       [](Target& t, V option, V value) {
         const std::optional<std::int32_t> rate = standardBaudRate(value);
         if (!rate) {
           refuse(option, value, ("RATE is " + standardBaudRatesText()).c_str());
         }
         t.device().baudRate = static_cast<unsigned>(*rate);
       }},
      {"--record-file", true,
       [](Target& t, V option, V value) {
         if (value.empty()) refuse(option, value, "FILE is a path");
         t.device().recordFile = value;
       }},
      {"--noise", true,
       [](Target& t, V option, V value) { t.device().noise = unescaped(option, value, value); }},
      {"--upper-case", false, [](Target& t, V, V) { t.device().upperCase = true; }},
      {"--upload", true,
       [](Target& t, V option, V value) {
         // Zero is refused because onlyUpload uses it for "not given"; the limit leaves the later
         // cast to unsigned without loss.
         const auto n = parseCount(value, 4'000'000'000UL);
         if (!n || *n == 0) refuse(option, value, "N is a number from 1");
         t.onlyUpload = *n;
       }},
      {"--seed", true,
       [](Target& t, V option, V value) {
         // The limit is the largest std::uint32_t, so the cast loses nothing. Zero is accepted.
         const auto n = parseCount(value, 4'294'967'295UL);
         if (!n) refuse(option, value, "N is a number");
         t.device().babbleSeed = static_cast<std::uint32_t>(*n);
       }},
      {"--help", false, [](Target& t, V, V) { t.options.help = true; }},
      {"--version", false, [](Target& t, V, V) { t.options.version = true; }},
      {"--program-mode", true,
       [](Target& t, V option, V value) {
         static const std::map<std::string, ProgramMode> modes = {
             {"accept", ProgramMode::Accept},
             {"deny", ProgramMode::Deny},
             {"not-supported", ProgramMode::NotSupported},
             {"silent", ProgramMode::Silent},
             {"partial", ProgramMode::Partial}};
         const auto mode = modes.find(value);
         if (mode == modes.end())
           refuse(option, value, "MODE is accept, deny, not-supported, silent or partial");
         t.device().programMode = mode->second;
       }},
      {"--partial-answer", true,
       [](Target& t, V option, V value) {
         // Stores the text without touching programMode, so --program-mode partial has to be given
         // as well to select that mode.
         t.device().partialAnswer = unescaped(option, value, value);
       }},
      {"--resend", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Optional, false);
         // A missing COUNT becomes 1 while a faulty one becomes nullopt, which the next check
         // refuses. "4:1000" ends up as at = 4 and resends = 1000.
         const auto count = p.value ? parseCount(*p.value, 100'000'000UL) : 1UL;
         if (!count || *count == 0) refuse(option, arg, "COUNT is a number from 1");
         p.action.resends = static_cast<unsigned>(*count);
         t.add(std::move(p.action));
       }},
      {"--ack-wait", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         if (!allHex(*p.value, 3)) refuse(option, arg, "NNN is 3 digits");
         // Goes into before, not answer, since the announcement precedes the reply and doesn't
         // replace it. "5:007" queues "t007" at record 5.
         p.action.before.push_back("t" + *p.value);
         t.add(std::move(p.action));
       }},
      {"--warning", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         p.action.before.push_back("w" + statusCodeOf(option, arg, *p.value));
         t.add(std::move(p.action));
       }},
      {"--comment", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         p.action.before.push_back("/*" + unescaped(option, *p.value, arg) + "*/");
         t.add(std::move(p.action));
       }},
      {"--send", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         p.action.before.push_back(unescaped(option, *p.value, arg));
         t.add(std::move(p.action));
       }},
      {"--babble", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         const auto count = parseCount(*p.value, 100'000'000UL);
         if (!count) refuse(option, arg, "COUNT is a number");
         p.action.babble = *count;
         t.add(std::move(p.action));
       }},
      {"--delay", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         p.action.delay = secondsOf(option, arg, *p.value);
         t.add(std::move(p.action));
       }},
      {"--slow", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         p.action.byteInterval = secondsOf(option, arg, *p.value);
         t.add(std::move(p.action));
       }},
      {"--error", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         // Sets answer, so this text takes the place of the usual reply: "end:001001" answers the
         // end record with "e001001".
         p.action.answer = "e" + statusCodeOf(option, arg, *p.value);
         t.add(std::move(p.action));
       }},
      {"--reply", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Needed);
         p.action.answer = unescaped(option, *p.value, arg);
         t.add(std::move(p.action));
       }},
      {"--ready-at-end", false,
       [](Target& t, V, V) {
         // The same action as --reply end:n gives, built directly because a flag has no PLACE to
         // split.
         RecordAction action;
         action.at = kEndRecord;
         action.answer = "n";
         t.add(std::move(action));
       }},
      {"--silent", true,
       [](Target& t, V option, V arg) {
         // Even "3:" is refused here, because the colon alone already makes an empty value.
         auto p = placed(option, arg, PlaceValue::Forbidden);
         p.action.silent = true;
         t.add(std::move(p.action));
       }},
      {"--hang-up", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Forbidden);
         p.action.hangUp = true;
         t.add(std::move(p.action));
       }},
      {"--stop-reading", true,
       [](Target& t, V option, V arg) {
         auto p = placed(option, arg, PlaceValue::Optional);
         const auto count = p.value ? parseCount(*p.value, 1'000'000UL) : 0UL;
         if (!count) refuse(option, arg, "N is a number");
         // Needs its own flag: 0 is a valid count, typed or by default, so blindReadyTx alone
         // couldn't tell that the option was given.
         p.action.stopReading = true;
         p.action.blindReadyTx = static_cast<unsigned>(*count);
         t.add(std::move(p.action));
       }},
  };
  return rules;
}

// The option at the end of the command line whose value is missing, e.g. "--com".
std::string optionNamed(const std::string& arg) { return arg.substr(0, arg.find('=')); }

}  // namespace

// Options are applied as they are met, so after a failure `options` still holds what came before
// the faulty argument, and its new actions have no upload number yet. A caller should use the
// result only when the returned text is empty.
std::string parseSimOptions(const std::vector<std::string>& args, SimOptions& options) {
  Target target{options};
  CLI::App app;
  app.set_help_flag();  // --help is ours: it prints the text below and parsing goes on
  for (const OptionRule& rule : optionRules()) {
    // Capturing rule by reference works beyond this loop turn because it names an element of the
    // static table, not a copy.
    auto* option = app.add_option(rule.name, [&target, &rule](const CLI::results_t& values) {
      const std::string& value = values.at(0);
      // A flag sees "true" when given bare.
      if (!rule.takesValue && value != "true")
        throw CLI::ValidationError(std::string("option ") + rule.name + " takes no value");
      rule.apply(target, rule.name, value);
      return true;
    });
    // Each use is applied where it stands, so the actions keep the command line's order.
    option->trigger_on_parse();
    if (!rule.takesValue) option->expected(0);
  }
  // ExtrasError and ArgumentMismatch derive from ParseError, so their handlers must stand before
  // the general one to be reached.
  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ExtrasError&) {
    return "unknown option '" + printableText(app.remaining().front()) + "'";
  } catch (const CLI::ArgumentMismatch&) {
    // Only the last argument can lack its value: every other one has a next argument to take.
    return "option " + printableText(optionNamed(args.back())) + " needs a value";
  } catch (const CLI::ParseError& e) {  // our own refusals above
    return e.what();
  }
  // Has to wait for the end because --upload may follow the actions it governs: "--silent 3
  // --upload 2" gives the action upload 2. Without --upload the number is 0, for all uploads.
  for (auto& action : options.behaviour.actions)
    action.upload = static_cast<unsigned>(target.onlyUpload);
  return {};
}

std::vector<std::string> simOptionNames() {
  std::vector<std::string> names;
  for (const OptionRule& rule : optionRules()) names.emplace_back(rule.name);
  return names;
}

std::string printableText(const std::string& bytes) {
  std::string out;
  // Reading the bytes as unsigned keeps those from 0x80 up positive, so %02X prints two digits for
  // them and not a sign-extended int.
  for (unsigned char c : bytes) {
    // Escaping the backslash itself lets a reader tell a typed \r from a real carriage return.
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // Holds the four characters and the terminating zero: byte 0x1B becomes \x1B.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Written by hand, not drawn from optionRules, so a new or changed option needs its text edited
// here too.
std::string simHelpText() {
  // In a raw literal, escapes such as \r reach the reader as typed. The literal is interrupted for
  // kLoaderBaudRate so that the printed default follows the constant.
  return R"(Usage: pyrelle-devicesim [OPTION]...
Plays the target device of Pyrelle on a pseudo-terminal and serves uploads, one after the
other, until it gets SIGINT or SIGTERM. On start it prints one line naming the port and the
device path:
  pyrelle-devicesim: COM<N> -> <device path>
and then one line per finished upload. Without options the device is well behaved: it
accepts program mode, answers READY_TX ("n") to the header and every data record and the
success report ("s" + the record count in 8 hexadecimal digits) to the end record, and
keeps to the line rate of )" + std::to_string(kLoaderBaudRate) +
         R"( baud (10 bits per byte). Records arrive without line ends
and are framed by their byte count; a bad checksum is answered with the error report
"e001000", a record that cannot be framed with "e001008". After a success report the byte
"b" is the reboot request.

General:
  --port-dir DIR          make the link DIR/COM<N> to the device (removed on exit), so that
                          with PYRELLE_PORT_DIR=DIR the uploader's COM<N> is this device
  --com N                 the port number N of the link and the start line (default 1)
  --instant               answer at once instead of keeping to the line rate
  --baud RATE             keep to RATE instead, for a host whose --baud asks for it: 1200 to
                          921600 in the standard steps
  --record-file FILE      write the records of the latest upload to FILE, one per line
  --noise TEXT            send TEXT before every reply, e.g. '\r\n' or blanks
  --upper-case            send READY_TX, the resend request and the success report in
                          upper case ("N", "R", "S...")
  --upload N              the actions below apply only to the N-th upload (default: to all)
  --seed N                seed of the random bytes of --babble (default 1)
  --help                  show this text and exit
  --version               show the version and exit

Answer to the program-mode request "~pgm!":
  --program-mode MODE     accept: "~pgm!V" (the default); deny: "~pgm!X";
                          not-supported: "~pgm!?"; silent: no answer;
                          partial: the text of --partial-answer
  --partial-answer TEXT   the answer of --program-mode partial (default "~pg")

Actions at a place. PLACE is a record number (1 is the header record), "end" for the end
record (S7, S8 or S9), or "pgm" for the answer to "~pgm!" (all but --resend). At one place
the steps run in this order: resend requests, replies sent before the answer, random bytes,
delay, then the answer; of several options ending a place, the first given decides.
  --resend PLACE[:COUNT]     ask for the record again ("r") COUNT times (default 1)
  --ack-wait PLACE:NNN       announce ACK_WAIT "tNNN" (3 digits: seconds) before answering
  --warning PLACE:CCCCCC     send the warning report "w" + CCCCCC before answering
                             (status class and code: 6 hexadecimal digits, e.g. 001000)
  --comment PLACE:TEXT       send the comment "/*" + TEXT + "*/" before answering
  --send PLACE:TEXT          send TEXT, byte for byte, before answering
  --babble PLACE:COUNT       send COUNT random bytes before answering
  --delay PLACE:SECONDS      pause before answering
  --slow PLACE:SECONDS       send everything at PLACE one byte every SECONDS
  --error PLACE:CCCCCC       answer with the error report "e" + CCCCCC (ends the upload)
  --reply PLACE:TEXT         answer TEXT instead of the usual answer
  --ready-at-end             answer READY_TX ("n") to the end record instead of the success
                             report
  --silent PLACE             answer nothing; the device then waits for the next "~pgm!"
  --hang-up PLACE            close the line instead of answering; the device serves no more
  --stop-reading PLACE[:N]   send READY_TX N times (default 0), then stop reading the line
                             for good: the host's writes block once the line's buffers fill

TEXT understands the escapes \r \n \t \\ and \xHH. SECONDS may have a fraction (0.5).
Options take their value as the next argument or after "=".

Examples:
  pyrelle-devicesim --port-dir /tmp/ports --com 3 --instant
  pyrelle-devicesim --port-dir /tmp/ports --warning 2:001000 --error end:001001
  pyrelle-devicesim --port-dir /tmp/ports --resend 4:1000 --ack-wait 5:007 --delay 5:6
  pyrelle-devicesim --port-dir /tmp/ports --noise '\r\n' --comment '3: <b>ready</b> '
)";
}

}  // namespace pyrelle::sim
