#include <string>
#include <vector>

#include "cli/upload_cli.h"

int main(int argc, char** argv) {
  return pyrelle::cli::runUploadCli(std::vector<std::string>(argv + 1, argv + argc));
}
