#pragma once
#include <string>
#include <vector>

namespace pyrelle::cli {

// Exit statuses of pyrelle-upload.
inline constexpr int kExitSuccess = 0;       // uploaded, or (scanning only) the image is usable
inline constexpr int kExitFailed = 1;        // the upload failed
inline constexpr int kExitUsage = 2;         // bad usage, or an image the scan rejects
inline constexpr int kExitSignalBase = 128;  // + the signal that ended the run (130: Ctrl-C)

// The whole program; `args` excludes the program name. Writes to file descriptors 1 and 2.
int runUploadCli(const std::vector<std::string>& args);

}  // namespace pyrelle::cli
