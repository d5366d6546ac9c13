#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace pyrelle::cli {

// Parses `args` (the words after the program's name) with `app`, whose --help and --version
// flags are `help` and `version`. Those two still win over a mistake elsewhere on the line;
// otherwise a mistake is returned as the parser's text.
std::optional<std::string> parseCommandLine(CLI::App& app, const std::vector<std::string>& args,
                                            bool& help, bool& version);

}  // namespace pyrelle::cli
