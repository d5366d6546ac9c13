#include "devicesim/devicesim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "comm/port_resolver.h"
#include "text/hex_digit.h"

namespace pyrelle::sim {
namespace {

bool allHex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!isHexDigit(c)) return false;
  return true;
}

std::optional<unsigned long> parseCount(const std::string& text, unsigned long max) {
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
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 86400)
    return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'x':
        if (i + 2 >= text.size()) return std::nullopt;
        if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
        out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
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
  const auto number = parseCount(text, 4'000'000'000UL);
  if (!number || *number == 0) return std::nullopt;
  return static_cast<unsigned>(*number);
}

// Every option, and whether it takes a value.
const std::map<std::string, bool>& optionTable() {
  static const std::map<std::string, bool> table = {
      {"--port-dir", true},     {"--com", true},         {"--instant", false},
      {"--record-file", true},  {"--noise", true},       {"--upload", true},
      {"--seed", true},         {"--help", false},       {"--version", false},
      {"--program-mode", true}, {"--partial-answer", true}, {"--resend", true},
      {"--ack-wait", true},     {"--warning", true},     {"--comment", true},
      {"--send", true},         {"--babble", true},      {"--delay", true},
      {"--slow", true},         {"--error", true},       {"--reply", true},
      {"--ready-at-end", false}, {"--silent", true},     {"--hang-up", true},
      {"--stop-reading", true}, {"--upper-case", false}};
  return table;
}

struct Parser {
  SimOptions& options;
  std::string error;

  bool fail(const std::string& option, const std::string& value, const char* why) {
    error = "invalid value '" + printableText(value) + "' for " + option + ": " + why;
    return false;
  }

  // Splits "PLACE:VALUE"; `valueNeeded` false makes ":VALUE" optional.
  bool place(const std::string& option, const std::string& arg, bool valueNeeded,
             RecordAction& action, std::optional<std::string>& value, bool pgmAllowed = true) {
    const auto colon = arg.find(':');
    const std::string where = arg.substr(0, colon);
    if (colon != std::string::npos) value = arg.substr(colon + 1);
    if (valueNeeded && !value) return fail(option, arg, "expected PLACE:VALUE");
    const auto at = parsePlace(where, pgmAllowed);
    if (!at)
      return fail(option, arg,
                  pgmAllowed ? "PLACE is a record number from 1, \"end\" or \"pgm\""
                             : "PLACE is a record number from 1 or \"end\"");
    action.at = *at;
    return true;
  }

  // `shown` is the argument named in the message.
  bool text(const std::string& option, const std::string& raw, std::string& out,
            const std::string& shown) {
    const auto value = unescape(raw);
    if (!value) return fail(option, shown, "bad escape (use \\r \\n \\t \\\\ \\xHH)");
    out = *value;
    return true;
  }

  bool placeOption(const std::string& option, const std::string& arg) {
    RecordAction action;
    std::optional<std::string> value;
    if (option == "--resend") {
      if (!place(option, arg, false, action, value, false)) return false;
      const auto count = value ? parseCount(*value, 100'000'000UL) : 1UL;
      if (!count || *count == 0) return fail(option, arg, "COUNT is a number from 1");
      action.resends = static_cast<unsigned>(*count);
    } else if (option == "--ack-wait") {
      if (!place(option, arg, true, action, value)) return false;
      if (!allHex(*value, 3)) return fail(option, arg, "NNN is 3 digits");
      action.before.push_back("t" + *value);
    } else if (option == "--warning" || option == "--error") {
      if (!place(option, arg, true, action, value)) return false;
      if (!allHex(*value, 6)) return fail(option, arg, "CCCCCC is 6 hexadecimal digits");
      if (option == "--warning")
        action.before.push_back("w" + *value);
      else
        action.answer = "e" + *value;
    } else if (option == "--comment" || option == "--send" || option == "--reply") {
      if (!place(option, arg, true, action, value)) return false;
      std::string bytes;
      if (!text(option, *value, bytes, arg)) return false;
      if (option == "--comment")
        action.before.push_back("/*" + bytes + "*/");
      else if (option == "--send")
        action.before.push_back(bytes);
      else
        action.answer = bytes;
    } else if (option == "--babble") {
      if (!place(option, arg, true, action, value)) return false;
      const auto count = parseCount(*value, 100'000'000UL);
      if (!count) return fail(option, arg, "COUNT is a number");
      action.babble = *count;
    } else if (option == "--delay" || option == "--slow") {
      if (!place(option, arg, true, action, value)) return false;
      const auto seconds = parseSeconds(*value);
      if (!seconds) return fail(option, arg, "SECONDS is a number from 0 to 86400");
      (option == "--delay" ? action.delay : action.byteInterval) = *seconds;
    } else if (option == "--silent" || option == "--hang-up") {
      if (!place(option, arg, false, action, value)) return false;
      if (value) return fail(option, arg, "expected PLACE alone");
      (option == "--silent" ? action.silent : action.hangUp) = true;
    } else if (option == "--stop-reading") {
      if (!place(option, arg, false, action, value)) return false;
      const auto count = value ? parseCount(*value, 1'000'000UL) : 0UL;
      if (!count) return fail(option, arg, "N is a number");
      action.stopReading = true;
      action.blindReadyTx = static_cast<unsigned>(*count);
    } else {
      return false;
    }
    options.behaviour.actions.push_back(std::move(action));
    return true;
  }

