#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace pyrelle::cli {

std::optional<std::string> parseCommandLine(CLI::App& app, const std::vector<std::string>& args,
                                            bool& help, bool& version) {
  try {
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) help = true;
    if (!help && std::find(args.begin(), args.end(), "--version") != args.end()) version = true;
    if (!help && !version) return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace pyrelle::cli
