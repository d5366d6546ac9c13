#pragma once
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace pyrelle::cli {

// The whole program; `args` excludes the program name. Writes to standard output and error.
int runUploadCli(const std::vector<std::string>& args);

}  // namespace pyrelle::cli
