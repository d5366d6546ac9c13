#include "cli/upload_options.h"

#include <cstddef>

#include "comm/port_resolver.h"

namespace pyrelle::cli {
namespace {

// "COM<n>" with n from 1 to 512 in plain decimal; 0 for anything else.
int comPortNumber(const std::string& text) {
  if (text.size() < 4 || text.size() > 6 || text.compare(0, 3, "COM") != 0) return 0;
  int number = 0;
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    number = number * 10 + (text[i] - '0');
  }
  if (text[3] == '0' || number > kPortCount) return 0;
  return number;
}

UploadOptions usageError(std::string text) {
  UploadOptions options;
  options.action = UploadOptions::Action::UsageError;
  options.error = std::move(text);
  return options;
}

}  // namespace

UploadOptions parseUploadOptions(const std::vector<std::string>& args) {
  UploadOptions options;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  std::vector<std::string> images;
  std::string port;
  bool portGiven = false;
  std::string error;  // the first one; --help and --version still win over it

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      images.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--reboot") {
      options.reboot = true;
    } else if (arg == "--port") {
      if (i + 1 == args.size()) {
        if (error.empty()) error = "option --port needs a value";
      } else {
        port = args[++i];
        portGiven = true;
      }
    } else if (arg.rfind("--port=", 0) == 0) {
      port = arg.substr(7);
      portGiven = true;
    } else {
      if (error.empty()) error = "unknown option " + arg;
    }
  }

  if (help) {
    options.action = UploadOptions::Action::Help;
    return options;
  }
  if (version) {
    options.action = UploadOptions::Action::Version;
    return options;
  }
  if (!error.empty()) return usageError(error);
  if (images.empty()) return usageError("no IMAGE given");
  if (images.size() > 1) return usageError("more than one IMAGE given");
  if (images[0].empty()) return usageError("the IMAGE name is empty");
  options.imagePath = images[0];

  if (portGiven) {
    options.hasPort = true;
    if (port.find('/') != std::string::npos) {
      options.portName = port;
      options.devicePath = port;
    } else if (const int number = comPortNumber(port); number != 0) {
      options.portNumber = number;
      options.portName = "COM" + std::to_string(number);
    } else {
      return usageError("--port takes COM1 to COM512 or a device path such as /dev/ttyUSB0, not '" +
                        port + "'");
    }
  }
  return options;
}

std::string usageText() {
  return "Usage: pyrelle-upload [options] IMAGE\n"
         "Scans the S-record image IMAGE and, with --port, uploads it to the device on that\n"
         "serial port at 9600 baud. Standard output receives the log; standard error the\n"
         "messages and, on a terminal, a progress bar.\n"
         "\n"
         "Options:\n"
         "  --port PORT    COM1 to COM512, or a device path such as /dev/ttyUSB0; without\n"
         "                 it IMAGE is only scanned. COMn is opened as $PYRELLE_PORT_DIR/COMn\n"
         "                 when that is set, else ~/.config/QX Technologies/ports/COMn when\n"
         "                 that exists, else /dev/ttyS<n-1>\n"
         "  -v, --verbose  verbose log: every record sent and every reply received\n"
         "  --reboot       ask the device to reboot after a successful upload\n"
         "  --help         show this help and exit\n"
         "  --version      show the version banner and exit\n"
         "\n"
         "Exit status: 0 the upload succeeded (scanning only: the image is usable),\n"
         "1 the upload failed, 2 bad usage or an image the scan rejects, 130 interrupted by\n"
         "Ctrl-C (143 by SIGTERM).\n";
}

}  // namespace pyrelle::cli
