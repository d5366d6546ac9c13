#pragma once
// The command line of pyrelle-devicesim.

#include <string>
#include <vector>

#include "devicesim/device_simulator.h"

namespace pyrelle::sim {

struct SimOptions {
  DeviceBehaviour behaviour;
  std::string portDir;  // empty: no link
  int comNumber = 1;
  bool help = false;
  bool version = false;
};

// Fills `options` from the arguments (without the program name). Returns "" on success, else
// a one-line message naming the faulty argument.
std::string parseSimOptions(const std::vector<std::string>& args, SimOptions& options);

// Every option the parser knows, e.g. "--port-dir".
std::vector<std::string> simOptionNames();

// The text of --help.
std::string simHelpText();

// Device text made safe for a terminal: printable ASCII stays, '\\' and '"' and every other
// byte are written as C escapes.
std::string printableText(const std::string& bytes);

}  // namespace pyrelle::sim