  bool run(const std::vector<std::string>& args) {
    const auto& takesValue = optionTable();
    unsigned long onlyUpload = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string option = args[i];
      std::optional<std::string> inlineValue;
      if (const auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
        inlineValue = option.substr(eq + 1);
        option.resize(eq);
      }
      const auto known = takesValue.find(option);
      if (known == takesValue.end()) {
        error = "unknown option '" + printableText(args[i]) + "'";
        return false;
      }
      std::string value;
      if (known->second) {
        if (inlineValue) {
          value = *inlineValue;
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          error = "option " + option + " needs a value";
          return false;
        }
      } else if (inlineValue) {
        error = "option " + option + " takes no value";
        return false;
      }

      DeviceBehaviour& b = options.behaviour;
      if (option == "--help") {
        options.help = true;
      } else if (option == "--version") {
        options.version = true;
      } else if (option == "--instant") {
        b.instant = true;
      } else if (option == "--upper-case") {
        b.upperCase = true;
      } else if (option == "--port-dir") {
        if (value.empty()) return fail(option, value, "DIR is a folder");
        options.portDir = value;
      } else if (option == "--com") {
        const auto n = parseCount(value, kPortCount);
        if (!n || *n == 0) return fail(option, value, "N is a number from 1 to 512");
        options.comNumber = static_cast<int>(*n);
      } else if (option == "--record-file") {
        if (value.empty()) return fail(option, value, "FILE is a path");
        b.recordFile = value;
      } else if (option == "--noise") {
        if (!text(option, value, b.noise, value)) return false;
      } else if (option == "--upload") {
        const auto n = parseCount(value, 4'000'000'000UL);
        if (!n || *n == 0) return fail(option, value, "N is a number from 1");
        onlyUpload = *n;
      } else if (option == "--seed") {
        const auto n = parseCount(value, 4'294'967'295UL);
        if (!n) return fail(option, value, "N is a number");
        b.babbleSeed = static_cast<std::uint32_t>(*n);
      } else if (option == "--program-mode") {
        static const std::map<std::string, ProgramMode> modes = {
            {"accept", ProgramMode::Accept},
            {"deny", ProgramMode::Deny},
            {"not-supported", ProgramMode::NotSupported},
            {"silent", ProgramMode::Silent},
            {"partial", ProgramMode::Partial}};
        const auto mode = modes.find(value);
        if (mode == modes.end())
          return fail(option, value, "MODE is accept, deny, not-supported, silent or partial");
        b.programMode = mode->second;
      } else if (option == "--partial-answer") {
        if (!text(option, value, b.partialAnswer, value)) return false;
      } else if (option == "--ready-at-end") {
        RecordAction action;
        action.at = kEndRecord;
        action.answer = "n";
        b.actions.push_back(std::move(action));
      } else if (!placeOption(option, value)) {
        return false;
      }
    }
    for (auto& action : options.behaviour.actions)
      action.upload = static_cast<unsigned>(onlyUpload);
    return true;
  }
};

}  // namespace

std::string parseSimOptions(const std::vector<std::string>& args, SimOptions& options) {
  Parser parser{options, {}};
  if (parser.run(args)) return {};
  return parser.error;
}

std::vector<std::string> simOptionNames() {
  std::vector<std::string> names;
  for (const auto& entry : optionTable()) names.push_back(entry.first);
  return names;
}

std::string printableText(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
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
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string simHelpText() {
  return R"(Usage: pyrelle-devicesim [OPTION]...
Plays the target device of Pyrelle on a pseudo-terminal and serves uploads, one after the
other, until it gets SIGINT or SIGTERM. On start it prints one line naming the port and the
device path:
  pyrelle-devicesim: COM<N> -> <device path>
and then one line per finished upload. Without options the device is well behaved: it
accepts program mode, answers READY_TX ("n") to the header and every data record and the
success report ("s" + the record count in 8 hexadecimal digits) to the end record, and
keeps to the line rate of 9600 baud (10 bits per byte). Records arrive without line ends
and are framed by their byte count; a bad checksum is answered with the error report
"e001000", a record that cannot be framed with "e001008". After a success report the byte
"b" is the reboot request.

General:
  --port-dir DIR          make the link DIR/COM<N> to the device (removed on exit), so that
                          with PYRELLE_PORT_DIR=DIR the uploader's COM<N> is this device
  --com N                 the port number N of the link and the start line (default 1)
  --instant               answer at once instead of keeping to the line rate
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
