#pragma once
// How the main window splits the chosen image's path, by the platform's separator ("/" on
// Linux, "\" on Windows).

#include <string>

namespace pyrelle {

// The directory of `path`: everything before its last separator; empty when there is none.
// On Linux "/" for a file in the root directory (the root has no name without its separator);
// on Windows the drive ("C:") for a file in a drive's root.
std::string imageDirectory(const std::string& path);

// The file name of `path`, with its extension: everything after its last separator.
std::string imageFileNameOf(const std::string& path);

}  // namespace pyrelle
